#include "macos/shell/termination_decision.h"

namespace vc::macos::shell {

TerminationDecision decideTermination(const TerminationInputs& in) {
  if (!in.explicitTerminationRequested && in.menuBarAvailable) {
    // Only a stored false quits; absent or anything else keeps running.
    const bool storedFalse = in.storedKeepRunning.isBool() && !in.storedKeepRunning.toBool();
    if (!storedFalse) return {true, false, TerminationReply::Cancel};
  }
  if (in.isPreparingForTermination) return {false, false, TerminationReply::Now};
  if (!in.hasPreparationHandler) return {false, false, TerminationReply::Now};
  return {false, true, TerminationReply::Later};
}

}  // namespace vc::macos::shell
