// An invisible view in the main window's content. Each time it is shown it
// wires the action router, the application delegate, the state object and
// the status item to each other, so the status item appears once the main
// window has been shown.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace vc::macos::app {
class CompanionAppModel;
}
namespace vc::macos::platform {
class AppShell;
}

namespace vc::macos::shell {

class AppActionRouter;
class CompanionApplicationDelegate;
class StatusItemController;

struct StatusItemBridgeParts {
  app::CompanionAppModel& model;
  AppActionRouter& actionRouter;
  StatusItemController& statusItemController;
  CompanionApplicationDelegate& applicationDelegate;
  platform::AppShell& shell;
  // The application's window actions.
  std::function<void()> openDashboardWindow;
  std::function<void()> openSettingsWindow;
};

// Fills the router's five closures, the delegate's preparation handler and
// the state object's status hook, then installs and updates the status item.
// Each call replaces what the previous one set.
void configureBridge(const StatusItemBridgeParts& parts);

class StatusItemBridgeView : public QWidget {
  Q_OBJECT

 public:
  StatusItemBridgeView(StatusItemBridgeParts parts, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  StatusItemBridgeParts m_parts;
};

}  // namespace vc::macos::shell
