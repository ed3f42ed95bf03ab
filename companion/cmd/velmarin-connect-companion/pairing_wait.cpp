/*
 * Runs one loop with two deadlines, one for the spinner and one for the poll, and uses the signal
 * wait as its timer by sleeping until the nearer of them. It ends on a signal, on a paired or
 * unpaired state, or on a failed call; other states keep it waiting.
 */
#include "companion/cmd/velmarin-connect-companion/pairing_wait.h"

#include "companion/cmd/velmarin-connect-companion/screens.h"

namespace vc::cmd {
namespace {

constexpr const char* kFrames[] = {"-", "\\", "|", "/"};

}  // namespace

base::Error RunPairingWait(const Out& out, std::string_view command, std::string_view admin_display,
                           const PollPairingFunc& poll, const SignalWaitFunc& wait_signal, PairingWaitTiming timing,
                           const CancelPairingFunc& cancel) {
  using Clock = base::SteadyClock;
  const base::Clock& clock = *timing.clock;
  const Palette p(out.color);
  // Shared by the poll and by a cancellation that finds the approval already in place.
  auto paired = [&] {
    out.Write(p.Ok("Pairing successful.") + "\n");
    out.Write(p.Dim("Open Velmarin Connect in the Android app and your companion should already be available.") +
              "\n");
    PrintClientImportGuide(out, command, admin_display);
  };
  out.Write("\n" + p.Dim("Waiting for confirmation from the Velmarin app...") + "\n");
  std::fflush(out.file);

  const auto start = clock.Now();
  auto next_spin = start + timing.spinner;
  auto next_poll = start + timing.poll;
  size_t frame = 0;
  // A tick that fell due while a slow poll ran waits, at most one per ticker.
  auto advance = [&clock](Clock::time_point& next, std::chrono::milliseconds every) {
    // Steps from the old deadline and not from now, so small delays do not add up. With a spinner
    // due at 100 ms and a poll that ends at 2500 ms, the next tick is moved from 200 to 2500.
    next += every;
    const auto now = clock.Now();
    if (next < now) next = now;
  };
  while (true) {
    const auto due = std::min(next_spin, next_poll);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - clock.Now());
    // An overdue deadline gives a wait of zero, yet the signal is still checked on every round.
    if (wait_signal(left.count() > 0 ? left : std::chrono::milliseconds(0))) {
      ClearSpinnerLine(out);
      if (cancel) {
        auto state = cancel();
        if (!state.ok()) {
          std::fflush(out.file);
          return base::Error::Wrap("cancel pairing", state.error());
        }
        if (state->status == config::kPairingPaired) {
          paired();
          return {};
        }
      }
      out.Write(p.Warn("Pairing canceled.") + "\n");
      return {};
    }
    const auto now = clock.Now();
    if (now >= next_poll) {
      // Advanced before the call, so the time the poll takes counts towards the interval.
      advance(next_poll, timing.poll);
      auto state = poll();
      if (!state.ok()) {
        ClearSpinnerLine(out);
        std::fflush(out.file);
        return base::Error::Wrap("polling pairing", state.error());
      }
      if (state->status == config::kPairingPaired) {
        ClearSpinnerLine(out);
        paired();
        return {};
      }
      if (state->status == config::kPairingUnpaired) {
        ClearSpinnerLine(out);
        out.Write(p.Warn("Pairing session expired or was reset.") + "\n");
        return {};
      }
    } else if (now >= next_spin) {
      // When both are due the poll goes first and the spinner is drawn on the next round.
      advance(next_spin, timing.spinner);
      out.Write("\r" + p.Magenta(std::string("[") + kFrames[frame % 4] + "]") + " Waiting for app...");
      // The frame has no line feed, so a line-buffered output would hold it back without this
      // flush.
      std::fflush(out.file);
      ++frame;
    }
  }
}

}  // namespace vc::cmd
