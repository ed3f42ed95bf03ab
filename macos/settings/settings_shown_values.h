// Values the settings cards derive from the state object for display.
#pragma once

#include <QString>

namespace vc::macos::app {
class CompanionAppModel;
}

namespace vc::macos::settings {

// The running companion's own version when a snapshot is held (also when
// empty), else the app's version.
QString shownVersion(const app::CompanionAppModel& model);
// True while a release is waiting: the update buttons exist only then.
bool offersUpdate(const app::CompanionAppModel& model);
// The update buttons are disabled while an update is checked, downloaded or installed.
bool updateButtonEnabled(const app::CompanionAppModel& model);

}  // namespace vc::macos::settings
