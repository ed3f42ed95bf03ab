/*
 * Simulates timers on one shared board that holds the clock, the entries and a pointer to each
 * live timer. Starting or stopping a timer only edits its entry; advance finds the due entries and
 * fires their owners. The maker and its timers share ownership of the board, so either may go
 * first.
 */
#include "macos/testing/fake_timers.h"

#include <QCoreApplication>

namespace vc::macos::testing {

using std::chrono::milliseconds;

class FakeTimer final : public platform::Timer {
 public:
  FakeTimer(std::shared_ptr<FakeTimerMaker::Board> board) : m_board(std::move(board)), m_id(m_board->nextId++) {
    m_board->timers[m_id] = {};
    m_board->owners[m_id] = this;
  }
  ~FakeTimer() override {
    // Leaving the board on destruction keeps advance from calling a dead timer.
    m_board->timers.erase(m_id);
    m_board->owners.erase(m_id);
  }
  void start(milliseconds interval, bool repeating) override {
    m_board->timers[m_id] = {m_board->now + interval, interval, repeating, true};
  }
  void stop() override { m_board->timers[m_id].active = false; }
  bool isActive() const override { return m_board->timers.at(m_id).active; }
  void trigger() { fire(); }

 private:
  std::shared_ptr<FakeTimerMaker::Board> m_board;
  int m_id;
};

FakeTimerMaker::FakeTimerMaker() : m_board(std::make_shared<Board>()) {}

std::unique_ptr<platform::Timer> FakeTimerMaker::create() { return std::make_unique<FakeTimer>(m_board); }

void FakeTimerMaker::advance(milliseconds by) {
  const milliseconds target = m_board->now + by;
  for (;;) {
    // The earliest due timer; ties by creation order.
    int next = -1;
    for (const auto& [id, entry] : m_board->timers)
      if (entry.active && entry.due <= target && (next < 0 || entry.due < m_board->timers[next].due)) next = id;
    if (next < 0) break;
    Entry& entry = m_board->timers[next];
    m_board->now = entry.due;
    // Rescheduling comes before the callback, which may stop, restart or destroy its own timer. A
    // 10 ms repeating timer advanced by 25 fires at 10 and 20 and is next due at 30. A zero
    // interval fires once, since its due time would never pass the target.
    if (entry.repeating && entry.interval > milliseconds(0))
      entry.due += entry.interval;
    else
      entry.active = false;
    m_board->owners[next]->trigger();
    // What the callback queued (a waiter resuming) runs before time moves on.
    QCoreApplication::sendPostedEvents();
  }
  m_board->now = target;
}

milliseconds FakeTimerMaker::elapsed() const { return m_board->now; }

int FakeTimerMaker::activeTimers() const {
  int n = 0;
  for (const auto& [id, entry] : m_board->timers) n += entry.active ? 1 : 0;
  return n;
}

}  // namespace vc::macos::testing
