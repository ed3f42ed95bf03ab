// The app's menu commands: the "Companion" menu and the quit items that
// follow "Keep Running in Menu Bar". Plain QActions with their shortcuts, so
// both windows carry them and the dashboard window's menu bar shows them.
#pragma once

#include <QList>
#include <QObject>

#include <functional>

class QAction;
class QMenu;

namespace vc::macos::app {
class CompanionAppModel;
}

namespace vc::macos::shell {

class AppActionRouter;

struct AppCommandRoads {
  std::function<void()> openDashboardWindow;
  std::function<void()> openSettingsWindow;
  // Asks the application to terminate (the delegate decides).
  std::function<void()> requestTermination;
  // Whether a tray host shows the status item; without one keep-running counts as off.
  std::function<bool()> menuBarAvailable;
};

class AppCommands : public QObject {
  Q_OBJECT

 public:
  AppCommands(app::CompanionAppModel& model, AppActionRouter& router, AppCommandRoads roads, QObject* parent = nullptr);

  // "Open Dashboard", "Open Browser Dashboard", separator, "Reveal Logs",
  // "Reveal Data Folder", separator, "Restart Runtime"; never disabled.
  const QList<QAction*>& companionMenuActions() const { return m_companionActions; }
  // "Settings…" and the current quit items.
  const QList<QAction*>& applicationMenuActions() const { return m_applicationActions; }
  // Every action with a shortcut, for windows without the menu bar.
  QList<QAction*> shortcutActions() const;

  // Keep-running as the quit items use it: the preference, and a menu bar to stay in.
  bool keepsRunningInMenuBar() const;

 public Q_SLOTS:
  // Rebuilt whenever the preference changes, so Ctrl+Q always matches it.
  void rebuildTerminationCommands();

 Q_SIGNALS:
  void applicationMenuChanged();

 private:
  QAction* makeAction(const QString& text, std::function<void()> run);

  app::CompanionAppModel& m_model;
  AppActionRouter& m_router;
  AppCommandRoads m_roads;
  QList<QAction*> m_companionActions;
  QAction* m_settingsAction = nullptr;
  QList<QAction*> m_terminationActions;
  QList<QAction*> m_applicationActions;
};

// Fills a menu with actions, separators included.
void addActions(QMenu& menu, const QList<QAction*>& actions);

}  // namespace vc::macos::shell
