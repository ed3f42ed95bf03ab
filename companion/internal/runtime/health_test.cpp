/*
 * Checks the health rules on hand-built snapshots, with no App or store behind them. Make turns a
 * Case into a Snapshot; one test runs a table of status and mode pairs, the other checks the
 * client tally, the choice of recent events and the JSON of an empty summary.
 */
#include "companion/internal/runtime/health.h"

#include <gtest/gtest.h>

namespace vc::runtime {
namespace {

// The defaults describe a paired companion with nothing running and no errors, so a table row
// names only what differs from that.
struct Case {
  std::string name;
  std::string pairing = "paired";
  std::string presence;
  int64_t port = 0;
  int candidates = 0;
  std::string local_error, backend_error, runtime_error;
  std::vector<std::string> client_states;
  std::string want_status, want_mode;
};

Snapshot Make(const Case& c) {
  Snapshot s;
  s.identity.pairing.status = c.pairing;
  // Finds the enum value by its word; a word that matches none leaves the Snapshot's own default
  // in place.
  for (PresenceState p : {PresenceState::kUnset, PresenceState::kConnecting, PresenceState::kConnected,
                          PresenceState::kDisconnected})
    if (PresenceWord(p) == c.presence) s.backend_status.presence_state = p;
  s.backend_status.last_error = c.backend_error;
  s.last_error = c.runtime_error;
  s.local_network.listen_port = c.port;
  for (int i = 0; i < c.candidates; ++i) s.local_network.candidates.push_back({"192.168.1." + std::to_string(i), c.port, "ipv4"});
  s.local_network.last_error = c.local_error;
  for (size_t i = 0; i < c.client_states.size(); ++i) {
    config::ClientConfig cl;
    cl.id = "c" + std::to_string(i);
    cl.auth_state = c.client_states[i];
    s.clients.push_back(cl);
  }
  return s;
}

TEST(HealthSummary, StatusAndModeRules) {
  // Status and mode are listed separately because they can disagree: a local error removes local
  // readiness and gives "offline", whereas a degraded client changes the status but leaves the
  // mode at "relay_ready".
  std::vector<Case> cases = {
      {.name = "unpaired with errors everywhere", .pairing = "unpaired", .presence = "connected", .local_error = "x",
       .backend_error = "y", .runtime_error = "z", .want_status = "setup_required", .want_mode = "setup_required"},
      {.name = "connected, no candidates", .presence = "connected", .client_states = {"ok"}, .want_status = "healthy",
       .want_mode = "relay_ready"},
      {.name = "connected with listener", .presence = "connected", .port = 5000, .candidates = 2,
       .want_status = "healthy", .want_mode = "local_and_relay_ready"},
      {.name = "disconnected with listener", .presence = "disconnected", .port = 5000, .candidates = 1,
       .want_status = "healthy", .want_mode = "local_ready"},
      {.name = "connecting", .presence = "connecting", .want_status = "degraded", .want_mode = "connecting"},
      {.name = "never started", .want_status = "degraded", .want_mode = "offline"},
      {.name = "degraded client", .presence = "connected", .client_states = {"ok", "unauthorised"},
       .want_status = "degraded", .want_mode = "relay_ready"},
      {.name = "candidates but a local error", .presence = "disconnected", .port = 5000, .candidates = 1,
       .local_error = "boom", .want_status = "degraded", .want_mode = "offline"},
      {.name = "candidates without a port are healthy but not local ready", .candidates = 1,
       .want_status = "healthy", .want_mode = "offline"},
  };
  for (const auto& c : cases) {
    // No events are passed, since they feed only recent_errors and have no part in the status or
    // mode.
    HealthSummary h = BuildHealthSummary(Make(c), {}, base::Instant::FromUnix(1, 0));
    EXPECT_EQ(h.status, c.want_status) << c.name;
    EXPECT_EQ(h.connection.mode, c.want_mode) << c.name;
  }
}

TEST(HealthSummary, ClientRollupAndRecentErrors) {
  // "ok" is the healthy one, the empty state and "unknown" are the two unknown ones, and "Unknown"
  // and "unreachable" make two degraded, which shows that case matters.
  Case c{.client_states = {"ok", "", "unknown", "Unknown", "unreachable"}};
  std::vector<config::DiagEvent> events;  // oldest first, as the store lists them
  for (int i = 0; i < 25; ++i) {
    config::DiagEvent e;
    e.id = i + 1;
    e.level = "info";
    events.push_back(e);
  }
  events[3].level = "warn";   // 22nd newest: outside the window
  events[10].level = "error";
  // Inside the window, but "warning" is not the level word "warn", so it must be left out; "ERROR"
  // below is left out for its case.
  events[12].level = "warning";
  events[20].level = "warn";
  events[22].level = "ERROR";
  HealthSummary h = BuildHealthSummary(Make(c), events, base::Instant::FromUnix(1, 0));
  EXPECT_EQ(h.clients.total, 5);
  EXPECT_EQ(h.clients.healthy, 1);
  EXPECT_EQ(h.clients.unknown, 2);
  EXPECT_EQ(h.clients.degraded, 2);
  ASSERT_EQ(h.recent_errors.size(), 2u);
  // Ids are index plus one, so the events at 20 and 10 appear as 21 and 11, newest first.
  EXPECT_EQ(h.recent_errors[0].id, 21);
  EXPECT_EQ(h.recent_errors[1].id, 11);

  // Empty lists must be written as [] rather than dropped or null, and a time that was never set
  // as the year 1 value.
  std::string json = base::WriteJson(ToJson(BuildHealthSummary(Make(Case{}), {}, base::Instant::FromUnix(1, 0))));
  EXPECT_NE(json.find("\"recent_errors\":[]"), std::string::npos);
  EXPECT_NE(json.find("\"clients\":[]"), std::string::npos);
  EXPECT_NE(json.find("\"last_connect_at\":\"0001-01-01T00:00:00Z\""), std::string::npos);
}

}  // namespace
}  // namespace vc::runtime
