// "Maintenance": the update state with the update action and the downloads
// page beside three recovery rows (reveal the log file, reveal the data
// folder, restart the companion).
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

class SettingsMaintenanceCard : public SettingsSectionCard {
  Q_OBJECT

 public:
  explicit SettingsMaintenanceCard(app::CompanionAppModel& model, QWidget* parent = nullptr);
  void sync();
  bool isWide() const;

 private:
  QWidget* makeUpdatePanel();
  QWidget* makeUtilityPanel();

  app::CompanionAppModel& m_model;
  SettingsAdaptiveLayout* m_arrangement = nullptr;
  SettingsValueRow* m_updatesRow = nullptr;
  components::CompanionStatusPill* m_summaryPill = nullptr;
  components::CompanionStatusPill* m_installedPill = nullptr;
  QPushButton* m_updateButton = nullptr;
};

}  // namespace vc::macos::settings
