/*
 * Supplies the process-wide real clock, a stateless wrapper over the steady clock and the
 * stop-aware condition variable wait, handed out by reference to one shared static instance.
 */
#include "companion/internal/base/clock.h"

namespace vc::base {

namespace {

class SteadyRealClock final : public Clock {
 public:
  SteadyTime Now() const override { return SteadyClock::now(); }
  bool WaitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable_any& cv, std::stop_token stop,
                 SteadyTime until, const std::function<bool()>& pred) const override {
    return cv.wait_until(lk, stop, until, pred);
  }
};

}  // namespace

const Clock& RealClock() {
  static const SteadyRealClock clock;
  return clock;
}

}  // namespace vc::base
