// The pairing buttons' actions, shared by the pairing step, the pairing popup
// and the dashboard's pairing card: each starts one model action and returns
// at once; a second press starts a second run. The model's action wrapper
// shows failures in the banner.
#pragma once

namespace vc::macos::app {
class CompanionAppModel;
}

namespace vc::macos::onboarding {

void runStartPairing(app::CompanionAppModel& model);
void runCancelPairing(app::CompanionAppModel& model);
void runUnpair(app::CompanionAppModel& model);

}  // namespace vc::macos::onboarding
