#include "companion/internal/runtime/lan/lan_install.h"

#include "companion/internal/runtime/lan/local_session_auth.h"

namespace vc::runtime {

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
