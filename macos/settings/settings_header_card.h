// The settings window's header: the app icon, title and tagline, the health
// and version pills, "Open Dashboard" and, while a release waits, the update button.
#pragma once

#include "macos/settings/settings_components.h"

namespace vc::macos::app {
class CompanionAppModel;
}
namespace vc::macos::components {
class CompanionStatusPill;
}

namespace vc::macos::settings {

class SettingsAdaptiveLayout;

class SettingsHeaderCard : public SettingsSectionCard {
  Q_OBJECT

 public:
  explicit SettingsHeaderCard(app::CompanionAppModel& model, QWidget* parent = nullptr);
  void sync();
  bool isWide() const;

 private:
  app::CompanionAppModel& m_model;
  SettingsAdaptiveLayout* m_arrangement;
  components::CompanionStatusPill* m_healthPill;
  components::CompanionStatusPill* m_versionPill;
  QPushButton* m_updateButton;
};

}  // namespace vc::macos::settings
