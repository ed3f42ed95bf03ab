// The interactive wait of `pair`: a spinner while the pairing code waits for
// approval in the phone app, a poll of the pairing every two seconds, and
// SIGINT/SIGTERM to give up.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "companion/cmd/velmarin-connect-companion/terminal.h"
#include "companion/internal/base/clock.h"
#include "companion/internal/base/error.h"
#include "companion/internal/config/config.h"

namespace vc::cmd {

struct PairingWaitTiming {
  std::chrono::milliseconds spinner{100};
  std::chrono::milliseconds poll{2000};
  // Both are measured on this clock.
  const base::Clock* clock = &base::RealClock();
};

using PollPairingFunc = std::function<base::Result<config::PairingState>()>;
// Waits up to the given time for a signal; true when one came.
using SignalWaitFunc = std::function<bool(std::chrono::milliseconds)>;
// Withdraws the pending pairing after a signal and returns the stored state
// (still "paired" when the approval won the race).
using CancelPairingFunc = std::function<base::Result<config::PairingState>()>;

// Ends with success on "paired", "unpaired" or a signal, and with
// "polling pairing: %w" when a poll fails. After a signal the pairing is
// withdrawn through `cancel` before "Pairing canceled." is printed, so the
// code stops working; a failed withdrawal ends with "cancel pairing: %w".
base::Error RunPairingWait(const Out& out, std::string_view command, std::string_view admin_display,
                           const PollPairingFunc& poll, const SignalWaitFunc& wait_signal,
                           PairingWaitTiming timing = {}, const CancelPairingFunc& cancel = nullptr);

}  // namespace vc::cmd
