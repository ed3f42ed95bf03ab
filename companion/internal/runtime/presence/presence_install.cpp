#include "companion/internal/runtime/presence_install.h"

#include "companion/internal/runtime/local_session_auth.h"
#include "companion/internal/runtime/presence_frames.h"

namespace vc::runtime {

void InstallPresence(Extensions& ext, PresenceOptions options) {
  ext.run_presence_session = [options](App& app, const Context& ctx, const config::Config& cfg) {
    return RunPresenceSession(app, ctx, cfg, options);
  };
  ext.classify_presence_reset = [](const Error& err) { return ClassifyPresenceResetReason(err); };
  ext.check_announceable = [](App& app, const config::Config& cfg) {
    return CheckAnnounceable(cfg, app.CurrentLocalNetwork());
  };
}

void InstallLocalSessions(Extensions& ext, std::shared_ptr<auth::Verifier> verifier) {
  if (!verifier) verifier = std::make_shared<auth::Verifier>();
  auto sessions = std::make_shared<LocalSessions>(std::move(verifier));
  ext.authorize_local_probe = [sessions](App& app, const Context& ctx, const protocol::SignalProbeBody& probe) {
    return sessions->Authorize(app, ctx, probe);
  };
  ext.handle_local_probe_frame = [sessions](App& app, const Context& ctx, const localprobe::Session& session,
                                            localprobe::FrameWriter& writer, const protocol::Frame& frame) {
    return sessions->HandleFrame(app, ctx, session, writer, frame);
  };
}

}  // namespace vc::runtime
