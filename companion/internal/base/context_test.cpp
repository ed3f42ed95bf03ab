#include "companion/internal/base/context.h"

#include <gtest/gtest.h>

#include <thread>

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
  auto [parent, cancel] = Context::Background().WithTimeout(20ms);
  auto [child, cancel_child] = parent.WithTimeout(1h);
  ASSERT_TRUE(child.Deadline());
  EXPECT_EQ(*child.Deadline(), *parent.Deadline());
  EXPECT_FALSE(child.SleepFor(1h)) << "the deadline ends the sleep";
  EXPECT_TRUE(child.Err().Is(ErrDeadlineExceeded()));
  EXPECT_EQ(child.Err().Text(), "context deadline exceeded");
  EXPECT_EQ(*child.Remaining(), SteadyClock::duration::zero());
}

TEST(Context, CancelWakesAWaitAndRunsCallbacks) {
  auto [ctx, cancel] = Context::Background().WithCancel();
  bool called = false;
  auto reg = ctx.OnCancel([&] { called = true; });
  std::thread t([cancel = cancel] {
    std::this_thread::sleep_for(10ms);
    cancel();
  });
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lk(m);
  auto start = SteadyClock::now();
  EXPECT_FALSE(ctx.Wait(lk, cv, [] { return false; }));
  EXPECT_LT(SteadyClock::now() - start, 5s);
  t.join();
  EXPECT_TRUE(called);
}

}  // namespace
}  // namespace vc::base
