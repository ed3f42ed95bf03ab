#include "companion/internal/runtime/presence/presence_install.h"

#include "companion/internal/runtime/presence/presence_frames.h"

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

}  // namespace vc::runtime
