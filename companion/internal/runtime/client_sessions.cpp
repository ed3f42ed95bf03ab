#include "companion/internal/runtime/client_sessions.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <system_error>
#include <utility>

#include "companion/internal/adapter/errors.h"

namespace vc::runtime {
namespace {

using Clock = std::chrono::steady_clock;

// More logouts than this at once share the threads.
constexpr std::size_t kMaxParallelLogouts = 32;

// Logs the adapters out side by side and returns when all are done.
void CloseTogether(std::vector<std::unique_ptr<adapter::Client>>& clients) {
  if (clients.size() == 1) {
    clients.front()->Close();
  } else if (!clients.empty()) {
    std::atomic<std::size_t> next{0};
    auto run = [&] {
      for (std::size_t i = next++; i < clients.size(); i = next++) clients[i]->Close();
    };
    std::vector<std::jthread> threads;
    const std::size_t n = std::min(clients.size(), kMaxParallelLogouts);
    for (std::size_t t = 1; t < n; ++t) {
      try {
        threads.emplace_back(run);
      } catch (const std::system_error&) {
        break;  // out of threads: the ones running (and this one) share the rest
      }
    }
    run();
  }  // the threads are joined here
  clients.clear();
}

// The record without the health marks the commands write after every
// operation: any other difference means a fresh login.
config::ClientConfig SessionKey(const config::ClientConfig& record) {
  config::ClientConfig key = record;
  key.auth_state.clear();
  key.capabilities = base::Json::object();
  key.last_ok_at = base::Instant::Zero();
  key.last_error.clear();
  return key;
}

}  // namespace

ClientSessions::ClientSessions(std::shared_ptr<adapter::Registry> registry, std::chrono::milliseconds idle)
    : registry_(std::move(registry)), idle_(idle) {}

ClientSessions::~ClientSessions() { CloseAll(); }

base::Error ClientSessions::Run(const config::ClientConfig& record, const Op& op, bool* open_failed) {
  if (open_failed) *open_failed = false;
  config::ClientConfig key = SessionKey(record);
  std::unique_ptr<adapter::Client> client = Take(key);
  const bool reused = client != nullptr;
  auto open = [&]() -> base::Error {
    auto opened = registry_->Open(record);
    if (!opened.ok()) {
      if (open_failed) *open_failed = true;
      return opened.error();
    }
    client = std::move(opened).value();
    return {};
  };
  if (!client)
    if (base::Error err = open()) return err;
  base::Error err = op(*client);
  if (err && reused && adapter::AuthStateForError(err) == adapter::auth_state::kUnauthorised) {
    // The client no longer accepts the kept session (it expired, or the
    // client restarted): one fresh login. The refused request changed nothing.
    Retire(std::move(client));
    if (base::Error open_err = open()) return open_err;
    err = op(*client);
  }
  if (err)
    Retire(std::move(client));
  else
    Keep(std::move(key), std::move(client));
  return err;
}

std::unique_ptr<adapter::Client> ClientSessions::Take(const config::ClientConfig& key) {
  std::lock_guard lk(mu_);
  auto it = kept_.find(key.id);
  if (it == kept_.end()) return nullptr;
  std::unique_ptr<adapter::Client> client = std::move(it->second.client);
  const bool usable = it->second.record == key && Clock::now() - it->second.idle_since < idle_;
  kept_.erase(it);
  if (usable) return client;
  closing_.push_back(std::move(client));
  ChangedLocked();
  return nullptr;
}

void ClientSessions::Keep(config::ClientConfig key, std::unique_ptr<adapter::Client> client) {
  if (idle_ <= std::chrono::milliseconds::zero()) return Retire(std::move(client));
  std::lock_guard lk(mu_);
  auto [it, fresh] = kept_.try_emplace(key.id);
  if (!fresh) closing_.push_back(std::move(it->second.client));  // one kept per client: the newer stays
  it->second = Kept{std::move(key), std::move(client), Clock::now()};
  ChangedLocked();
}

void ClientSessions::Retire(std::unique_ptr<adapter::Client> client) {
  std::lock_guard lk(mu_);
  closing_.push_back(std::move(client));
  ChangedLocked();
}

void ClientSessions::Retain(const std::vector<config::ClientConfig>& records) {
  std::lock_guard lk(mu_);
  bool retired = false;
  for (auto it = kept_.begin(); it != kept_.end();) {
    auto rec = std::find_if(records.begin(), records.end(),
                            [&](const config::ClientConfig& r) { return r.id == it->first; });
    if (rec != records.end() && SessionKey(*rec) == it->second.record) {
      ++it;
      continue;
    }
    closing_.push_back(std::move(it->second.client));
    it = kept_.erase(it);
    retired = true;
  }
  if (retired) ChangedLocked();
}

void ClientSessions::CloseAll() {
  std::vector<std::unique_ptr<adapter::Client>> all;
  std::jthread closer;
  {
    std::lock_guard lk(mu_);
    for (auto& [id, kept] : kept_) all.push_back(std::move(kept.client));
    kept_.clear();
    for (auto& c : closing_) all.push_back(std::move(c));
    closing_.clear();
    closer = std::move(closer_);
  }
  // The closer may be logging out a batch: this one runs beside it, so that
  // stopping waits for one logout limit, not two.
  if (closer.joinable()) closer.request_stop();
  CloseTogether(all);
  if (closer.joinable()) closer.join();  // ends after the logouts it already took
}

void ClientSessions::ChangedLocked() {
  ++changes_;
  if (!closer_.joinable()) closer_ = std::jthread([this](std::stop_token stop) { RunCloser(stop); });
  wake_.notify_all();
}

void ClientSessions::RunCloser(std::stop_token stop) {
  std::unique_lock lk(mu_);
  for (;;) {
    const uint64_t seen = changes_;
    const Clock::time_point now = Clock::now();
    std::optional<Clock::time_point> next;
    for (auto it = kept_.begin(); it != kept_.end();) {
      const Clock::time_point end = it->second.idle_since + idle_;
      if (end <= now) {
        closing_.push_back(std::move(it->second.client));
        it = kept_.erase(it);
      } else {
        next = next ? std::min(*next, end) : end;
        ++it;
      }
    }
    if (!closing_.empty()) {
      std::vector<std::unique_ptr<adapter::Client>> batch;
      batch.swap(closing_);
      lk.unlock();
      CloseTogether(batch);
      lk.lock();
      continue;
    }
    if (stop.stop_requested()) return;
    // Until the next idle end, a change, or the stop.
    auto changed = [&] { return changes_ != seen; };
    if (next) {
      wake_.wait_until(lk, stop, *next, changed);
    } else {
      wake_.wait(lk, stop, changed);
    }
  }
}

}  // namespace vc::runtime
