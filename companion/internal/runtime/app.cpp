/*
 * Builds and tears down the runtime object and keeps its shared state: the cached configuration,
 * the backend status and the local network snapshot. A configuration change goes to the store
 * first, under cycle_mu_, and is then published to the cache under mu_, after which the supervisor
 * and the presence session are signalled. Readers get copies taken under a shared lock, so they
 * never hold references into live state. Slow work and calls that take other locks are done before
 * mu_ is taken or after it is released.
 */
#include "companion/internal/runtime/app.h"

#include "companion/internal/base/text.h"
#include "companion/internal/local/server.h"
#include "companion/internal/protocol/frame_error.h"
#include "companion/internal/runtime/session/session_commands.h"
#include "companion/internal/runtime/supervisor.h"

namespace vc::runtime {
namespace {

// A listener whose accept loop has ended (it could not recover from an
// accept failure) serves no phone any more: it is not reported ready.
void MarkEndedListener(LocalNetworkSnapshot& n, bool ended) {
  // An error already recorded wins, so a failed refresh is not hidden by the ended listener.
  if (ended && n.last_error.empty()) n.last_error = "local probe listener stopped accepting";
}

}  // namespace

App::App(Options options) : timing_(std::move(options.timing)), ext_(std::move(options.extensions)) {
  // Must come first: the default network provider below, and the store opened in New, take copies
  // of this clock.
  if (!timing_.now) timing_.now = base::SystemNow;
  logger_ = options.logger ? options.logger : std::make_shared<JsonLineLogger>();
  registry_ = options.registry ? options.registry : std::shared_ptr<adapter::Registry>(adapter::NewRegistry());
  local_network_provider_ = options.local_network_provider
                                ? options.local_network_provider
                                : std::make_shared<localnet::SystemProvider>(timing_.now);
  // The callback holds its own share of the logger instead of a pointer to this App. Every level
  // other than kWarn is logged as debug.
  auto lan_log = [logger = logger_](localprobe::LogLevel level, std::string_view message, std::string_view error) {
    LogAttrs attrs{{"error", std::string(error)}};
    if (level == localprobe::LogLevel::kWarn)
      logger->Warn(message, attrs);
    else
      logger->Debug(message, attrs);
  };
  lan_listener_ = std::make_unique<LanListener>(options.local_probe_listen_address, std::move(lan_log));
  client_sessions_ = std::make_unique<ClientSessions>(registry_, timing_.client_session_idle);
  backend_supervisor_ = options.backend_supervisor;
}

Result<std::unique_ptr<App>> App::New(Options options) {
  // Copied out because the options are moved into the constructor before the store is opened.
  std::string platform = options.platform, host = options.host_name, version = options.agent_version;
  std::string db_path = options.db_path;
  std::unique_ptr<App> app(new App(std::move(options)));
  auto store = config::Store::Open(
      db_path, [platform, host, version] { return config::Default(platform, host, version); }, app->timing_.now);
  // Returning here destroys the App while store_ is still null, which is why Close checks for
  // that.
  if (!store.ok()) return store.error();
  app->store_ = std::move(store).value();
  backend::ClientOptions bo;
  bo.request_timeout = std::chrono::milliseconds(15'000);
  app->backend_client_ = std::make_unique<backend::Client>(bo);
  return app;
}

App::~App() { Close(); }

// Users of the store are stopped before the store itself closes. The destructor runs this again
// after an explicit Close; by then the supervisor list and the admin server have been moved out,
// so those steps find nothing to do.
Error App::Close() {
  StopConfigWatch();
  StopBackendSupervisor();
  // A supervisor that outlived its stop wait still uses this object: cancel
  // and join every one.
  std::vector<std::shared_ptr<Supervisor>> sups;
  {
    std::lock_guard lk(threads_mu_);
    sups.swap(supervisors_);
  }
  // Cancels all of them before joining the first, so they wind down side by side and the waits do
  // not add up.
  for (auto& s : sups) s->cancel();
  for (auto& s : sups)
    if (s->thread.joinable()) s->thread.join();

  std::unique_ptr<local::Server> admin;
  {
    std::unique_lock lk(mu_);
    // Moved out so that the shutdown runs without mu_: admin calls such as GetSnapshot take that
    // lock, and joining their threads while holding it could deadlock.
    admin = std::move(admin_server_);
    admin_address_.clear();
  }
  if (admin) {
    auto [ctx, cancel] = Context::Background().WithTimeout(std::chrono::seconds(5));
    admin->Shutdown(ctx);
    cancel();
    admin.reset();  // joins its threads
  }
  lan_listener_->CloseAll();
  client_sessions_->CloseAll();
  if (!store_) return {};
  return store_->Close();
}

Result<config::Store::Loaded> App::EnsureConfig(const Context& ctx) {
  auto loaded = store_->LoadOrInit(ctx);
  // Set once and not cleared by a later load that finds the configuration already stored.
  if (loaded.ok() && loaded->created) ensured_default_config_ = true;
  return loaded;
}

// Replaces the whole configuration through the overload below and leaves the save flag as it was
// handed in.
Error App::SaveConfig(const Context& ctx, const config::Config& cfg) {
  return SaveConfig(ctx, [&](config::Config& c, bool&) -> Error {
    c = cfg;
    return {};
  });
}

// Runs the change through Repair and caches the outcome, then reports it. On failure the error is
// recorded by Fail and *result stays untouched; on success *result is filled even when nothing was
// saved. The change must not start another configuration cycle, because cycle_mu_ is not recursive
// and is held while it runs.
Error App::SaveConfig(const Context& ctx, const std::function<Error(config::Config&, bool& save)>& change,
                      config::Config* result) {
  config::Config saved;
  bool changed = false;
  Error err;
  {
    std::lock_guard cycle(cycle_mu_);
    // The change sees the stored configuration before it is judged: what the
    // command line sets can repair a value that an older build stored.
    auto updated = store_->Repair(ctx, [&](config::Config& c, bool& save) -> Error {
      Error e = change(c, save);
      // Remembers what the change asked for, which decides on the log line and the event; the
      // cache follows updated->saved instead.
      changed = save;
      return e;
    });
    if (updated.ok()) {
      if (updated->saved) CacheSavedConfig(updated->config);
      saved = std::move(updated->config);
    } else {
      err = updated.error();
    }
  }
  if (err) {
    // Reached after the cycle lock is released, so recording the failure does not hold up other
    // cycles.
    Fail(err);
    return err;
  }
  if (result) *result = saved;
  if (!changed) return {};
  int64_t n = static_cast<int64_t>(saved.clients.size());
  logger_->Info("companion config saved", {{"clients", n}});
  RecordEvent(ctx, "info", "config.saved", "companion config saved", base::Json{{"clients", n}});
  return {};
}

Error App::StoreConfig(const Context& ctx, const config::Config& cfg) {
  std::lock_guard cycle(cycle_mu_);
  if (Error err = store_->Save(ctx, cfg)) return err;
  // The cache holds what the store now holds (its normal form).
  config::Config cached = cfg;
  config::Normalize(cached);
  CacheSavedConfig(cached);
  return {};
}

// Unlike SaveConfig, a failure is only returned: neither last_error_ nor the state changes, and no
// event is recorded. The change must not call back into a method that takes cycle_mu_.
Error App::UpdateConfig(const Context& ctx, bool ensure, const ConfigChange& change, config::Config* result) {
  std::lock_guard cycle(cycle_mu_);
  // Read, change and write in one store transaction: another process's save
  // made in between is read, not overwritten.
  auto updated = store_->Update(ctx, ensure, change);
  if (!updated.ok()) return updated.error();
  if (updated->saved) CacheSavedConfig(updated->config);
  // The move has to follow CacheSavedConfig, which still reads the configuration.
  if (result) *result = std::move(updated->config);
  return {};
}

// Retain runs before mu_ is taken, since no other lock may be taken under it. The signals go out
// after the unlock, so a woken thread finds the new configuration in place. A successful save also
// clears the last error.
void App::CacheSavedConfig(const config::Config& cfg) {
  client_sessions_->Retain(cfg.clients);  // a changed or deleted record logs its client out
  {
    std::unique_lock lk(mu_);
    cfg_ = cfg;
    last_error_.clear();
    backend_status_.pairing_status = cfg_.identity.pairing.status;
  }
  WakeBackendSupervisor();
  NotifyPresenceSync();
}

Result<config::Config> App::LoadStoredConfig(const Context& ctx) { return store_->Load(ctx); }

config::Config App::CurrentConfig() const {
  std::shared_lock lk(mu_);
  return cfg_;  // a deep copy: the client list is a new vector
}

// Best effort: a failed append or trim is logged and the caller is not told. The limit is copied
// under mu_ and the lock dropped before the store is used. A limit of zero or less skips trimming.
void App::RecordEvent(const Context& ctx, const std::string& level, const std::string& code,
                      const std::string& message, const base::Json& details) {
  if (Error err = store_->AppendDiagEvent(ctx, level, code, message, details)) {
    logger_->Warn("failed to append diagnostic event", {{"error", err.Text()}});
    return;
  }
  int keep = 0;
  {
    std::shared_lock lk(mu_);
    keep = cfg_.diagnostics.keep_diag_events;
  }
  if (keep <= 0) return;
  if (Error err = store_->TrimDiagEvents(ctx, keep))
    logger_->Warn("failed to trim diagnostic events", {{"error", err.Text()}});
}

void App::Fail(const Error& err) {
  std::unique_lock lk(mu_);
  last_error_ = err.Text();
  // Only a starting runtime becomes stopped; in any other state the error is recorded and the
  // state stays.
  if (state_ == State::kStarting) state_ = State::kStopped;
}

Snapshot App::GetSnapshot() const {
  // The registry and the listener are asked before mu_ is taken, because they may lock on their
  // own.
  std::vector<std::string> registered = registry_->Registered();
  const bool lan_ended = lan_listener_->Ended();
  Snapshot s;
  std::shared_lock lk(mu_);
  s.state = state_;
  s.db_path = store_->Path();
  s.schema_version = cfg_.schema_version;
  s.default_config_created = default_config_created_;
  s.started_at = started_at_;
  s.stopped_at = stopped_at_;
  s.last_error = last_error_;
  s.admin_address = admin_address_;
  s.identity = cfg_.identity;
  // The snapshot is what admin replies show, so the pairing state and each client are reduced to
  // their public form and the LAN nonce is emptied. The cached originals keep their values.
  s.identity.pairing = PublicPairingState(s.identity.pairing);
  s.backend = cfg_.backend;
  s.admin = cfg_.admin;
  s.diagnostics = cfg_.diagnostics;
  s.clients.reserve(cfg_.clients.size());
  for (const auto& c : cfg_.clients) s.clients.push_back(PublicClient(c));
  s.registered_adapters = std::move(registered);
  s.local_network = local_network_;
  s.local_network.lan_nonce.clear();
  // Marks the copy only, so the stored snapshot is not altered and the check is made afresh on
  // each call.
  MarkEndedListener(s.local_network, lan_ended);
  s.backend_status = backend_status_;
  return s;
}

BackendStatus App::GetBackendStatus() const {
  std::shared_lock lk(mu_);
  return backend_status_;
}

Result<HealthSummary> App::GetHealthSummary(const Context& ctx) {
  Snapshot s = GetSnapshot();
  // Uses the store's window of recent events when there is one and queries the store otherwise.
  // The pointer held here keeps the window alive while the summary is built.
  if (auto recent = store_->RecentDiagEvents()) return BuildHealthSummary(s, recent->events, Now());
  auto events = store_->ListDiagEvents(ctx, kHealthEventWindow);
  if (!events.ok()) return events.error();
  return BuildHealthSummary(s, *events, Now());
}

void App::MarkPresenceConnecting() {
  std::unique_lock lk(mu_);
  backend_status_.presence_state = PresenceState::kConnecting;
  backend_status_.last_error.clear();
  // SetBackendConnected does not reset this count, so it keeps growing across successful
  // connections.
  ++backend_status_.reconnect_attempts;
}

void App::SetBackendPairingStatus(const std::string& status) {
  std::unique_lock lk(mu_);
  backend_status_.pairing_status = status;
}

void App::SetBackendConnected(const std::string& session_id, int64_t heartbeat_interval_s) {
  // The clock is a replaceable function, so it is called before the lock and not under it.
  base::Instant now = Now();
  std::unique_lock lk(mu_);
  backend_status_.presence_state = PresenceState::kConnected;
  backend_status_.presence_session_id = session_id;
  backend_status_.heartbeat_interval_s = heartbeat_interval_s;
  backend_status_.last_connect_at = now;
  backend_status_.last_error.clear();
  backend_status_.last_disconnect_reason.clear();
}

void App::SetPresenceDisconnected(const std::string& reason, const std::string& error_text) {
  base::Instant now = Now();
  std::unique_lock lk(mu_);
  backend_status_.presence_state = PresenceState::kDisconnected;
  backend_status_.presence_session_id.clear();
  backend_status_.last_disconnect_at = now;
  backend_status_.last_disconnect_reason = reason;
  // An empty text leaves the earlier error standing, so a disconnect without an error does not
  // erase the last known one.
  if (!error_text.empty()) backend_status_.last_error = error_text;
}

void App::SetBackendError(const Error& err) {
  // An empty error changes nothing, so this call cannot be used to clear last_error.
  if (!err) return;
  std::unique_lock lk(mu_);
  backend_status_.last_error = err.Text();
}

void App::NotePresenceFrame() {
  base::Instant now = Now();
  std::unique_lock lk(mu_);
  backend_status_.last_frame_at = now;
}

// Copies the provider under the lock and queries it without, since listing interfaces may be slow.
// A failure still replaces the old snapshot, with one that holds just the port, nonce, time and
// error, so outdated addresses are not kept.
void App::RefreshLocalNetwork(const Context& ctx) {
  std::shared_ptr<LocalNetworkProvider> provider;
  {
    std::shared_lock lk(mu_);
    provider = local_network_provider_;
  }
  const std::string address = lan_listener_->Address(), nonce = lan_listener_->Nonce();
  int64_t port = localnet::ProbePort(address);
  LocalNetworkSnapshot snap;
  auto got = provider->Snapshot(port, nonce);
  if (got.ok()) {
    snap = std::move(got).value();
  } else {
    snap.listen_port = port;
    snap.lan_nonce = nonce;
    snap.last_refreshed_at = Now();
    snap.last_error = got.error().Text();
    // Has to come before mu_ is locked below, because RecordEvent takes that lock itself.
    RecordEvent(ctx, "warn", "local_network.refresh_failed", "failed to refresh local network snapshot",
                base::Json{{"error", got.error().Text()}});
  }
  std::unique_lock lk(mu_);
  local_network_ = std::move(snap);
}

// Unlike GetSnapshot, this keeps the LAN nonce, so the result is for the runtime's own pieces.
LocalNetworkSnapshot App::CurrentLocalNetwork() const {
  const bool lan_ended = lan_listener_->Ended();
  std::shared_lock lk(mu_);
  LocalNetworkSnapshot n = local_network_;
  MarkEndedListener(n, lan_ended);
  return n;
}

Error App::HandleHttpRequest(const Context& ctx, SessionWriter& w, const protocol::Frame& f) {
  if (ext_.relay) return ext_.relay->HandleHttpRequest(*this, ctx, w, f);
  return WriteSessionErrorFrame(*this, ctx, w, f, protocol::code::kNotImplemented, "http relay is not available");
}

void App::ResetProxyClientState(const std::string& id) {
  // Without a relay there is no per-client state to forget.
  if (ext_.relay) ext_.relay->ForgetClient(id);
}

// The match is exact and case-sensitive: "linux" gives the headless platform, while "Linux" is
// refused with the name quoted in the error.
Result<std::string> App::DetectPlatform(std::string_view os_name) {
  if (os_name == "darwin") return std::string(config::kPlatformMacOS);
  if (os_name == "windows") return std::string(config::kPlatformWindows);
  if (os_name == "linux") return std::string(config::kPlatformLinuxHeadless);
  return Error::New("unsupported runtime platform " + base::Quote(os_name));
}

}  // namespace vc::runtime
