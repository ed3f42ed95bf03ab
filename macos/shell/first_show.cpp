/*
 * Waits with event filters, first on the widget and then on its native window, and reports the
 * first real expose once.
 */
#include "macos/shell/first_show.h"

#include <QDateTime>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace vc::macos::shell {
namespace {

class FirstShowWatcher : public QObject {
 public:
  // The window becomes the parent and so the owner; if it is destroyed before it was ever exposed,
  // the watcher goes too and the callback never runs.
  FirstShowWatcher(QWidget& window, bool report, std::function<void()> then)
      : QObject(&window), m_report(report), m_then(std::move(then)) {
    window.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The widget's native window exists once it shows; its expose is the moment.
    if (event->type() == QEvent::Show && watched == parent()) {
      if (QWindow* native = static_cast<QWidget*>(watched)->windowHandle()) native->installEventFilter(this);
      return false;
    }
    auto* native = qobject_cast<QWindow*>(watched);
    // An expose event also arrives when a window stops being visible, hence the isExposed() test.
    if (event->type() != QEvent::Expose || !native || !native->isExposed() || m_done) return false;
    m_done = true;
    native->removeEventFilter(this);
    parent()->removeEventFilter(this);
    if (m_report) {
      std::printf("shown %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
      // Flushed at once, since output to a pipe is buffered and a reader would otherwise wait.
      std::fflush(stdout);
    }
    // Delayed until the expose has been delivered, so the callback may close the window. With the
    // watcher as context, the call is dropped if the window is destroyed first.
    QTimer::singleShot(0, this, [this] {
      if (m_then) m_then();
    });
    return false;
  }

 private:
  bool m_report;
  bool m_done = false;
  std::function<void()> m_then;
};

}  // namespace

void watchFirstShow(QWidget& window, bool report, std::function<void()> then) {
  new FirstShowWatcher(window, report, std::move(then));
}

}  // namespace vc::macos::shell
