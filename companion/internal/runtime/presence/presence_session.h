// The presence session: one WebSocket connection to the hosted service while
// the companion is paired, from dial to teardown.
//
// The session announces the companion ("presence.hello", then
// "presence.update" after configuration saves once the service acknowledged
// it), keeps the connection alive with heartbeats, answers the service's
// pings, refuses direct-transport offers, and hands every frame that carries
// a session id to the session command layer, one at a time in arrival order.
//
// Threads: the main loop runs on the caller's thread (the backend
// supervisor); a reader thread and a heartbeat thread live for the session
// and are joined before it returns. The reader is at most one frame ahead of
// the main loop.
#pragma once

#include <chrono>
#include <string>

#include "companion/internal/base/context.h"
#include "companion/internal/base/error.h"
#include "companion/internal/config/config.h"

namespace vc::runtime {

class App;

struct PresenceTiming {
  // Each frame write, including the wait for the connection's writer.
  std::chrono::milliseconds write_timeout{5000};
  // The farewell "presence.bye", independent of the runtime's context.
  std::chrono::milliseconds bye_timeout{2000};
  // How long the teardown waits for the heartbeat task to end.
  std::chrono::milliseconds heartbeat_end_wait{1000};
  // Heartbeat period until (and unless) the service names one.
  std::chrono::milliseconds default_heartbeat{25000};
  // The length of one of the service's "heartbeat_interval_s" seconds
  // (tests shrink it).
  std::chrono::milliseconds heartbeat_unit{1000};
  // The close handshake at the end of the session.
  std::chrono::milliseconds close_wait{2000};
};

struct PresenceOptions {
  PresenceTiming timing;
  // Trusted for a wss:// presence address besides the system roots.
  std::string extra_ca_pem;
};

// Runs one session with the supervisor's configuration copy. Returns no
// error when the runtime stops (ctx cancelled) or when the pairing left
// "paired" locally while the session ran; otherwise the error that ended it
// (a refused token shows as a close 4401 in its chain).
base::Error RunPresenceSession(App& app, const base::Context& ctx, const config::Config& cfg,
                               const PresenceOptions& options = {});

}  // namespace vc::runtime
