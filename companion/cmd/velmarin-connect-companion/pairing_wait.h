// The interactive wait of `pair`: a spinner while the pairing code waits for
// approval in the phone app, a poll of the pairing every two seconds, and
// SIGINT/SIGTERM to give up.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "companion/cmd/velmarin-connect-companion/terminal.h"
#include "companion/internal/base/error.h"
#include "companion/internal/config/config.h"

namespace vc::cmd {

struct PairingWaitTiming {
  std::chrono::milliseconds spinner{100};
  std::chrono::milliseconds poll{2000};
};

using PollPairingFunc = std::function<base::Result<config::PairingState>()>;
// Waits up to the given time for a signal; true when one came.
using SignalWaitFunc = std::function<bool(std::chrono::milliseconds)>;

// Ends with success on "paired", "unpaired" or a signal, and with
// "polling pairing: %w" when a poll fails.
base::Error RunPairingWait(const Out& out, std::string_view command, std::string_view admin_display,
                           const PollPairingFunc& poll, const SignalWaitFunc& wait_signal,
                           PairingWaitTiming timing = {});

}  // namespace vc::cmd
