#include "macos/app/cancellable_sleep.h"

#include <qcoro/qcorosignal.h>

namespace vc::macos::app {

QCoro::Task<bool> CancellableSleep::wait(std::chrono::milliseconds duration) {
  if (m_cancelled) co_return true;
  m_timer.setSingleShot(true);
  m_timer.start(duration);
  connect(&m_timer, &QTimer::timeout, this, &CancellableSleep::woke, Qt::UniqueConnection);
  co_await qCoro(this, &CancellableSleep::woke);
  co_return m_cancelled;
}

void CancellableSleep::cancel() {
  if (m_cancelled) return;
  m_cancelled = true;
  m_timer.stop();
  Q_EMIT woke();
}

}  // namespace vc::macos::app
