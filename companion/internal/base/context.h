// One cancellation-and-deadline model for every blocking call of the companion.
//
// A Context is a cheap handle (shared state). It is done when it, or any
// ancestor, was cancelled, or when its deadline (never later than its
// parent's) has passed. Blocking code either waits through Wait/SleepFor, or
// registers an OnCancel callback and arms its own timer at Deadline() (libcurl,
// Asio and poll() loops do the latter). Deadlines and waits are measured on the
// root's clock, which every child shares.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "companion/internal/base/clock.h"
#include "companion/internal/base/error.h"

namespace vc::base {

// "context canceled" and "context deadline exceeded": find them with Error::Is.
const Error& ErrCanceled();
const Error& ErrDeadlineExceeded();

class Context;
using CancelFunc = std::function<void()>;

class Context {
 public:
  // Never cancelled, no deadline, on the real clock.
  static Context Background();
  // The same on another clock (which must outlive every context made from it).
  static Context Background(const Clock& clock);

  // A child that is cancelled by the returned function or with its parent.
  std::pair<Context, CancelFunc> WithCancel() const;
  // A child whose deadline is the earlier of the parent's and now + d.
  std::pair<Context, CancelFunc> WithTimeout(SteadyClock::duration d) const;
  std::pair<Context, CancelFunc> WithDeadline(SteadyTime deadline) const;

  // Done: cancelled or past the deadline.
  bool Done() const;
  // Empty while not done; else ErrCanceled() or ErrDeadlineExceeded().
  Error Err() const;
  std::optional<SteadyTime> Deadline() const;
  // Time left before the deadline (zero when past), or nullopt without one.
  std::optional<SteadyClock::duration> Remaining() const;
  // The clock's current time.
  SteadyTime Now() const { return clock().Now(); }

  // The stop token that fires on cancellation (not on the deadline).
  std::stop_token Token() const;

  // Runs fn once when the context is cancelled (at once if it already was),
  // for as long as the returned handle lives. fn must not block.
  using Registration = std::unique_ptr<std::stop_callback<std::function<void()>>>;
  Registration OnCancel(std::function<void()> fn) const;

  // Waits on cv until pred() holds, the context is done, or `until` passes.
  // Returns pred(). A cancellation wakes the wait without a lost wake-up.
  template <class Pred>
  bool Wait(std::unique_lock<std::mutex>& lk, std::condition_variable_any& cv, Pred pred,
            std::optional<SteadyTime> until = std::nullopt) const {
    std::optional<SteadyTime> limit = Deadline();
    if (until && (!limit || *until < *limit)) limit = until;
    std::stop_token tok = Token();
    if (!limit) return cv.wait(lk, tok, pred);
    return clock().WaitUntil(lk, cv, tok, *limit, pred);
  }

  // Sleeps for d unless the context ends first. Returns true when the full
  // time passed, false when the context ended the sleep.
  bool SleepFor(SteadyClock::duration d) const;

 private:
  struct State;
  explicit Context(std::shared_ptr<State> s) : s_(std::move(s)) {}
  std::pair<Context, CancelFunc> Child(std::optional<SteadyTime> deadline) const;
  const Clock& clock() const;
  std::shared_ptr<State> s_;
};

}  // namespace vc::base
