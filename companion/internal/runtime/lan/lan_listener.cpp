// The LAN probe listener's wiring: its log, the LAN sessions from the
// runtime's extensions, and its start and stop with the runtime.
#include "companion/internal/base/random.h"
#include "companion/internal/localprobe/server.h"
#include "companion/internal/runtime/app.h"

namespace vc::runtime {
namespace {

// The listener's hooks: the installed LAN sessions, working for this App.
class LanSessionHooks : public localprobe::SessionHooks {
 public:
  LanSessionHooks(App& app, std::shared_ptr<LanSessions> sessions) : app_(app), sessions_(std::move(sessions)) {}
  Result<localprobe::Session> Authorize(const Context& ctx, const protocol::SignalProbeBody& probe) override {
    return sessions_->Authorize(app_, ctx, probe);
  }
  Error HandleFrame(const Context& ctx, const localprobe::Session& session, localprobe::FrameWriter& writer,
                    const protocol::Frame& frame) override {
    return sessions_->HandleFrame(app_, ctx, session, writer, frame);
  }

 private:
  App& app_;
  const std::shared_ptr<LanSessions> sessions_;
};

}  // namespace

void App::StartLocalProbeServer() {
  if (!ext_.lan) return;
  {
    std::shared_lock lk(mu_);
    if (local_probe_server_) return;
  }
  const std::string nonce = base::RandomHex(32);
  auto log = [logger = logger_](localprobe::LogLevel level, std::string_view message, std::string_view error) {
    LogAttrs attrs{{"error", std::string(error)}};
    if (level == localprobe::LogLevel::kWarn)
      logger->Warn(message, attrs);
    else
      logger->Debug(message, attrs);
  };
  auto hooks = std::make_shared<LanSessionHooks>(*this, ext_.lan);
  auto server = std::make_unique<localprobe::Server>(log, local_probe_listen_address_, nonce, hooks,
                                                     std::chrono::milliseconds(60'000));
  auto bound = server->Start();
  if (!bound.ok()) {
    logger_->Warn("failed to start local probe server", {{"error", bound.error().Text()}});
    RecordEvent(Context::Background(), "warn", "local_probe.start_failed", "failed to start local probe server",
                base::Json{{"error", bound.error().Text()}});
    return;
  }
  {
    std::unique_lock lk(mu_);
    local_probe_server_ = std::move(server);
    local_probe_address_ = *bound;
    local_probe_lan_nonce_ = nonce;
  }
  RecordEvent(Context::Background(), "info", "local_probe.started", "local probe server started",
              base::Json{{"address", *bound}});
}

void App::StopLocalProbeServer(const Context& ctx) {
  std::unique_ptr<localprobe::Server> server;
  {
    std::unique_lock lk(mu_);
    server = std::move(local_probe_server_);
    local_probe_address_.clear();
    local_probe_lan_nonce_.clear();
    local_network_ = LocalNetworkSnapshot{};
  }
  if (!server) return;
  if (Error err = server->Shutdown(ctx))
    logger_->Warn("failed to stop local probe server", {{"error", err.Text()}});
  // Sessions already accepted go on until their own end; Close ends them.
  std::unique_lock lk(mu_);
  retired_listeners_.push_back(std::move(server));
}

}  // namespace vc::runtime
