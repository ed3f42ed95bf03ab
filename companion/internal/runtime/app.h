// App: the companion's one runtime object.
//
// Threads and tasks. App is called at the same time from the admin server's
// worker threads, the command line's thread, the backend supervisor and the
// session threads (presence and LAN). Every blocking call takes a Context;
// every thread App starts is a std::jthread that is joined before App lets go
// of what it uses:
//   - the backend supervisor: one thread from Start to Stop. Stop cancels it
//     and waits a bounded time for it; a supervisor that has not ended by then
//     is kept and joined by the next start or by Close;
//   - the presence session runs on the supervisor's thread (its I/O threads
//     belong to the presence transport, which joins them at the end of each
//     session);
//   - the LAN listener and its sessions, and the admin server, own their
//     threads; Stop shuts them down and Close stops whatever is still alive
//     before the store closes.
//
// Shape. App holds the state and starts and stops the services; what runs
// on top of it lives in packages of its own: the session commands
// (session/, over the narrow SessionHost that App implements), the LAN
// listener (lan/lan_listener.h) and the pieces installed through Extensions
// (extensions.h): the presence transport (presence/), the HTTP relay
// (relay/) and the LAN sessions' rules (lan/).
//
// Locks. `mu_` (shared) guards the state, the cached configuration, the
// backend status, the admin server members, the local network snapshot and
// the supervisor handles; it is held only for short copies and assignments,
// never across I/O, and no other lock is taken while it is held (the LAN
// listener's own lock included). `cycle_mu_` is held
// across one whole load-change-save cycle of the configuration (store I/O
// only, never network calls), so that concurrent cycles never undo one
// another: changes computed from a network reply are applied to a freshly
// loaded configuration, and only when their precondition still holds.
// One token refresh runs at a time (`refreshing_`). Lock order:
// refresh -> cycle_mu_ -> (store) -> mu_.
//
// Time. Every wait and limit comes from Timing, and every recorded time from
// its clock, so tests shrink the seconds to milliseconds.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "companion/internal/adapter/registry.h"
#include "companion/internal/backend/client.h"
#include "companion/internal/base/context.h"
#include "companion/internal/base/error.h"
#include "companion/internal/base/json.h"
#include "companion/internal/config/config.h"
#include "companion/internal/config/store.h"
#include "companion/internal/adminapi/service.h"
#include "companion/internal/localprobe/connection.h"
#include "companion/internal/protocol/bodies.h"
#include "companion/internal/protocol/frame.h"
#include "companion/internal/runtime/client_sessions.h"
#include "companion/internal/runtime/extensions.h"
#include "companion/internal/runtime/health.h"
#include "companion/internal/runtime/lan/lan_listener.h"
#include "companion/internal/runtime/local_network.h"
#include "companion/internal/runtime/logger.h"
#include "companion/internal/runtime/one_slot_signal.h"
#include "companion/internal/runtime/records.h"
#include "companion/internal/runtime/session/session_host.h"
#include "companion/internal/runtime/session/session_writer.h"
#include "companion/internal/runtime/timing.h"

namespace vc::local {
class Server;
}

namespace vc::runtime {

using base::Context;
using base::Error;
using base::Result;

namespace testing {
struct AppTestAccess;  // the tests' reach into App (companion/testing/runtime)
}

struct Options {
  std::string db_path;
  std::string platform;
  std::string host_name;
  std::string agent_version;
  // Absent: JSON lines on standard output at level info.
  std::shared_ptr<Logger> logger;
  // Absent: the three built-in adapters.
  std::shared_ptr<adapter::Registry> registry;
  // Absent: the operating system's interface list.
  std::shared_ptr<LocalNetworkProvider> local_network_provider;
  // Empty: "0.0.0.0:0" (a text of blanks is used as it is).
  std::string local_probe_listen_address;

  // False for one-shot commands (status, health): the runtime then starts
  // without the backend supervisor, so it never refreshes a token or opens a
  // presence session that the command's stop would only cut short.
  bool backend_supervisor = true;

  Timing timing;
  Extensions extensions;
};

// App is the session commands' host (session/session_host.h); the presence
// and LAN sessions run their frames through SessionCommands over it.
class App : public SessionHost {
 public:
  // Opens the store; its failure is the only one and is returned unchanged.
  static Result<std::unique_ptr<App>> New(Options options);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Stops the supervisor, stops and joins every task still alive (admin
  // server, LAN listener and sessions), then closes the store.
  Error Close();

  // The store's LoadOrInit; touches neither the cache nor the state.
  Result<config::Store::Loaded> EnsureConfig(const Context& ctx);
  // The command line's save: on failure the runtime records it (and a
  // starting runtime becomes stopped).
  Error SaveConfig(const Context& ctx, const config::Config& cfg);
  // The same as one cycle (see UpdateConfig, with LoadOrInit): `change` edits
  // the stored configuration inside the store's write transaction. It sees
  // that configuration before it is judged (Store::Repair), so it can mend a
  // stored value that today's rules refuse.
  Error SaveConfig(const Context& ctx, const std::function<Error(config::Config&, bool& save)>& change,
                   config::Config* result = nullptr);

  Snapshot GetSnapshot() const override;
  BackendStatus GetBackendStatus() const;
  Result<HealthSummary> GetHealthSummary(const Context& ctx);

  // Lifecycle.
  Error Start(const Context& ctx);
  Error Stop(const Context& ctx);

  // Pairing.
  Result<config::PairingState> BeginPairing(const Context& ctx, const std::string& display_name,
                                            config::PairingState* stored_on_error = nullptr);
  Result<config::PairingState> PollPairing(const Context& ctx, config::PairingState* state_on_error = nullptr);
  Result<config::PairingState> ResetPairing(const Context& ctx, const std::string& reason);

  // Client bookkeeping.
  Result<config::ClientConfig> SaveClient(const Context& ctx, config::ClientConfig client);
  Error DeleteClient(const Context& ctx, const std::string& id);
  Error UpdateDisplayName(const Context& ctx, const std::string& name);
  Result<std::vector<config::ClientConfig>> ProbeClients(const Context& ctx, const std::string& id);

  // The admin API's calls, answered by this runtime (it must outlive them).
  std::shared_ptr<adminapi::Service> AdminService();

  // ---- For the runtime's own pieces (presence session, LAN sessions, relay) ----

  // The cached configuration (an empty one before the first Start or save).
  config::Config CurrentConfig() const;
  // One load-change-save cycle under the cycle lock. `change` edits the
  // freshly loaded configuration; it may clear `save` to leave it as it is
  // or return an error to abort. `ensure` loads with LoadOrInit. The saved
  // (or loaded, when not saved) configuration goes to *result.
  Error UpdateConfig(const Context& ctx, bool ensure, const ConfigChange& change,
                     config::Config* result = nullptr) override;
  // The store's configuration as it is now, not the cache.
  Result<config::Config> LoadStoredConfig(const Context& ctx) override;

  void RecordEvent(const Context& ctx, const std::string& level, const std::string& code,
                   const std::string& message, const base::Json& details = base::Json::object()) override;

  // Refreshes the access token when it is missing or about to expire; one
  // refresh at a time (a caller that waits reuses the fresh token).
  Error EnsureAccessToken(const Context& ctx);
  // The local pairing reset (the service is not told). With `precondition`,
  // the reset applies only while it holds for the stored configuration.
  Error ResetPairingLocal(const Context& ctx, const std::string& reason,
                          const std::function<bool(const config::Config&)>& precondition = nullptr);
  // Takes a new local network snapshot with the listener's port and nonce.
  void RefreshLocalNetwork(const Context& ctx);
  LocalNetworkSnapshot CurrentLocalNetwork() const;

  // Backend status setters.
  void MarkPresenceConnecting();  // a session starts: "connecting", last_error emptied, attempts + 1
  void SetBackendConnected(const std::string& session_id, int64_t heartbeat_interval_s);
  void SetPresenceDisconnected(const std::string& reason, const std::string& error_text);
  void NotePresenceFrame();

  OneSlotSignal& PresenceSync() { return presence_sync_; }

  Logger& Log() const override { return *logger_; }
  base::Instant Now() const { return timing_.now(); }
  const Timing& GetTiming() const override { return timing_; }
  ClientSessions& TorrentClientSessions() override { return *client_sessions_; }
  config::Store& GetStore() { return *store_; }
  const backend::Client& BackendClient() const { return *backend_client_; }
  // The relay's answer, or "not_implemented" when the runtime has no relay.
  Error HandleHttpRequest(const Context& ctx, SessionWriter& writer, const protocol::Frame& frame) override;

  // "unsupported runtime platform %q" for anything but darwin, windows, linux.
  static Result<std::string> DetectPlatform(std::string_view os_name);

 private:
  friend struct testing::AppTestAccess;
  explicit App(Options options);

  // ---- Called only by App's own pieces ----

  // Saves and makes the configuration the cached one, then wakes the
  // supervisor and a live presence session. No event, no log line.
  Error StoreConfig(const Context& ctx, const config::Config& cfg);
  void Fail(const Error& err);
  void SetBackendPairingStatus(const std::string& status);
  void SetBackendError(const Error& err);

  void WakeBackendSupervisor() { backend_wake_.Send(); }
  void NotifyPresenceSync() { presence_sync_.Send(); }
  OneSlotSignal& BackendWake() { return backend_wake_; }
  const adapter::Registry& GetRegistry() const { return *registry_; }

  // Pairing.
  Error RevokePairedCompanion(const Context& ctx);

  // Supervisor.
  void StartBackendSupervisor();
  void StopBackendSupervisor();
  void RunBackendSupervisor(const Context& ctx);
  bool WaitForBackendWake(const Context& ctx, std::chrono::milliseconds d);
  Error RunPresenceSession(const Context& ctx, const config::Config& cfg);

  // The LAN listener, started when the runtime has LAN sessions.
  void StartLanListener();
  void StopLanListener(const Context& ctx);

  void ResetProxyClientState(const std::string& id);
  Error CheckAnnounceable(const config::Config& cfg);

  // While running: reload the cache when another process saved.
  void StartConfigWatch();
  void StopConfigWatch();
  void ReloadConfigFromStore();
  // Makes a configuration just saved the cached one and wakes the supervisor
  // and a live presence session.
  void CacheSavedConfig(const config::Config& cfg);

  Timing timing_;
  Extensions ext_;

  mutable std::shared_mutex mu_;
  std::shared_ptr<Logger> logger_;
  std::unique_ptr<config::Store> store_;
  std::shared_ptr<adapter::Registry> registry_;
  std::shared_ptr<LocalNetworkProvider> local_network_provider_;
  bool backend_supervisor_ = true;
  std::unique_ptr<backend::Client> backend_client_;
  // The torrent clients' logged-in adapters between commands.
  std::unique_ptr<ClientSessions> client_sessions_;

  // Guarded by mu_.
  std::unique_ptr<local::Server> admin_server_;
  std::string admin_address_;
  LocalNetworkSnapshot local_network_;
  config::Config cfg_;
  State state_ = State::kNew;
  bool default_config_created_ = false;
  // EnsureConfig of this App wrote the default configuration (the command
  // line ensures it before Start, whose own load then finds it stored).
  std::atomic<bool> ensured_default_config_{false};
  Instant started_at_;
  Instant stopped_at_;
  std::string last_error_;
  BackendStatus backend_status_;
  struct Supervisor;
  std::shared_ptr<Supervisor> backend_;  // the running supervisor

  OneSlotSignal backend_wake_;
  OneSlotSignal presence_sync_;

  std::mutex cycle_mu_;
  std::mutex watch_mu_;  // guards config_watch_
  std::jthread config_watch_;
  // One token refresh at a time; waiters give up when their context ends.
  std::mutex refresh_state_mu_;
  std::condition_variable_any refresh_cv_;
  bool refreshing_ = false;

  // Every supervisor started, including those that outlived their stop
  // wait; joined by Close.
  std::mutex threads_mu_;
  std::vector<std::shared_ptr<Supervisor>> supervisors_;
  std::unique_ptr<LanListener> lan_listener_;  // fixed after New
};

}  // namespace vc::runtime
