// The content of the app's settings window: one scrolling column of cards on
// the canvas colour (header; identity beside or above start-up; maintenance;
// recent issues while there are any). It reads and changes the app's state
// object only, and starts it when shown.
#pragma once

#include <QWidget>

class QScrollArea;

namespace vc::macos::app {
class CompanionAppModel;
}

namespace vc::macos::settings {

class SettingsAdaptiveLayout;
class SettingsHeaderCard;
class SettingsIdentityCard;
class SettingsIssuesCard;
class SettingsMaintenanceCard;
class SettingsStartupCard;

class SettingsWindowView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kColumnMaximumWidth = 980;

  explicit SettingsWindowView(app::CompanionAppModel& model, QWidget* parent = nullptr);

  // True while the identity and start-up cards stand side by side.
  bool identityRowIsWide() const;
  QWidget* column() const { return m_column; }
  QScrollArea* scrollArea() const { return m_scroll; }

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void sync();
  void applyCanvas();

  app::CompanionAppModel& m_model;
  QScrollArea* m_scroll;
  QWidget* m_page;
  QWidget* m_column;
  SettingsHeaderCard* m_header;
  SettingsIdentityCard* m_identity;
  SettingsStartupCard* m_startup;
  SettingsAdaptiveLayout* m_identityRow;
  SettingsMaintenanceCard* m_maintenance;
  SettingsIssuesCard* m_issues;
};

}  // namespace vc::macos::settings
