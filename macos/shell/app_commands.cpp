/*
 * Builds the menu actions once in the constructor, except the quit items, which are made anew
 * whenever the keep-running preference changes. Triggering an action runs the closure it captured,
 * which leads to the model, a supplied road or the router. After each rebuild the application list
 * is put together again and a signal announces it, since the previous quit actions are about to be
 * deleted.
 */
#include "macos/shell/app_commands.h"

#include "macos/app/companion_app_model.h"
#include "macos/shell/app_action_router.h"
#include "macos/shell/shell_texts.h"

#include <QAction>
#include <QMenu>

namespace vc::macos::shell {

AppCommands::AppCommands(app::CompanionAppModel& model, AppActionRouter& router, AppCommandRoads roads, QObject* parent)
    : QObject(parent), m_model(model), m_router(router), m_roads(std::move(roads)) {
  auto separator = [this] {
    auto* action = new QAction(this);
    action->setSeparator(true);
    return action;
  };
  // Read from the member, because the parameter was already moved from in the initializer list.
  QAction* openDashboard = makeAction(texts::openDashboard(), m_roads.openDashboardWindow);
  openDashboard->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_1));
  m_companionActions = {
      openDashboard,
      makeAction(texts::openBrowserDashboard(), [this] { m_model.openBrowserDashboard(); }),
      separator(),
      makeAction(texts::revealLogs(), [this] { m_model.revealLogs(); }),
      makeAction(texts::revealDataFolder(), [this] { m_model.revealDataDirectory(); }),
      separator(),
      // The action wrapper does not refuse while busy: a second restart runs.
      makeAction(texts::restartRuntime(), [this] { m_model.restartCompanion(); }),
  };
  m_settingsAction = makeAction(texts::settingsMenuItem(), m_roads.openSettingsWindow);
  m_settingsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  connect(&m_model, &app::CompanionAppModel::keepRunningInMenuBarWhenQuittingChanged, this,
          &AppCommands::rebuildTerminationCommands);
  // The signal reports changes only, so the first quit items are built by a direct call. It must
  // come after m_settingsAction is set, which goes into the list.
  rebuildTerminationCommands();
}

QAction* AppCommands::makeAction(const QString& text, std::function<void()> run) {
  auto* action = new QAction(text, this);
  // An empty closure leaves the action enabled but without effect.
  connect(action, &QAction::triggered, this, [run = std::move(run)] {
    if (run) run();
  });
  return action;
}

bool AppCommands::keepsRunningInMenuBar() const {
  // With no function supplied, a menu bar is taken to be present. The answer is read only when
  // asked, so a tray host that comes or goes changes the quit items at the next rebuild, not
  // before.
  const bool menuBar = !m_roads.menuBarAvailable || m_roads.menuBarAvailable();
  return menuBar && m_model.keepRunningInMenuBarWhenQuitting();
}

void AppCommands::rebuildTerminationCommands() {
  // Deleted later, not at once, so that an action whose own trigger led here outlives the delivery
  // of its signal.
  for (QAction* action : std::as_const(m_terminationActions)) action->deleteLater();
  m_terminationActions.clear();

  // The router's closure is looked up when the item is triggered, so one filled in after this
  // rebuild is still used.
  auto quitCompletely = [this] {
    if (m_router.quitCompletelyAction)
      m_router.quitCompletelyAction();
    else if (m_roads.requestTermination)
      m_roads.requestTermination();
  };
  if (keepsRunningInMenuBar()) {
    QAction* close = makeAction(texts::closeToMenuBar(), [this] {
      if (m_router.closeToMenuBarAction) m_router.closeToMenuBarAction();
    });
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    QAction* quit = makeAction(texts::quitApp(), quitCompletely);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Q));
    m_terminationActions = {close, quit};
  } else {
    QAction* quit = makeAction(texts::quitApp(), quitCompletely);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_terminationActions = {quit};
  }
  auto* separator = new QAction(this);
  separator->setSeparator(true);
  m_applicationActions = {m_settingsAction, separator};
  m_applicationActions.append(m_terminationActions);
  Q_EMIT applicationMenuChanged();
}

QList<QAction*> AppCommands::shortcutActions() const {
  QList<QAction*> actions;
  // Separators have no shortcut and drop out. With keep-running on, four actions remain:
  // dashboard, settings, close and quit; with it off, three.
  for (QAction* action : m_companionActions + m_applicationActions)
    if (!action->shortcut().isEmpty()) actions.append(action);
  return actions;
}

void addActions(QMenu& menu, const QList<QAction*>& actions) {
  for (QAction* action : actions) menu.addAction(action);
}

}  // namespace vc::macos::shell
