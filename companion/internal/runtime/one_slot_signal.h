// A queue that holds at most one wake-up signal.
//
// Send never blocks: when the slot is already taken the new signal is absorbed
// by the one waiting there. The runtime has two of them: one wakes the backend
// supervisor out of its wait, the other asks a live presence session to
// announce the configuration again. A signal that nobody took stays in the
// slot and is taken by the next waiter.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "companion/internal/base/context.h"

namespace vc::runtime {

class OneSlotSignal {
 public:
  // Puts one signal into the slot (or leaves the one already there) and wakes
  // every waiter, then calls the waker when one is set.
  void Send();

  // Takes the signal when there is one.
  bool TryTake();

  // True when a signal is waiting (it is not taken).
  bool Pending() const;

  // Waits for the first of: a signal (taken; true), `d` passing on the
  // context's clock (true), ctx ending (false).
  bool WaitTake(const base::Context& ctx, std::chrono::steady_clock::duration d);

  // A function called after every Send, for a consumer that waits on its own
  // condition (the presence loop). It must not block or call back into this
  // signal. An empty function removes it; SetWaker returns only after a
  // running call of the old waker has ended.
  void SetWaker(std::function<void()> waker);

 private:
  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  bool full_ = false;
  std::mutex waker_mu_;
  std::function<void()> waker_;
};

}  // namespace vc::runtime
