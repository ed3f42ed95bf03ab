// A wait that its owner can cut short. cancel() resumes the waiter at once,
// inside the call, so a cancelled loop ends before its owner goes away.
#pragma once

#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace vc::macos::app {

class CancellableSleep : public QObject {
  Q_OBJECT

 public:
  // Waits the duration or until cancel(); true when cancelled (before or during).
  QCoro::Task<bool> wait(std::chrono::milliseconds duration);
  void cancel();
  bool isCancelled() const { return m_cancelled; }

 Q_SIGNALS:
  void woke();

 private:
  QTimer m_timer;
  bool m_cancelled = false;
};

}  // namespace vc::macos::app
