/*
 * Checks how cancellation, deadlines and waits behave, with the timed cases on a ManualClock that
 * the test moves by hand. Those cases start a thread that blocks in SleepFor or Wait, and call
 * AwaitWaiters(1) before time moves or a signal is sent. They join the thread before reading the
 * plain bool it wrote, since the join is what makes that read free of a data race.
 */
#include "companion/internal/base/context.h"

#include <gtest/gtest.h>

#include <thread>

#include "companion/testing/clock/manual_clock.h"

namespace vc::base {
namespace {

using namespace std::chrono_literals;

TEST(Context, BackgroundNeverEnds) {
  Context bg = Context::Background();
  EXPECT_FALSE(bg.Done());
  EXPECT_FALSE(bg.Deadline());
  EXPECT_TRUE(bg.SleepFor(1ms));
}

TEST(Context, CancelReachesChildrenNotParents) {
  auto [parent, cancel_parent] = Context::Background().WithCancel();
  auto [child, cancel_child] = parent.WithCancel();
  // An hour cannot pass during the test, so a done grandchild shows that the cancellation came
  // down through child.
  auto [grandchild, cancel_grandchild] = child.WithTimeout(1h);

  cancel_child();
  EXPECT_FALSE(parent.Done());
  EXPECT_TRUE(child.Err().Is(ErrCanceled()));
  EXPECT_TRUE(grandchild.Err().Is(ErrCanceled()));
  EXPECT_EQ(grandchild.Err().Text(), "context canceled");

  auto [other, cancel_other] = parent.WithCancel();
  cancel_parent();
  EXPECT_TRUE(other.Done());
}

TEST(Context, DeadlineIsTheEarlierOfParentAndChild) {
  testing::ManualClock clock;
  auto [parent, cancel] = Context::Background(clock).WithTimeout(20ms);
  auto [child, cancel_child] = parent.WithTimeout(1h);
  ASSERT_TRUE(child.Deadline());
  EXPECT_EQ(*child.Deadline(), *parent.Deadline());
  EXPECT_EQ(*child.Remaining(), 20ms);

  bool slept_fully = true;
  std::thread sleeper([&, c = child] { slept_fully = c.SleepFor(1h); });
  clock.AwaitWaiters(1);
  // At 19 of 20 ms the context is still live; the next 1 ms lands exactly on the deadline, which
  // already counts as passed.
  clock.Advance(19ms);
  EXPECT_FALSE(child.Done());
  EXPECT_EQ(*child.Remaining(), 1ms);
  clock.Advance(1ms);
  sleeper.join();
  EXPECT_FALSE(slept_fully) << "the deadline ends the sleep";
  EXPECT_TRUE(child.Err().Is(ErrDeadlineExceeded()));
  EXPECT_EQ(child.Err().Text(), "context deadline exceeded");
  EXPECT_EQ(*child.Remaining(), SteadyClock::duration::zero());
}

TEST(Context, SleepAndWaitEndWhenTheirOwnTimePasses) {
  testing::ManualClock clock;
  const Context ctx = Context::Background(clock);
  bool slept_fully = false;
  std::thread sleeper([&] { slept_fully = ctx.SleepFor(5s); });
  clock.AwaitWaiters(1);
  clock.Advance(4s);
  clock.Advance(1s);
  sleeper.join();
  EXPECT_TRUE(slept_fully);
  EXPECT_FALSE(ctx.Done());

  // A condition that comes true wakes a wait before its time.
  std::mutex m;
  std::condition_variable_any cv;
  bool ready = false;
  std::thread waiter([&] {
    std::unique_lock lk(m);
    EXPECT_TRUE(ctx.Wait(lk, cv, [&] { return ready; }, ctx.Now() + 1h));
  });
  clock.AwaitWaiters(1);
  {
    // ready changes under m, so the waiter cannot miss it between testing the condition and going
    // to sleep.
    std::lock_guard lk(m);
    ready = true;
  }
  cv.notify_all();
  waiter.join();
}

TEST(Context, CancelWakesAWaitAndRunsCallbacks) {
  testing::ManualClock clock;
  auto [ctx, cancel] = Context::Background(clock).WithTimeout(1h);
  bool called = false;
  auto reg = ctx.OnCancel([&] { called = true; });
  std::mutex m;
  std::condition_variable_any cv;
  bool waited = true;
  std::thread waiter([&, c = ctx] {
    std::unique_lock lk(m);
    // The condition never holds and the clock stands still, so only cancel() can end this wait,
    // and it returns false.
    waited = c.Wait(lk, cv, [] { return false; });
  });
  clock.AwaitWaiters(1);
  cancel();
  waiter.join();
  EXPECT_FALSE(waited);
  EXPECT_TRUE(called);
  EXPECT_TRUE(ctx.Err().Is(ErrCanceled()));
}

}  // namespace
}  // namespace vc::base
