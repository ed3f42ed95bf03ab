// The LAN sessions' rules: who may hold one, and how the frames of an open
// one reach the session command layer.
//
// A phone may hold a LAN session only while the companion is paired and its
// mobile access token (issued by the hosted service, checked with the
// service's keys) names the account that owns the companion. The owner comes
// with pairing; when it is missing, the first probe learns it from the
// companion's own access token and records it.
//
// An open session is checked again on every frame: once the companion is no
// longer paired, or its owner is no longer the session's, the frame is
// answered with "device_forbidden" and the connection closes.
#pragma once

#include <memory>
#include <string>

#include "companion/internal/auth/verifier.h"
#include "companion/internal/base/context.h"
#include "companion/internal/base/error.h"
#include "companion/internal/config/config.h"
#include "companion/internal/localprobe/connection.h"
#include "companion/internal/protocol/bodies.h"
#include "companion/internal/protocol/frame.h"
#include "companion/internal/runtime/extensions.h"

namespace vc::runtime {

class PairedLanSessions : public LanSessions {
 public:
  // The verifier may serve several Apps (it caches the service's keys).
  explicit PairedLanSessions(std::shared_ptr<auth::Verifier> verifier) : verifier_(std::move(verifier)) {}

  // A refusal is a protocol::FrameError with the code and message the phone
  // receives.
  base::Result<localprobe::Session> Authorize(App& app, const base::Context& ctx,
                                              const protocol::SignalProbeBody& probe) override;

  // Re-checks the session, then hands the frame to the session command layer
  // with the connection's writer.
  base::Error HandleFrame(App& app, const base::Context& ctx, const localprobe::Session& session,
                          localprobe::FrameWriter& writer, const protocol::Frame& frame) override;

  // The account that owns the companion: as recorded, or learnt (and
  // recorded) from the companion's own access token.
  base::Result<std::string> ExpectedTrustOwnerID(App& app, const base::Context& ctx, const config::Config& cfg);

 private:
  const std::shared_ptr<auth::Verifier> verifier_;
};

// A verifier refusal keeps its code and message; anything else is
// "internal_error" with the error's text.
base::Error MapLanAuthError(const base::Error& err);

}  // namespace vc::runtime
