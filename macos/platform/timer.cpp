/*
 * Backs the Timer interface with a QTimer whose timeout runs the base class's callback through
 * fire(), so callbacks need a running event loop in the timer's thread.
 */
#include "macos/platform/timer.h"

#include <QTimer>

namespace vc::macos::platform {
namespace {

class QtTimer final : public Timer {
 public:
  QtTimer() {
    // The connection ends with m_timer, so the captured pointer stays valid.
    QObject::connect(&m_timer, &QTimer::timeout, [this] { fire(); });
  }
  void start(std::chrono::milliseconds interval, bool repeating) override {
    m_timer.setSingleShot(!repeating);
    m_timer.start(interval);
  }
  void stop() override { m_timer.stop(); }
  bool isActive() const override { return m_timer.isActive(); }

 private:
  QTimer m_timer;
};

}  // namespace

std::unique_ptr<Timer> QtTimerMaker::create() { return std::make_unique<QtTimer>(); }

}  // namespace vc::macos::platform
