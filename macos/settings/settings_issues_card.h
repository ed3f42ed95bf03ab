// "Recent Issues": the first four diagnostic events the app last fetched, in
// the order the model holds them. The window shows the card only while there
// is at least one event.
#pragma once

#include "macos/settings/settings_components.h"

namespace vc::macos::app {
class CompanionAppModel;
}

namespace vc::macos::settings {

class SettingsIssuesCard : public SettingsSectionCard {
  Q_OBJECT

 public:
  static constexpr int kShownEvents = 4;
  explicit SettingsIssuesCard(app::CompanionAppModel& model, QWidget* parent = nullptr);
  void sync();

 private:
  app::CompanionAppModel& m_model;
  SettingsGroupedBox* m_list;
};

}  // namespace vc::macos::settings
