// A diagnostic event as kept in the state database's event log.
#pragma once

#include <cstdint>
#include <string>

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

// {"id","level","code","message","details"(omitted when empty),"occurred_at"}.
base::OrderedJson ToJson(const DiagEvent& e);

}  // namespace vc::config
