/*
 * Implements a tree of cancellable contexts with deadlines. Each Context refers to a shared State;
 * Child links a new State to its parent, so cancellation flows down and never up. Cancellation
 * travels through stop sources, whereas a deadline is compared with the context's clock whenever
 * Err is called.
 */
#include "companion/internal/base/context.h"

namespace vc::base {

const Error& ErrCanceled() {
  static const Error e = Error::New("context canceled");
  return e;
}

const Error& ErrDeadlineExceeded() {
  static const Error e = Error::New("context deadline exceeded");
  return e;
}

struct Context::State {
  std::stop_source source;
  std::optional<SteadyTime> deadline;
  const Clock* clock = &RealClock();
  // Keeps the parent alive and forwards its cancellation to this context.
  std::shared_ptr<State> parent;
  // Declared after parent so that it is destroyed first, unregistering the callback while the
  // parent State still exists.
  std::unique_ptr<std::stop_callback<std::function<void()>>> parent_link;
};

Context Context::Background() {
  static const Context root = Background(RealClock());
  return root;
}

Context Context::Background(const Clock& clock) {
  auto s = std::make_shared<State>();
  // A root has no stop state, so it can never be cancelled and children need not register with it.
  s->source = std::stop_source(std::nostopstate);
  // Only the address is kept, so the clock must outlive this context and its descendants.
  s->clock = &clock;
  return Context(std::move(s));
}

const Clock& Context::clock() const { return *s_->clock; }

std::pair<Context, CancelFunc> Context::Child(std::optional<SteadyTime> deadline) const {
  auto child = std::make_shared<State>();
  child->deadline = s_->deadline;
  child->clock = s_->clock;
  // A child can shorten the inherited deadline but not extend it: asking for 10 s under a parent
  // with 3 s left keeps the 3 s.
  if (deadline && (!child->deadline || *deadline < *child->deadline)) child->deadline = deadline;
  child->parent = s_;
  if (s_->source.stop_possible()) {
    std::stop_source src = child->source;
    // If the parent is already cancelled, the callback runs right here and the child starts out
    // cancelled. It captures the stop source, not the State, which avoids an ownership cycle.
    child->parent_link = std::make_unique<std::stop_callback<std::function<void()>>>(
        s_->source.get_token(), std::function<void()>([src]() mutable { src.request_stop(); }));
  }
  std::stop_source src = child->source;
  CancelFunc cancel = [src]() mutable { src.request_stop(); };
  return {Context(std::move(child)), std::move(cancel)};
}

std::pair<Context, CancelFunc> Context::WithCancel() const { return Child(std::nullopt); }

std::pair<Context, CancelFunc> Context::WithTimeout(SteadyClock::duration d) const {
  return Child(Now() + d);
}

std::pair<Context, CancelFunc> Context::WithDeadline(SteadyTime deadline) const { return Child(deadline); }

bool Context::Done() const { return static_cast<bool>(Err()); }

Error Context::Err() const {
  // Checked first, so a context both cancelled and past its deadline reports cancellation.
  if (s_->source.stop_requested()) return ErrCanceled();
  if (s_->deadline && Now() >= *s_->deadline) return ErrDeadlineExceeded();
  return {};
}

std::optional<SteadyTime> Context::Deadline() const { return s_->deadline; }

std::optional<SteadyClock::duration> Context::Remaining() const {
  if (!s_->deadline) return std::nullopt;
  auto left = *s_->deadline - Now();
  return left > SteadyClock::duration::zero() ? left : SteadyClock::duration::zero();
}

std::stop_token Context::Token() const { return s_->source.get_token(); }

Context::Registration Context::OnCancel(std::function<void()> fn) const {
  return std::make_unique<std::stop_callback<std::function<void()>>>(Token(), std::move(fn));
}

bool Context::SleepFor(SteadyClock::duration d) const {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lk(m);
  // The predicate never holds, so only the time limit or the context can end the wait.
  Wait(lk, cv, [] { return false; }, Now() + d);
  return !Done();
}

}  // namespace vc::base
