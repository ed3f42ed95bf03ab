/*
 * Computes the connection mode and the health summary from one Snapshot, without locks, I/O or
 * state of its own. BuildHealthSummary tallies the clients, picks the recent warnings and errors,
 * copies the connection and pairing fields, takes the mode from DeriveConnectionMode and settles
 * the overall status last, because that needs the count of degraded clients.
 */
#include "companion/internal/runtime/health.h"

namespace vc::runtime {
namespace {

bool LocalReady(const LocalNetworkSnapshot& n) {
  return n.listen_port != 0 && !n.candidates.empty() && n.last_error.empty();
}

}  // namespace

// The first match wins, so an unpaired companion reports "setup_required" even while connected,
// and "connecting" shows only when the local side is not ready.
std::string DeriveConnectionMode(const Snapshot& s) {
  if (s.identity.pairing.status != "paired") return "setup_required";
  bool local = LocalReady(s.local_network);
  bool relay = s.backend_status.presence_state == PresenceState::kConnected;
  if (local && relay) return "local_and_relay_ready";
  if (local) return "local_ready";
  if (relay) return "relay_ready";
  if (s.backend_status.presence_state == PresenceState::kConnecting) return "connecting";
  return "offline";
}

HealthSummary BuildHealthSummary(const Snapshot& s, const std::vector<config::DiagEvent>& events,
                                 base::Instant now) {
  HealthSummary h;
  h.checked_at = now;

  ClientHealthRollup& r = h.clients;
  for (const auto& c : s.clients) {
    r.clients.push_back({c.id, c.label, c.type, c.auth_state, c.last_ok_at, c.last_error});
    // The match is exact: an empty state counts as unknown, while any unlisted word, even
    // "Unknown", counts as degraded.
    if (c.auth_state == "ok")
      ++r.healthy;
    else if (c.auth_state.empty() || c.auth_state == "unknown")
      ++r.unknown;
    else
      ++r.degraded;
  }
  r.total = static_cast<int64_t>(s.clients.size());

  // The store lists oldest first; only the window's newest events are looked at.
  size_t first = events.size() > static_cast<size_t>(kHealthEventWindow)
                     ? events.size() - static_cast<size_t>(kHealthEventWindow)
                     : 0;
  // Runs from newest to oldest, so recent_errors is newest first. The index stays one above the
  // element read, which keeps the unsigned counter from wrapping at zero. With 25 events, first is
  // 5 and elements 24 down to 5 are read.
  for (size_t i = events.size(); i > first && h.recent_errors.size() < kHealthRecentErrors; --i) {
    const auto& e = events[i - 1];
    if (e.level == "warn" || e.level == "error") h.recent_errors.push_back(e);
  }

  const LocalNetworkSnapshot& n = s.local_network;
  const BackendStatus& b = s.backend_status;
  h.connection.mode = DeriveConnectionMode(s);
  h.connection.presence_state = b.presence_state;
  h.connection.presence_session_id = b.presence_session_id;
  h.connection.local_listener_ready = n.listen_port != 0 && n.last_error.empty();
  h.connection.local_candidate_count = static_cast<int64_t>(n.candidates.size());
  h.connection.local_last_error = n.last_error;
  h.connection.backend_last_error = b.last_error;
  h.connection.last_connect_at = b.last_connect_at;
  h.connection.last_disconnect_at = b.last_disconnect_at;

  h.pairing.status = s.identity.pairing.status;
  h.pairing.companion_id = s.identity.companion_id;
  h.pairing.trust_owner_known = !s.identity.trust_owner_id.empty();

  // Pairing outranks errors, and errors outrank connectivity. Candidates alone are enough for
  // "healthy" here, even with port 0, where the mode still says "offline".
  if (s.identity.pairing.status != "paired")
    h.status = "setup_required";
  else if (!s.last_error.empty() || !b.last_error.empty() || !n.last_error.empty() || r.degraded > 0)
    h.status = "degraded";
  else if (b.presence_state == PresenceState::kConnected)
    h.status = "healthy";
  else if (!n.candidates.empty())
    h.status = "healthy";
  else
    h.status = "degraded";
  return h;
}

}  // namespace vc::runtime
