/*
 * Checks that sends collapse into one signal, that a signal, the clock or the context ends a wait,
 * and that the waker follows each send. Waits that have to block run in a second thread on a
 * manual clock; AwaitWaiters holds the test back until that thread is waiting, so the outcome does
 * not hang on scheduling.
 */
#include "companion/internal/runtime/one_slot_signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "companion/testing/clock/manual_clock.h"

namespace vc::runtime {
namespace {

using namespace std::chrono_literals;
using base::Context;

TEST(OneSlotSignal, SendsNeverBlockAndCollapseIntoOne) {
  OneSlotSignal s;
  for (int i = 0; i < 3; ++i) s.Send();
  EXPECT_TRUE(s.Pending());
  EXPECT_TRUE(s.TryTake());
  EXPECT_FALSE(s.TryTake());
}

TEST(OneSlotSignal, WaitEndsOnSignalTimerOrContext) {
  testing::ManualClock clock;
  const Context root = Context::Background(clock);
  OneSlotSignal s;
  s.Send();
  EXPECT_TRUE(s.WaitTake(root, 10s));  // a waiting signal ends it at once, the clock stands still
  EXPECT_FALSE(s.Pending());

  bool woke = false;
  std::thread timer([&] { woke = s.WaitTake(root, 10s); });
  clock.AwaitWaiters(1);
  clock.Advance(10s);
  timer.join();
  EXPECT_TRUE(woke) << "the time passing ends the wait";
  EXPECT_FALSE(s.Pending());

  auto [ctx, cancel] = root.WithCancel();
  // Starts as the opposite of the expected result, so the check can only pass if the wait really
  // returned false.
  bool canceled_wait = true;
  // The context is copied by an init capture because C++17 lambdas cannot capture a structured
  // binding by name.
  std::thread canceled([&, c = ctx] { canceled_wait = s.WaitTake(c, 10s); });
  clock.AwaitWaiters(1);
  cancel();
  canceled.join();
  EXPECT_FALSE(canceled_wait);
}

TEST(OneSlotSignal, SendFromAnotherThreadWakesTheWaiter) {
  testing::ManualClock clock;
  OneSlotSignal s;
  bool taken = false;
  std::thread waiter([&] { taken = s.WaitTake(Context::Background(clock), 10s); });
  clock.AwaitWaiters(1);
  s.Send();
  waiter.join();
  EXPECT_TRUE(taken);
  EXPECT_FALSE(s.Pending()) << "the waiter took the signal";
}

TEST(OneSlotSignal, WakerRunsOnEverySendAndCanBeRemoved) {
  OneSlotSignal s;
  std::atomic<int> calls = 0;
  s.SetWaker([&] { ++calls; });
  s.Send();
  s.Send();
  EXPECT_EQ(calls, 2);
  s.SetWaker({});
  s.Send();
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace vc::runtime
