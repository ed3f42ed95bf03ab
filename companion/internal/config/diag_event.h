// A diagnostic event as kept in the state database's event log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "companion/internal/base/instant.h"
#include "companion/internal/base/json.h"

namespace vc::config {

struct DiagEvent {
  int64_t id = 0;
  std::string level;
  std::string code;
  std::string message;
  base::Json details = base::Json::object();  // sorted map; omitted from JSON when empty
  base::Instant occurred_at;                   // UTC, millisecond precision
  bool operator==(const DiagEvent&) const = default;
};

// The newest events of the log, oldest first, as one list that never changes:
// every change of the log makes a new one.
struct DiagEventWindow {
  std::vector<DiagEvent> events;
  bool complete = false;  // the log holds no older event
};

// The most events any reader of the recent ones asks for (the dashboard's list).
inline constexpr size_t kRecentDiagEvents = 100;

// {"id","level","code","message","details"(omitted when empty),"occurred_at"}.
base::OrderedJson ToJson(const DiagEvent& e);

}  // namespace vc::config
