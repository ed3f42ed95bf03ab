// "Startup & Presence": start at login and keeping the app in the menu bar on
// quit, each a toggle showing the model's value, with two pills summing up.
#pragma once

#include "macos/settings/settings_components.h"

namespace vc::macos::app {
class CompanionAppModel;
}
namespace vc::macos::components {
class CompanionStatusPill;
}

namespace vc::macos::settings {

class SettingsStartupCard : public SettingsSectionCard {
  Q_OBJECT

 public:
  explicit SettingsStartupCard(app::CompanionAppModel& model, QWidget* parent = nullptr);
  void sync();

 private:
  app::CompanionAppModel& m_model;
  SettingsToggleCard* m_loginToggle;
  SettingsToggleCard* m_keepRunningToggle;
  components::CompanionStatusPill* m_loginPill;
  components::CompanionStatusPill* m_keepRunningPill;
};

}  // namespace vc::macos::settings
