// The health summary built from the runtime's state (the record and its
// JSON belong to the admin API's contract).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "companion/internal/base/instant.h"
#include "companion/internal/base/json.h"
#include "companion/internal/config/diag_event.h"
#include "companion/internal/runtime/records.h"

namespace vc::runtime {

using adminapi::ClientHealth;
using adminapi::ClientHealthRollup;
using adminapi::ConnectionHealth;
using adminapi::HealthSummary;
using adminapi::PairingHealth;

// Number of newest events looked at, and of warnings and errors kept.
inline constexpr int64_t kHealthEventWindow = 20;
inline constexpr size_t kHealthRecentErrors = 5;

// The connection mode word: "setup_required", "local_and_relay_ready",
// "local_ready", "relay_ready", "connecting" or "offline".
std::string DeriveConnectionMode(const Snapshot& s);

// Builds the summary from one snapshot and the newest events as the store
// lists them (oldest first).
HealthSummary BuildHealthSummary(const Snapshot& s, const std::vector<config::DiagEvent>& events,
                                 base::Instant now);

}  // namespace vc::runtime
