// The health summary: one overall word, the two ways the companion is
// reached (presence through the hosted service, the LAN listener), its
// pairing, a roll-up of the torrent clients' last known health, and the
// latest warnings and errors of the event log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "companion/internal/base/instant.h"
#include "companion/internal/base/json.h"
#include "companion/internal/config/diag_event.h"
#include "companion/internal/runtime/records.h"

namespace vc::runtime {

struct ConnectionHealth {
  std::string mode;
  PresenceState presence_state;
  std::string presence_session_id;  // omitted when empty
  bool local_listener_ready = false;
  int64_t local_candidate_count = 0;
  std::string local_last_error;    // omitted when empty
  std::string backend_last_error;  // omitted when empty
  base::Instant last_connect_at;
  base::Instant last_disconnect_at;
  bool operator==(const ConnectionHealth&) const = default;
};

struct PairingHealth {
  std::string status;
  std::string companion_id;  // omitted when empty
  bool trust_owner_known = false;
  bool operator==(const PairingHealth&) const = default;
};

struct ClientHealth {
  std::string id;
  std::string label;
  std::string type;
  std::string auth_state;
  base::Instant last_ok_at;
  std::string last_error;  // omitted when empty
  bool operator==(const ClientHealth&) const = default;
};

struct ClientHealthRollup {
  int64_t total = 0;
  int64_t healthy = 0;
  int64_t degraded = 0;
  int64_t unknown = 0;
  std::vector<ClientHealth> clients;
  bool operator==(const ClientHealthRollup&) const = default;
};

struct HealthSummary {
  std::string status;  // "setup_required", "degraded", "healthy"
  base::Instant checked_at;
  ConnectionHealth connection;
  PairingHealth pairing;
  ClientHealthRollup clients;
  std::vector<config::DiagEvent> recent_errors;  // newest first, at most 5
  bool operator==(const HealthSummary&) const = default;
};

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

base::OrderedJson ToJson(const HealthSummary& h);

}  // namespace vc::runtime
