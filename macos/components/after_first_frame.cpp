/*
 * Holds a callback back until a top-level window has been exposed or a time limit has passed. A
 * watcher object, owned by the context, filters events on the native window, or on the widget
 * until that native window exists. Exposure and timeout both end in fire(), which detaches the
 * filters, schedules the watcher's deletion and runs the callback.
 */
#include "macos/components/after_first_frame.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace vc::macos::components {
namespace {

class FrameWatcher : public QObject {
 public:
  FrameWatcher(QWidget& window, QObject* context, std::function<void()> then, std::chrono::milliseconds latest)
      : QObject(context), m_window(&window), m_then(std::move(then)) {
    if (QWindow* native = window.windowHandle()) {
      native->installEventFilter(this);
    } else {
      window.installEventFilter(this);  // the native window comes with the show
    }
    QTimer::singleShot(latest, this, [this] { fire(); });
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_window && event->type() == QEvent::Show) {
      if (QWindow* native = m_window->windowHandle()) native->installEventFilter(this);
      return false;
    }
    auto* native = qobject_cast<QWindow*>(watched);
    // Seen before the toolkit paints for it: run once that painting is done.
    if (native && event->type() == QEvent::Expose && native->isExposed())
      QTimer::singleShot(0, this, [this] { fire(); });
    return false;
  }

 private:
  void fire() {
    // Several exposures may each queue a call, and the timeout still comes after them; only the
    // first call gets through.
    if (m_fired) return;
    m_fired = true;
    if (m_window) {
      m_window->removeEventFilter(this);
      if (QWindow* native = m_window->windowHandle()) native->removeEventFilter(this);
    }
    // The callback may destroy the context and this watcher with it, so it runs from a local and
    // no member is touched afterwards.
    const std::function<void()> then = std::move(m_then);
    deleteLater();
    if (then) then();
  }

  QPointer<QWidget> m_window;
  std::function<void()> m_then;
  bool m_fired = false;
};

}  // namespace

void afterFirstFrame(QWidget& window, QObject* context, std::function<void()> then,
                     std::chrono::milliseconds latest) {
  new FrameWatcher(*window.window(), context, std::move(then), latest);
}

}  // namespace vc::macos::components
