// Keeps the cached configuration in step with saves made by other processes
// (the command line's `client` commands beside a running service): SQLite's
// data version changes whenever another connection commits, and the cache
// (and the store's window of recent events) is then reloaded from the store.
#include "companion/internal/runtime/app.h"

namespace vc::runtime {
namespace {

// Clients whose stored record is gone or differs between two lists.
std::vector<std::string> ChangedClientIds(const std::vector<config::ClientConfig>& before,
                                          const std::vector<config::ClientConfig>& after) {
  std::vector<std::string> ids;
  for (const auto& old : before) {
    auto it = std::find_if(after.begin(), after.end(), [&](const config::ClientConfig& c) { return c.id == old.id; });
    if (it == after.end() || *it != old) ids.push_back(old.id);
  }
  return ids;
}

}  // namespace

void App::StartConfigWatch() {
  auto first = store_->DataVersion();
  if (!first.ok()) {
    logger_->Warn("failed to watch the configuration store", {{"error", first.error().Text()}});
    return;
  }
  std::lock_guard lk(watch_mu_);
  if (config_watch_.joinable()) return;
  config_watch_ = std::jthread([this, seen = *first](std::stop_token stop) mutable {
    std::mutex m;
    std::condition_variable_any cv;
    while (true) {
      {
        std::unique_lock lk(m);
        if (cv.wait_for(lk, stop, timing_.config_watch_interval, [] { return false; }) || stop.stop_requested())
          return;
      }
      auto now = store_->DataVersion();
      if (!now.ok() || *now == seen) continue;
      seen = *now;
      if (Error err = store_->ReloadRecentDiagEvents(Context::Background()))
        logger_->Warn("failed to reload the recent diagnostic events", {{"error", err.Text()}});
      ReloadConfigFromStore();
    }
  });
}

void App::StopConfigWatch() {
  std::jthread watch;
  {
    std::lock_guard lk(watch_mu_);
    watch = std::move(config_watch_);
  }
  // jthread's destructor asks it to stop and joins it.
}

void App::ReloadConfigFromStore() {
  // Under the cycle lock: a save of this process cannot slip in between the
  // load and the caching and then be replaced by the older load.
  std::lock_guard cycle(cycle_mu_);
  auto loaded = store_->Load(Context::Background());
  if (!loaded.ok()) {
    logger_->Warn("failed to reload the configuration", {{"error", loaded.error().Text()}});
    return;
  }
  std::vector<std::string> changed;
  {
    std::shared_lock lk(mu_);
    if (*loaded == cfg_) return;
    changed = ChangedClientIds(cfg_.clients, loaded->clients);
  }
  // A client changed elsewhere must not reuse this process's logins to it.
  client_sessions_->Retain(loaded->clients);
  {
    std::unique_lock lk(mu_);
    cfg_ = std::move(*loaded);
    backend_status_.pairing_status = cfg_.identity.pairing.status;
  }
  for (const auto& id : changed) ResetProxyClientState(id);
  WakeBackendSupervisor();
  NotifyPresenceSync();
}

}  // namespace vc::runtime
