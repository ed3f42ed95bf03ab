// The pieces that plug into App: the presence session with the hosted
// service, the HTTP relay and the LAN sessions. Each is an interface whose
// calls receive the App they work for, so one piece may serve several Apps.
// The command line installs them with InstallPresence
// (presence/presence_install.h), InstallLanSessions (lan/lan_install.h) and
// relay::Relay::Install (relay/relay.h).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "companion/internal/base/context.h"
#include "companion/internal/base/error.h"
#include "companion/internal/config/config.h"
#include "companion/internal/localprobe/connection.h"
#include "companion/internal/protocol/bodies.h"
#include "companion/internal/protocol/frame.h"
#include "companion/internal/runtime/local_network.h"
#include "companion/internal/runtime/session/session_writer.h"

namespace vc::runtime {

class App;

// The presence session with the hosted service.
class PresenceTransport {
 public:
  virtual ~PresenceTransport() = default;
  // Runs one session with the supervisor's configuration copy, from dial to
  // teardown; returns no error only when ctx was cancelled (the runtime
  // stops) or the session ended cleanly.
  virtual base::Error RunSession(App& app, const base::Context& ctx, const config::Config& cfg) = 0;
  // The reason to reset the pairing with when a session's error means the
  // service revoked or refused the companion; nullopt otherwise.
  virtual std::optional<std::string> ResetReason(const base::Error& session_error) const = 0;
  // Refuses a client list that could not be announced to the service.
  virtual base::Error CheckAnnounceable(const config::Config& cfg, const LocalNetworkSnapshot& network) const = 0;
};

// The HTTP relay to the torrent clients' web interfaces.
class RelayHandler {
 public:
  virtual ~RelayHandler() = default;
  // Answers one "http.request" frame exactly once; an error means the answer
  // could not be written.
  virtual base::Error HandleHttpRequest(App& app, const base::Context& ctx, SessionWriter& writer,
                                        const protocol::Frame& frame) = 0;
  // Forgets what the relay keeps for a client (HTTP client, cookies, logins)
  // after its record was saved or deleted.
  virtual void ForgetClient(const std::string& client_id) = 0;
};

// Who may hold a LAN session and how its frames are handled.
class LanSessions {
 public:
  virtual ~LanSessions() = default;
  // Checks a LAN probe ("signal.probe"); a protocol::FrameError is sent to
  // the phone with its code.
  virtual base::Result<localprobe::Session> Authorize(App& app, const base::Context& ctx,
                                                      const protocol::SignalProbeBody& probe) = 0;
  // Handles one frame of an authorised session. A protocol::FrameError is
  // sent to the phone and the session goes on; any other error ends it.
  virtual base::Error HandleFrame(App& app, const base::Context& ctx, const localprobe::Session& session,
                                  localprobe::FrameWriter& writer, const protocol::Frame& frame) = 0;
};

struct Extensions {
  // Absent: every session fails at once with "presence transport is not
  // configured", no error resets the pairing and every client list is
  // accepted.
  std::shared_ptr<PresenceTransport> presence;
  // Absent: "http.request" is answered with an "error" frame
  // "not_implemented".
  std::shared_ptr<RelayHandler> relay;
  // Absent: the LAN listener is not started.
  std::shared_ptr<LanSessions> lan;
};

}  // namespace vc::runtime
