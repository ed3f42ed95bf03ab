// "Companion Identity": the name field bound to the model's draft with "Save
// Name", the browser dashboard row, a live preview of the name, and tiles for
// version, build, pairing state and client count.
#pragma once

#include "macos/settings/settings_components.h"

class QLineEdit;

namespace vc::macos::app {
class CompanionAppModel;
}

namespace vc::macos::settings {

class SettingsAdaptiveLayout;

class SettingsIdentityCard : public SettingsSectionCard {
  Q_OBJECT

 public:
  explicit SettingsIdentityCard(app::CompanionAppModel& model, QWidget* parent = nullptr);
  void sync();
  bool isWide() const;

 private:
  QWidget* makeEditor();
  QWidget* makePreview();
  QWidget* makeTiles();

  app::CompanionAppModel& m_model;
  SettingsAdaptiveLayout* m_arrangement = nullptr;
  QLineEdit* m_nameField = nullptr;
  QPushButton* m_saveButton = nullptr;
  components::CompanionText* m_previewName = nullptr;
  SettingsMetricTile* m_versionTile = nullptr;
  SettingsMetricTile* m_buildTile = nullptr;
  SettingsMetricTile* m_pairingTile = nullptr;
  SettingsMetricTile* m_clientsTile = nullptr;
};

}  // namespace vc::macos::settings
