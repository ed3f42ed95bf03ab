// Bringing the runtime's services up and down: the cached configuration, the
// LAN probe listener, the local network snapshot, the admin server and the
// backend supervisor.
#include "companion/internal/base/random.h"
#include "companion/internal/local/server.h"
#include "companion/internal/localprobe/server.h"
#include "companion/internal/runtime/app.h"
#include "companion/internal/runtime/lan_session_writer.h"

namespace vc::runtime {
namespace {

Result<std::string> PairingJSON(const Result<config::PairingState>& r) {
  if (!r.ok()) return r.error();
  return base::WriteJson(config::ToJson(PublicPairingState(*r)));
}

}  // namespace

Error App::Start(const Context& ctx) {
  {
    std::unique_lock lk(mu_);
    if (state_ == kStateRunning) return {};
    state_ = std::string(kStateStarting);
  }
  // Watched from before the load, so that no save made after it is missed.
  startConfigWatch();
  std::unique_lock cycle(cycle_mu_);  // a reload by the watch never caches an older load
  auto loaded = store_->LoadOrInit(ctx);
  if (!loaded.ok()) {
    cycle.unlock();
    stopConfigWatch();
    Fail(loaded.error());
    return loaded.error();
  }
  const config::Config cfg = loaded->config;
  loaded->created = loaded->created || ensured_default_config_;
  {
    std::unique_lock lk(mu_);
    cfg_ = cfg;
    default_config_created_ = loaded->created;
    started_at_ = Now();
    stopped_at_ = base::Instant::Zero();
    last_error_.clear();
    state_ = std::string(kStateRunning);
    backend_status_.pairing_status = cfg.identity.pairing.status;
  }
  cycle.unlock();

  startLocalProbeServer();
  RefreshLocalNetwork(ctx);

  std::string admin_address;
  if (cfg.admin.enabled) {
    auto server = std::make_unique<local::Server>(
        cfg.admin.listen_address,
        [logger = logger_](std::string_view message, std::string_view error_text) {
          logger->Error(message, {{"error", std::string(error_text)}});
        },
        AdminHandlers(), cfg.admin.allowed_origins);
    auto bound = server->Start();
    if (!bound.ok()) {
      Fail(bound.error());
      return bound.error();
    }
    admin_address = *bound;
    std::unique_ptr<local::Server> previous;  // left by a failed shutdown
    {
      std::unique_lock lk(mu_);
      previous = std::move(admin_server_);
      admin_server_ = std::move(server);
      admin_address_ = admin_address;
    }
    previous.reset();  // joins its threads outside the lock (their handlers take it)
  }

  if (backend_supervisor_) startBackendSupervisor();

  const std::string probe_address = LocalProbeAddress();
  const int64_t clients = static_cast<int64_t>(cfg.clients.size());
  logger_->Info("companion runtime started", {{"db_path", store_->Path()},
                                              {"platform", cfg.identity.platform},
                                              {"display_name", cfg.identity.display_name},
                                              {"default_config_created", loaded->created},
                                              {"admin_address", admin_address},
                                              {"clients", clients}});
  RecordEvent(ctx, "info", "runtime.started", "companion runtime started",
              base::Json{{"db_path", store_->Path()},
                         {"platform", cfg.identity.platform},
                         {"default_config_created", loaded->created},
                         {"admin_address", admin_address},
                         {"local_probe_address", probe_address},
                         {"clients", clients}});
  return {};
}

Error App::Stop(const Context& ctx) {
  {
    std::unique_lock lk(mu_);
    if (state_ != kStateRunning) return {};
    state_ = std::string(kStateStopping);
  }
  RecordEvent(ctx, "info", "runtime.stopping", "companion runtime stopping");
  stopConfigWatch();
  stopBackendSupervisor();
  stopLocalProbeServer(ctx);

  local::Server* admin = nullptr;
  {
    std::shared_lock lk(mu_);
    admin = admin_server_.get();
  }
  if (admin) {
    if (Error err = admin->Shutdown(ctx)) {
      Fail(err);
      return err;
    }
  }
  std::unique_ptr<local::Server> finished;
  {
    std::unique_lock lk(mu_);
    state_ = std::string(kStateStopped);
    stopped_at_ = Now();
    finished = std::move(admin_server_);
    admin_address_.clear();
  }
  finished.reset();  // joins the server's threads, outside the lock
  client_sessions_->CloseAll();  // logs out of the torrent clients
  logger_->Info("companion runtime stopped", {{"db_path", store_->Path()}});
  return {};
}

void App::startLocalProbeServer() {
  if (!ext_.authorize_local_probe) return;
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
  auto authorizer = [this](const Context& ctx, const protocol::SignalProbeBody& probe) {
    return ext_.authorize_local_probe(*this, ctx, probe);
  };
  auto handler = [this](const Context& ctx, const localprobe::Session& session, localprobe::FrameWriter& w,
                        const protocol::Frame& frame) -> Error {
    if (ext_.handle_local_probe_frame) return ext_.handle_local_probe_frame(*this, ctx, session, w, frame);
    LanSessionWriter writer(w);
    return HandleSessionFrame(ctx, writer, frame);
  };
  auto server = std::make_unique<localprobe::Server>(log, local_probe_listen_address_, nonce, authorizer, handler,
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

void App::stopLocalProbeServer(const Context& ctx) {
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

local::Handlers App::AdminHandlers() {
  local::Handlers h;
  h.SnapshotJSON = [this](const Context&) { return SnapshotJSON(); };
  h.HealthSummaryJSON = [this](const Context& ctx) { return HealthSummaryJSON(ctx); };
  h.DiagEventsJSON = [this](const Context& ctx, int64_t limit) { return DiagEventsJSON(ctx, limit); };
  h.BackendStatusJSON = [this](const Context&) { return BackendStatusJSON(); };
  h.BeginPairingJSON = [this](const Context& ctx, const std::string& name) {
    return PairingJSON(BeginPairing(ctx, name));
  };
  h.PollPairingJSON = [this](const Context& ctx) { return PairingJSON(PollPairing(ctx)); };
  h.ResetPairingJSON = [this](const Context& ctx, const std::string& reason) {
    return PairingJSON(ResetPairing(ctx, reason));
  };
  h.ProbeClientsJSON = [this](const Context& ctx, const std::string& id) { return ProbeClientsJSON(ctx, id); };
  h.SaveClientJSON = [this](const Context& ctx, const std::string& body) { return SaveClientJSON(ctx, body); };
  h.DeleteClientJSON = [this](const Context& ctx, const std::string& id) { return DeleteClientJSON(ctx, id); };
  h.UpdateDisplayName = [this](const Context& ctx, const std::string& name) { return UpdateDisplayName(ctx, name); };
  return h;
}

}  // namespace vc::runtime
