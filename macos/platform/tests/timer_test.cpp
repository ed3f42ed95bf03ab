// The timer maker: Qt's timers fire on the event loop; the fake fires in due
// order as a test advances it, a repeating timer once per interval.
#include "macos/platform/timer.h"
#include "macos/testing/fake_timers.h"

#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace vc::macos::platform {
namespace {

using namespace std::chrono_literals;

TEST(QtTimerMaker, FiresOnceOrRepeatedlyUntilStopped) {
  QtTimerMaker maker;
  auto once = maker.create();
  int fired = 0;
  once->setCallback([&] { ++fired; });
  once->start(1ms);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fired == 1; }, 5000));
  EXPECT_FALSE(once->isActive());

  auto repeating = maker.create();
  int ticks = 0;
  repeating->setCallback([&] {
    if (++ticks == 3) repeating->stop();
  });
  repeating->start(1ms, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks == 3; }, 5000));
  EXPECT_FALSE(repeating->isActive());
}

TEST(FakeTimerMaker, FiresInDueOrderOnlyAsTimeIsAdvanced) {
  testing::FakeTimerMaker maker;
  std::vector<std::string> order;
  auto late = maker.create();
  auto early = maker.create();
  auto tick = maker.create();
  late->setCallback([&] { order.push_back("late"); });
  early->setCallback([&] {
    order.push_back("early");
    late.reset();  // a callback may destroy another timer
  });
  tick->setCallback([&] { order.push_back("tick"); });
  late->start(300ms);
  early->start(200ms);
  tick->start(150ms, true);
  maker.advance(199ms);
  EXPECT_EQ(order, (std::vector<std::string>{"tick"}));
  maker.advance(250ms);  // the late timer went with the early one's callback
  EXPECT_EQ(order, (std::vector<std::string>{"tick", "early", "tick"}));
  EXPECT_EQ(maker.elapsed(), 449ms);
  maker.advance(1ms);
  EXPECT_EQ(order.back(), "tick");
  EXPECT_EQ(order.size(), 4u);
  tick->stop();
  EXPECT_EQ(maker.activeTimers(), 0);
}

}  // namespace
}  // namespace vc::macos::platform
