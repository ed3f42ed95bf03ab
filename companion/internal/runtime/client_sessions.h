// Logged-in adapters kept per torrent client between session commands.
//
// A login can cost more than the command itself (qBittorrent hashes the
// password on every login), so an adapter that finished its operation without
// a failure is kept for the client for a short idle time and reused by the
// next command. It is logged out when that time ends, when the client's
// record changes or goes, and when the runtime stops. A kept adapter whose
// session the client no longer accepts is replaced by a fresh one, once.
//
// An adapter is used by one operation at a time: a command takes the kept
// adapter out while it runs, and a command running meanwhile on the same
// client opens its own. At most one adapter per client is kept.
//
// Logouts run on a small thread of the object's own (started with the first
// kept adapter, joined by CloseAll), so no command waits for them. Several
// logouts due at once run side by side: each is bounded by the adapter's own
// short limit, so closing them all takes that limit once, however many
// clients do not answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "companion/internal/adapter/registry.h"
#include "companion/internal/base/error.h"
#include "companion/internal/config/config.h"

namespace vc::runtime {

class ClientSessions {
 public:
  using Op = std::function<base::Error(adapter::Client&)>;

  ClientSessions(std::shared_ptr<adapter::Registry> registry, std::chrono::milliseconds idle);
  ~ClientSessions();
  ClientSessions(const ClientSessions&) = delete;
  ClientSessions& operator=(const ClientSessions&) = delete;

  // Runs op on the client's kept adapter, or on one opened for the record.
  // When the registry cannot open one, its error is returned and
  // *open_failed set. A kept adapter that fails as "unauthorised" is
  // dropped and op runs once more on a fresh adapter. The adapter is kept
  // afterwards only when op succeeded.
  base::Error Run(const config::ClientConfig& record, const Op& op, bool* open_failed = nullptr);

  // Logs out the kept adapters whose record is no longer among `records` or
  // differs in anything but the health marks.
  void Retain(const std::vector<config::ClientConfig>& records);

  // Logs out every kept adapter and waits for the logouts, which run side by
  // side with any the closer thread has already begun.
  void CloseAll();

 private:
  struct Kept {
    config::ClientConfig record;  // health marks cleared
    std::unique_ptr<adapter::Client> client;
    std::chrono::steady_clock::time_point idle_since;
  };

  std::unique_ptr<adapter::Client> Take(const config::ClientConfig& key);
  void Keep(config::ClientConfig key, std::unique_ptr<adapter::Client> client);
  void Retire(std::unique_ptr<adapter::Client> client);
  // Wakes the closer thread (starting it when needed) after kept_ or closing_ changed.
  void ChangedLocked();
  void RunCloser(std::stop_token stop);

  const std::shared_ptr<adapter::Registry> registry_;
  const std::chrono::milliseconds idle_;

  std::mutex mu_;
  std::condition_variable_any wake_;
  std::map<std::string, Kept> kept_;                       // by client id
  std::vector<std::unique_ptr<adapter::Client>> closing_;  // waiting for their logout
  uint64_t changes_ = 0;
  std::jthread closer_;
};

}  // namespace vc::runtime
