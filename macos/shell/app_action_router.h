// The five roads by which the status-bar menu and the quit commands open the
// windows, close the app to the menu bar and quit it completely. The bridge
// fills them when the main window first shows; until then each is absent.
#pragma once

#include <QObject>

#include <functional>

namespace vc::macos::platform {
class AppShell;
}

namespace vc::macos::shell {

class AppActionRouter : public QObject {
  Q_OBJECT

 public:
  explicit AppActionRouter(platform::AppShell& shell, QObject* parent = nullptr);

  std::function<void()> prepareForForegroundAction;
  std::function<void()> openDashboardAction;
  std::function<void()> openSettingsAction;
  std::function<void()> closeToMenuBarAction;
  std::function<void()> quitCompletelyAction;

  void openDashboard();
  // Without its closure the request goes to whoever shows the settings window.
  void openSettings();

 Q_SIGNALS:
  void showSettingsWindowRequested();

 private:
  platform::AppShell& m_shell;
};

}  // namespace vc::macos::shell
