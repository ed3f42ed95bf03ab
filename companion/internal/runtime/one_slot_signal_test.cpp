#include "companion/internal/runtime/one_slot_signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
  OneSlotSignal s;
  s.Send();
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(s.WaitTake(Context::Background(), 10s));  // waiting signal ends it at once
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_FALSE(s.Pending());

  EXPECT_TRUE(s.WaitTake(Context::Background(), 1ms));  // the timer

  auto [ctx, cancel] = Context::Background().WithCancel();
  std::thread t([&, c = cancel] { std::this_thread::sleep_for(5ms); c(); });
  EXPECT_FALSE(s.WaitTake(ctx, 10s));
  t.join();
}

TEST(OneSlotSignal, SendFromAnotherThreadWakesTheWaiter) {
  OneSlotSignal s;
  std::thread t([&] { std::this_thread::sleep_for(5ms); s.Send(); });
  EXPECT_TRUE(s.WaitTake(Context::Background(), 10s));
  t.join();
  EXPECT_FALSE(s.Pending());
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
