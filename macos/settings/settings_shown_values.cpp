/*
 * Derives display values from the model on each call and stores nothing, so callers must ask again
 * after a change.
 */
#include "macos/settings/settings_shown_values.h"

#include "macos/app/companion_app_model.h"

namespace vc::macos::settings {

QString shownVersion(const app::CompanionAppModel& model) {
  const auto& runtime = model.runtime();
  return runtime ? runtime->identity.agentVersion : model.companionVersion();
}

// A required update counts even when updateAvailable is false.
bool offersUpdate(const app::CompanionAppModel& model) {
  return model.releaseStatus().updateAvailable || model.releaseStatus().updateRequired;
}

bool updateButtonEnabled(const app::CompanionAppModel& model) { return !model.updateInstallState().isBusy(); }

}  // namespace vc::macos::settings
