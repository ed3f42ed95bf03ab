// Timers handed out by one maker, so every wait of the app runs on Qt's timers
// in production and on a clock the tests advance (testing/fake_timers.h).
//
// A timer calls its callback on the thread that made it, once after the
// interval or every interval while repeating, until stopped or destroyed.
// Destroying a timer inside its own callback is allowed.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace vc::macos::platform {

class Timer {
 public:
  virtual ~Timer() = default;
  void setCallback(std::function<void()> callback) { m_callback = std::move(callback); }
  // (Re)starts the timer; a running one starts over.
  virtual void start(std::chrono::milliseconds interval, bool repeating = false) = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;

 protected:
  void fire() {
    // A copy: the callback may replace itself or destroy this timer.
    const std::function<void()> callback = m_callback;
    if (callback) callback();
  }

 private:
  std::function<void()> m_callback;
};

class TimerMaker {
 public:
  virtual ~TimerMaker() = default;
  virtual std::unique_ptr<Timer> create() = 0;
};

// Qt's timers: the production maker.
class QtTimerMaker final : public TimerMaker {
 public:
  std::unique_ptr<Timer> create() override;
};

}  // namespace vc::macos::platform
