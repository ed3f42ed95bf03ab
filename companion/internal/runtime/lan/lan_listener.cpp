// The LAN probe listener's wiring: its log, the session hooks from the
// runtime's extensions, and its start and stop with the runtime.
#include "companion/internal/base/random.h"
#include "companion/internal/localprobe/server.h"
#include "companion/internal/runtime/app.h"

namespace vc::runtime {

void App::StartLocalProbeServer() {
  if (!local_sessions_) return;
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
  auto server = std::make_unique<localprobe::Server>(log, local_probe_listen_address_, nonce, local_sessions_,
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
