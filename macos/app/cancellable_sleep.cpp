#include "macos/app/cancellable_sleep.h"

#include <QMetaObject>

#include <utility>

namespace vc::macos::app {

struct CancellableSleep::Wake {
  CancellableSleep& sleep;
  bool await_ready() const noexcept { return sleep.m_cancelled; }
  void await_suspend(std::coroutine_handle<> waiter) noexcept { sleep.m_waiter = waiter; }
  bool await_resume() const noexcept { return sleep.m_cancelled; }
};

CancellableSleep::CancellableSleep(platform::TimerMaker& timers) : m_timer(timers.create()) {
  m_timer->setCallback([this] { wake(); });
}

QCoro::Task<bool> CancellableSleep::wait(std::chrono::milliseconds duration) {
  if (m_cancelled) co_return true;
  m_timer->start(duration);
  co_return co_await Wake{*this};
}

void CancellableSleep::cancel() {
  if (m_cancelled) return;
  m_cancelled = true;
  m_timer->stop();
  wake();
}

void CancellableSleep::wake() {
  // Queued on this object: the waiter may end and free this sleep, which must
  // not happen inside the timer's own call. Dropped with the object.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (std::coroutine_handle<> waiter = std::exchange(m_waiter, {})) waiter.resume();
      },
      Qt::QueuedConnection);
}

}  // namespace vc::macos::app
