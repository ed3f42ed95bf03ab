// The content of the app's settings window. It reads and changes the app's state
// object only, and starts it the first time it is shown.
#pragma once

#include <QWidget>

namespace vc::macos::app {
class CompanionAppModel;
}

namespace vc::macos::windows {

class SettingsWindowView : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsWindowView(app::CompanionAppModel& model, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  app::CompanionAppModel& m_model;
};

}  // namespace vc::macos::windows
