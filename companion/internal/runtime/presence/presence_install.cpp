/*
 * Adapts the free functions of the presence session to the transport interface the runtime calls,
 * and stores one shared instance in the extensions. The options are fixed at installation and
 * reused for each session.
 */
#include "companion/internal/runtime/presence/presence_install.h"

#include "companion/internal/runtime/presence/presence_frames.h"

namespace vc::runtime {
namespace {

class WebSocketPresence : public PresenceTransport {
 public:
  explicit WebSocketPresence(PresenceOptions options) : options_(std::move(options)) {}

  Error RunSession(App& app, const Context& ctx, const config::Config& cfg) override {
    return RunPresenceSession(app, ctx, cfg, options_);
  }
  std::optional<std::string> ResetReason(const Error& session_error) const override {
    return ClassifyPresenceResetReason(session_error);
  }
  Error CheckAnnounceable(const config::Config& cfg, const LocalNetworkSnapshot& network) const override {
    // The qualifier is needed: the member hides the free function of the same name.
    return runtime::CheckAnnounceable(cfg, network);
  }

 private:
  const PresenceOptions options_;
};

}  // namespace

void InstallPresence(Extensions& ext, PresenceOptions options) {
  ext.presence = std::make_shared<WebSocketPresence>(std::move(options));
}

}  // namespace vc::runtime
