// Bringing the runtime's services up and down: the cached configuration, the
// LAN listener, the local network snapshot, the admin server and the
// backend supervisor.
#include "companion/internal/local/server.h"
#include "companion/internal/runtime/app.h"

namespace vc::runtime {
namespace {

// The LAN listener's hooks: the installed LAN sessions, working for this App.
class LanSessionHooks : public localprobe::SessionHooks {
 public:
  // The App is held by reference and must outlive the listener that uses these hooks. The sessions
  // are shared, so they stay alive as long as the hooks do.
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

// Brings the services up in dependency order: configuration, LAN listener, network snapshot, admin
// server, supervisor. A failed load or admin start fails the whole call, while a LAN listener that
// cannot start is only logged and recorded. Calling it while already running does nothing and
// succeeds.
Error App::Start(const Context& ctx) {
  {
    std::unique_lock lk(mu_);
    if (state_ == State::kRunning) return {};
    state_ = State::kStarting;
  }
  // Watched from before the load, so that no save made after it is missed.
  StartConfigWatch();
  std::unique_lock cycle(cycle_mu_);  // a reload by the watch never caches an older load
  auto loaded = store_->LoadOrInit(ctx);
  if (!loaded.ok()) {
    // Released before the watch is stopped, because a reload by the watch takes the same mutex and
    // stopping could otherwise wait on a thread that is waiting here.
    cycle.unlock();
    StopConfigWatch();
    Fail(loaded.error());
    return loaded.error();
  }
  // A private copy, so the later steps can read the settings without mu_ and all see the same
  // values even if the watch replaces cfg_ meanwhile.
  const config::Config cfg = loaded->config;
  loaded->created = loaded->created || ensured_default_config_;
  {
    std::unique_lock lk(mu_);
    cfg_ = cfg;
    default_config_created_ = loaded->created;
    started_at_ = Now();
    stopped_at_ = base::Instant::Zero();
    last_error_.clear();
    // Set before the listener and the admin server are up, so a reader of the state can see
    // kRunning while they are still starting.
    state_ = State::kRunning;
    // Copied here so that the status is right before the supervisor's first pass, or when no
    // supervisor is started.
    backend_status_.pairing_status = cfg.identity.pairing.status;
  }
  cycle.unlock();

  StartLanListener();
  RefreshLocalNetwork(ctx);

  std::string admin_address;
  if (cfg.admin.enabled) {
    auto server = std::make_unique<local::Server>(
        cfg.admin.listen_address,
        [logger = logger_](std::string_view message, std::string_view error_text) {
          logger->Error(message, {{"error", std::string(error_text)}});
        },
        AdminService(), cfg.admin.allowed_origins);
    auto bound = server->Start();
    if (!bound.ok()) {
      Fail(bound.error());
      return bound.error();
    }
    // The address the server reports after binding, not the configured one. It stays empty in the
    // log and the event when the admin server is disabled.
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

  // Comes after cfg_ is filled, because the supervisor's loop begins by reading the current
  // configuration.
  if (backend_supervisor_) StartBackendSupervisor();

  const std::string probe_address = lan_listener_->Address();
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

// Acts only on a running App; in any other state it returns success without doing anything. The
// watch and the supervisor go first, then the listener and the admin server, and the torrent
// client sessions are closed last.
Error App::Stop(const Context& ctx) {
  {
    std::unique_lock lk(mu_);
    if (state_ != State::kRunning) return {};
    state_ = State::kStopping;
  }
  RecordEvent(ctx, "info", "runtime.stopping", "companion runtime stopping");
  StopConfigWatch();
  StopBackendSupervisor();
  StopLanListener(ctx);

  local::Server* admin = nullptr;
  {
    // Only the pointer is read under the lock. Shutdown runs without it, since the server's
    // handlers take mu_ and could not finish otherwise.
    std::shared_lock lk(mu_);
    admin = admin_server_.get();
  }
  if (admin) {
    // On failure admin_server_ keeps the server, and the client sessions are not closed. A later
    // Start with the admin server enabled swaps the old object out and destroys it.
    if (Error err = admin->Shutdown(ctx)) {
      Fail(err);
      return err;
    }
  }
  std::unique_ptr<local::Server> finished;
  {
    std::unique_lock lk(mu_);
    state_ = State::kStopped;
    stopped_at_ = Now();
    finished = std::move(admin_server_);
    admin_address_.clear();
  }
  finished.reset();  // joins the server's threads, outside the lock
  client_sessions_->CloseAll();  // logs out of the torrent clients
  logger_->Info("companion runtime stopped", {{"db_path", store_->Path()}});
  return {};
}

// Does nothing when no LAN sessions are installed or the listener is already up. It returns no
// error: a failure leaves a warning and an event, and the runtime goes on without LAN access.
void App::StartLanListener() {
  if (!ext_.lan || lan_listener_->Listening()) return;
  auto bound = lan_listener_->Start(std::make_shared<LanSessionHooks>(*this, ext_.lan));
  if (!bound.ok()) {
    logger_->Warn("failed to start local probe server", {{"error", bound.error().Text()}});
    RecordEvent(Context::Background(), "warn", "local_probe.start_failed", "failed to start local probe server",
                base::Json{{"error", bound.error().Text()}});
    return;
  }
  RecordEvent(Context::Background(), "info", "local_probe.started", "local probe server started",
              base::Json{{"address", *bound}});
}

void App::StopLanListener(const Context& ctx) {
  {
    // The snapshot is cleared even if stopping the listener then fails. The lock ends with this
    // block, so it is not held during Stop.
    std::unique_lock lk(mu_);
    local_network_ = LocalNetworkSnapshot{};
  }
  // Sessions already accepted go on until their own end; Close ends them.
  if (Error err = lan_listener_->Stop(ctx)) logger_->Warn("failed to stop local probe server", {{"error", err.Text()}});
}

}  // namespace vc::runtime
