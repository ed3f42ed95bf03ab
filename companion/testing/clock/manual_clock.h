// A steady clock that stands still until the test moves it. Waits on it end
// when Advance reaches their time (or their condition holds, or they are
// cancelled), so a test drives time-outs without sleeping.
#pragma once

#include <cstddef>
#include <list>
#include <memory>

#include "companion/internal/base/clock.h"

namespace vc::testing {

class ManualClock final : public base::Clock {
 public:
  base::SteadyTime Now() const override;
  bool WaitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable_any& cv, std::stop_token stop,
                 base::SteadyTime until, const std::function<bool()>& pred) const override;

  // Moves the time forward and wakes every wait on this clock.
  void Advance(base::SteadyClock::duration d);
  // Blocks until at least n waits are parked on this clock, so that a time
  // moved next is seen by them (their end time is fixed by then).
  void AwaitWaiters(size_t n) const;

 private:
  struct Waiter;
  mutable std::mutex mu_;
  mutable std::condition_variable parked_;
  base::SteadyTime now_{std::chrono::hours(1)};
  mutable std::list<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace vc::testing
