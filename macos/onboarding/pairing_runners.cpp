/*
 * Each function asks the model for an action and hands the result straight to runAndForget(), so
 * the caller gets nothing back to wait for.
 */
#include "macos/onboarding/pairing_runners.h"

#include "macos/app/companion_app_model.h"
#include "macos/components/view_support.h"

namespace vc::macos::onboarding {

using components::runAndForget;

void runStartPairing(app::CompanionAppModel& model) { runAndForget(model.beginPairing()); }
void runCancelPairing(app::CompanionAppModel& model) { runAndForget(model.cancelPairing()); }
void runUnpair(app::CompanionAppModel& model) { runAndForget(model.resetPairing()); }

}  // namespace vc::macos::onboarding
