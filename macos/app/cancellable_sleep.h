// A wait that its owner can cut short, on a timer of the injected maker.
// The waiter resumes from the event loop right after the timer fires or
// cancel() is called, never inside the timer's own call.
#pragma once

#include "macos/platform/timer.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <memory>

namespace vc::macos::app {

class CancellableSleep : public QObject {
 public:
  explicit CancellableSleep(platform::TimerMaker& timers);
  // Waits the duration or until cancel(); true when cancelled (before or during).
  QCoro::Task<bool> wait(std::chrono::milliseconds duration);
  void cancel();
  bool isCancelled() const { return m_cancelled; }

 private:
  struct Wake;
  void wake();

  std::unique_ptr<platform::Timer> m_timer;
  std::coroutine_handle<> m_waiter;
  bool m_cancelled = false;
};

}  // namespace vc::macos::app
