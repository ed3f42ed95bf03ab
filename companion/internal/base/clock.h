// The steady time every deadline and wait of the companion is measured on.
//
// Production code uses RealClock(); a test hands a manual clock to the root
// context and moves it forward instead of sleeping.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>

namespace vc::base {

using SteadyClock = std::chrono::steady_clock;
using SteadyTime = SteadyClock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual SteadyTime Now() const = 0;
  // Waits on cv (lk held) until pred() holds, stop is requested, or Now()
  // reaches `until`. Returns pred().
  virtual bool WaitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable_any& cv, std::stop_token stop,
                         SteadyTime until, const std::function<bool()>& pred) const = 0;
};

// std::chrono::steady_clock.
const Clock& RealClock();

}  // namespace vc::base
