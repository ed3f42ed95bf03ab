// Timers that fire only when a test advances their clock, in the order they
// fall due, each at its own moment; nothing waits in real time.
//
//   FakeTimerMaker timers;
//   auto timer = timers.create();
//   timer->start(4500ms);
//   timers.advance(4499ms);   // nothing
//   timers.advance(1ms);      // fires
#pragma once

#include "macos/platform/timer.h"

#include <chrono>
#include <map>
#include <memory>

namespace vc::macos::testing {

class FakeTimer;

class FakeTimerMaker final : public platform::TimerMaker {
 public:
  FakeTimerMaker();
  std::unique_ptr<platform::Timer> create() override;

  // Moves the clock on, firing every timer that falls due on the way
  // (timers started by a callback too, when they fall due in the span); the
  // work each callback posts to the event loop runs right after it.
  void advance(std::chrono::milliseconds by);
  std::chrono::milliseconds elapsed() const;
  int activeTimers() const;

  struct Entry {
    std::chrono::milliseconds due{0};
    std::chrono::milliseconds interval{0};
    bool repeating = false;
    bool active = false;
  };
  struct Board {
    std::chrono::milliseconds now{0};
    int nextId = 0;
    std::map<int, Entry> timers;
    std::map<int, FakeTimer*> owners;
  };

 private:
  std::shared_ptr<Board> m_board;
};

}  // namespace vc::macos::testing
