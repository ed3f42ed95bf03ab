#include "companion/testing/clock/manual_clock.h"

#include <vector>

namespace vc::testing {

// One parked wait. `gate` lets Advance reach the waiter's mutex and condition
// only while the wait is still running; lock order is gate, then the waiter's
// mutex, and a waiter never takes gate while holding its own mutex.
struct ManualClock::Waiter {
  std::mutex gate;
  bool active = true;
  std::mutex* mutex = nullptr;
  std::condition_variable_any* cv = nullptr;
};

base::SteadyTime ManualClock::Now() const {
  std::lock_guard lk(mu_);
  return now_;
}

bool ManualClock::WaitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable_any& cv, std::stop_token stop,
                            base::SteadyTime until, const std::function<bool()>& pred) const {
  auto waiter = std::make_shared<Waiter>();
  waiter->mutex = lk.mutex();
  waiter->cv = &cv;
  {
    std::lock_guard g(mu_);
    waiters_.push_back(waiter);
  }
  parked_.notify_all();
  cv.wait(lk, stop, [&] { return pred() || Now() >= until; });
  lk.unlock();
  {
    std::lock_guard g(waiter->gate);
    waiter->active = false;
  }
  {
    std::lock_guard g(mu_);
    waiters_.remove(waiter);
  }
  lk.lock();
  return pred();
}

void ManualClock::Advance(base::SteadyClock::duration d) {
  std::vector<std::shared_ptr<Waiter>> woken;
  {
    std::lock_guard g(mu_);
    now_ += d;
    woken.assign(waiters_.begin(), waiters_.end());
  }
  for (const auto& w : woken) {
    std::lock_guard g(w->gate);
    if (!w->active) continue;
    // Taking the waiter's mutex orders this wake-up after its last look at
    // the time, so it cannot be lost.
    std::lock_guard m(*w->mutex);
    w->cv->notify_all();
  }
}

void ManualClock::AwaitWaiters(size_t n) const {
  std::unique_lock lk(mu_);
  parked_.wait(lk, [&] { return waiters_.size() >= n; });
}

}  // namespace vc::testing
