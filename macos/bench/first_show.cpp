/*
 * Waits for a window's first expose event while it is visible, prints the time if asked, then runs
 * a callback once.
 */
#include "macos/bench/first_show.h"

#include <QDateTime>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace vc::macos::benchmark {
namespace {

class FirstShowWatcher : public QObject {
 public:
  FirstShowWatcher(QWidget& window, bool report, std::function<void()> then)
      : QObject(&window), m_report(report), m_then(std::move(then)) {
    window.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Expose || !static_cast<QWidget*>(watched)->isVisible()) return false;
    // Removed at the first match, so later exposes neither print nor call back again.
    watched->removeEventFilter(this);
    if (m_report) {
      std::printf("shown %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
      std::fflush(stdout);
    }
    // Runs after the current event is delivered, so the callback may close the window. If the
    // window is destroyed first, its child watcher goes too and the call is dropped.
    QTimer::singleShot(0, this, [this] {
      if (m_then) m_then();
      deleteLater();
    });
    return false;
  }

 private:
  bool m_report;
  std::function<void()> m_then;
};

}  // namespace

void watchFirstShow(QWidget& window, bool report, std::function<void()> then) {
  new FirstShowWatcher(window, report, std::move(then));
}

}  // namespace vc::macos::benchmark
