#include "companion/internal/runtime/one_slot_signal.h"

namespace vc::runtime {

void OneSlotSignal::Send() {
  {
    std::lock_guard lk(mu_);
    full_ = true;
  }
  cv_.notify_all();
  // Called under its own lock so that SetWaker waits for a running call and
  // the consumer may tear down what the waker touches once it returns.
  std::lock_guard wl(waker_mu_);
  if (waker_) waker_();
}

bool OneSlotSignal::TryTake() {
  std::lock_guard lk(mu_);
  bool was = full_;
  full_ = false;
  return was;
}

bool OneSlotSignal::Pending() const {
  std::lock_guard lk(mu_);
  return full_;
}

bool OneSlotSignal::WaitTake(const base::Context& ctx, std::chrono::steady_clock::duration d) {
  std::unique_lock lk(mu_);
  ctx.Wait(lk, cv_, [&] { return full_; }, ctx.Now() + d);
  if (full_) {
    full_ = false;
    return true;
  }
  return !ctx.Done();
}

void OneSlotSignal::SetWaker(std::function<void()> waker) {
  std::lock_guard wl(waker_mu_);
  waker_ = std::move(waker);
}

}  // namespace vc::runtime
