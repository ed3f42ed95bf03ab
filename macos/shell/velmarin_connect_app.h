// The application type: the one state object, the action router, the status
// item and the application delegate, the dashboard window and the settings
// window, and the app's menu commands. Lives from start to end of the process.
#pragma once

#include "macos/app/companion_app_services.h"

#include <QImage>
#include <QObject>

#include <functional>
#include <memory>

class QMainWindow;
class QMenu;
class QWidget;

namespace vc::macos::app {
class CompanionAppModel;
}
namespace vc::macos::platform {
class AppShell;
class SingleInstance;
}

namespace vc::macos::shell {

class AppActionRouter;
class AppCommands;
class CompanionApplicationDelegate;
class StatusItemController;

class VelmarinConnectApp : public QObject {
  Q_OBJECT

 public:
  struct Setup {
    app::CompanionAppServices services;
    std::unique_ptr<platform::AppShell> shell;
    // The session's claim, when the app holds one: later launches ask through
    // it for the dashboard.
    std::unique_ptr<platform::SingleInstance> singleInstance;
    QImage logo;
    // Whether a tray host shows the status item; by default the system says.
    std::function<bool()> menuBarAvailable;
    // Ends the event loop; by default the application quits.
    std::function<void()> terminateApplication;
  };
  explicit VelmarinConnectApp(Setup setup, QObject* parent = nullptr);
  ~VelmarinConnectApp() override;

  // Shows the dashboard window, as the app does when it starts.
  void start();

  app::CompanionAppModel& model() { return *m_model; }
  AppActionRouter& router() { return *m_router; }
  CompanionApplicationDelegate& delegate() { return *m_delegate; }
  StatusItemController& statusItem() { return *m_statusItem; }
  AppCommands& commands() { return *m_commands; }
  QMainWindow& dashboardWindow() { return *m_dashboardWindow; }
  // Built on first use: most runs never open it.
  QWidget& settingsWindow();

  void openDashboardWindow();
  void openSettingsWindow();

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void buildDashboardWindow();
  void buildSettingsWindow();
  void placeOnScreen(QWidget& window);
  void rebuildApplicationMenu();
  void addShortcuts(QWidget& window);
  bool settingsWindowVisible() const;
  bool menuBarAvailable() const;
  bool commandsSeeMenuBar() const;

  std::unique_ptr<platform::AppShell> m_shell;
  std::unique_ptr<platform::SingleInstance> m_singleInstance;
  std::function<bool()> m_menuBarAvailable;
  std::unique_ptr<app::CompanionAppModel> m_model;
  std::unique_ptr<AppActionRouter> m_router;
  std::unique_ptr<StatusItemController> m_statusItem;
  std::unique_ptr<CompanionApplicationDelegate> m_delegate;
  std::unique_ptr<AppCommands> m_commands;
  std::unique_ptr<QMainWindow> m_dashboardWindow;
  std::unique_ptr<QWidget> m_settingsWindow;
  QMenu* m_applicationMenu = nullptr;
  bool m_firstFrameShown = false;
};

}  // namespace vc::macos::shell
