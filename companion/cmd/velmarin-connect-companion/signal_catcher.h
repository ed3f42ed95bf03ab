// Catches SIGINT and SIGTERM for as long as it lives (the serve wait, the
// pairing wait and the stop after serving); before and after, the system's
// default action applies. The handler only writes one byte to a pipe, so the
// waiting thread sees the signal whichever thread it was delivered to.
#pragma once

#include <chrono>
#include <optional>

namespace vc::cmd {

class SignalCatcher {
 public:
  SignalCatcher();
  ~SignalCatcher();
  SignalCatcher(const SignalCatcher&) = delete;
  SignalCatcher& operator=(const SignalCatcher&) = delete;

  // Waits up to `timeout` (forever when absent) for a signal; true when one
  // came (it is consumed).
  bool Wait(std::optional<std::chrono::milliseconds> timeout);
  // True when the pipe could not be made (signals then keep their default).
  bool Failed() const { return failed_; }

 private:
  bool failed_ = false;
};

}  // namespace vc::cmd
