/*
 * Keeps a tray icon and its menu in step with the state object. installIfNeeded() creates both,
 * and until then update() shows nothing; afterwards update() refreshes icon, tooltip and menu.
 * Menu changes pass through rebuildMenu(), which puts them off while the menu is open or a command
 * runs, and then refillMenu(), which replaces the rows only if they differ. A chosen row comes
 * back through perform() to the router or the state object.
 */
#include "macos/shell/status_item_controller.h"

#include "macos/app/companion_app_model.h"
#include "macos/app/status_tint.h"
#include "macos/components/view_support.h"
#include "macos/shell/app_action_router.h"
#include "macos/shell/shell_texts.h"
#include "macos/shell/status_icon.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

namespace vc::macos::shell {

StatusItemController::StatusItemController(QImage logo, std::function<void()> requestTermination, QObject* parent)
    : StatusItemController([logo = std::move(logo)] { return logo; }, std::move(requestTermination), parent) {}

// The source is only stored here; the first update() that draws calls it, and its result is kept.
StatusItemController::StatusItemController(std::function<QImage()> logo, std::function<void()> requestTermination,
                                           QObject* parent)
    : QObject(parent), m_logoSource(std::move(logo)), m_requestTermination(std::move(requestTermination)) {}

// Defined here, where QMenu and QSystemTrayIcon are complete types, because the unique_ptr members
// must be able to delete them.
StatusItemController::~StatusItemController() = default;

// A second call only swaps the model and router and refreshes the menu, so the item is never
// created twice. A new icon stays hidden until update() has given it a picture.
void StatusItemController::installIfNeeded(app::CompanionAppModel& model, AppActionRouter& router) {
  m_model = &model;
  m_router = &router;
  if (m_statusItem) {
    rebuildMenu();
    return;
  }
  m_menu = std::make_unique<QMenu>();
  m_menu->setObjectName(QStringLiteral("statusMenu"));
  // A menu that shows is never rebuilt; a change meanwhile waits until it closes.
  connect(m_menu.get(), &QMenu::aboutToHide, this, [this] {
    if (!m_changedWhileShown) return;
    m_changedWhileShown = false;
    // Deferred, so that the closing of the menu is handled before its rows are replaced.
    scheduleRebuild();
  });
  m_statusItem = std::make_unique<QSystemTrayIcon>();
  m_statusItem->setToolTip(texts::appName());
  m_statusItem->setContextMenu(m_menu.get());
  // A left click shows the same menu, as a menu-bar item does.
  connect(m_statusItem.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger && m_menu && !m_menu->isVisible())
      m_menu->popup(m_statusItem->geometry().bottomLeft());
  });
  rebuildMenu();
}

void StatusItemController::update(app::CompanionAppModel& model) {
  m_model = &model;
  if (!m_statusItem) return;

  StatusIconLook look;
  look.showsUpdateBadge = model.showsMenuBarUpdateIndicator();
  look.badgeColor =
      components::tintColour(model.releaseStatus().updateRequired ? app::StatusTint::Red : app::StatusTint::Blue);
  look.dotColor = components::tintColour(model.menuBarStatusTint());
  // Every refresh announces its state; the picture is drawn again only when it changes.
  if (look != m_iconLook) {
    // The stored look is empty at first and so differs from any look, which makes the first update
    // draw.
    m_iconLook = look;
    if (!m_logo) m_logo = m_logoSource ? m_logoSource() : QImage();
    m_iconImage = drawStatusIcon(*m_logo, look, 2.0);
    QIcon icon;
    // The 18-pixel image serves plain screens and the 36-pixel one doubled screens; Qt picks by
    // pixel ratio.
    icon.addPixmap(QPixmap::fromImage(drawStatusIcon(*m_logo, look, 1.0)));
    icon.addPixmap(QPixmap::fromImage(m_iconImage));
    m_statusItem->setIcon(icon);
  }
  const QString toolTip = texts::statusToolTip(model.quickStatusTitle());
  if (m_statusItem->toolTip() != toolTip) m_statusItem->setToolTip(toolTip);
  // Shown once it has a picture.
  if (!m_statusItem->isVisible()) m_statusItem->show();
  rebuildMenu();
}

void StatusItemController::rebuildMenu() {
  if (!m_statusItem || !m_model || !m_menu) return;
  // A showing menu is never touched, nor one whose action is running.
  if (m_menu->isVisible()) {
    m_changedWhileShown = true;
    return;
  }
  if (m_performing) {
    // Clearing the menu now would delete the QAction whose signal is still being delivered.
    scheduleRebuild();
    return;
  }
  refillMenu();
}

// Requests made before the timer fires share one rebuild.
void StatusItemController::scheduleRebuild() {
  if (m_rebuildPending) return;
  m_rebuildPending = true;
  QTimer::singleShot(0, this, [this] {
    // Reset first, because rebuildMenu() may have to schedule again while a command runs.
    m_rebuildPending = false;
    rebuildMenu();
  });
}

void StatusItemController::refillMenu() {
  // A menu that would come out the same is left as it is.
  QList<StatusMenuRow> rows = statusMenuRows(*m_model);
  // perform() empties m_menuRows to force a refill: the list from statusMenuRows() is never empty,
  // so the two then differ.
  if (sameRows(rows, m_menuRows) && !m_menu->actions().isEmpty()) return;
  m_menuRows = rows;
  m_menu->clear();
  // clear() leaves the submenus alive, as they are children of m_menu; without this each refill
  // would add another.
  for (QMenu* submenu : std::as_const(m_submenus)) submenu->deleteLater();
  m_submenus.clear();
  fillMenu(*m_menu, m_menuRows);
}

void StatusItemController::fillMenu(QMenu& menu, const QList<StatusMenuRow>& rows) {
  for (const StatusMenuRow& row : rows) {
    QAction* action = nullptr;
    switch (row.kind) {
      case StatusMenuRow::Kind::Separator:
        action = menu.addSeparator();
        break;
      case StatusMenuRow::Kind::Submenu: {
        auto* submenu = new QMenu(row.text, m_menu.get());
        m_submenus.append(submenu);
        fillMenu(*submenu, row.submenu);
        action = menu.addMenu(submenu);
        break;
      }
      default:
        action = menu.addAction(row.text);
        break;
    }
    action->setVisible(row.visible);
    action->setEnabled(row.enabled);
    if (row.kind == StatusMenuRow::Kind::Toggle) {
      action->setCheckable(true);
      action->setChecked(row.checked);
    }
    if (row.command != StatusMenuCommand::None) {
      // Copied, because the row lives in m_menuRows, which is emptied while the action still
      // exists.
      const StatusMenuCommand command = row.command;
      connect(action, &QAction::triggered, this, [this, command] { perform(command); });
    }
  }
}

void StatusItemController::perform(StatusMenuCommand command) {
  // A state change announced during the command can reach rebuildMenu() through update(); the flag
  // makes it wait.
  m_performing = true;
  performCommand(command);
  m_performing = false;
  // A chosen toggle has flipped its own mark: the menu is built again from the state.
  m_menuRows.clear();
  scheduleRebuild();
}

void StatusItemController::performCommand(StatusMenuCommand command) {
  using C = StatusMenuCommand;
  if (command == C::Quit) {
    // Handled before the model is looked at, so quitting works even when the state object is gone.
    // The router's closure comes first; the plain request serves when the router or its closure is
    // missing.
    if (m_router && m_router->quitCompletelyAction)
      m_router->quitCompletelyAction();
    else if (m_requestTermination)
      m_requestTermination();
    return;
  }
  if (command == C::OpenDashboard || command == C::OpenSettings) {
    QPointer<AppActionRouter> router = m_router;
    if (!router) return;
    if (command == C::OpenDashboard)
      router->openDashboard();
    else
      router->openSettings();
    return;
  }
  QPointer<app::CompanionAppModel> model = m_model;
  if (!model) return;
  // Tasks run on by themselves; the menu closes without waiting.
  switch (command) {
    case C::CheckForUpdates:
      model->checkForUpdates();
      break;
    case C::OpenUpdate:
      model->openUpdateAction();
      break;
    case C::CopyPairingCode:
      model->copyPairingCode();
      break;
    case C::OpenPairingLink:
      model->openPairingLink();
      break;
    case C::BeginPairing:
      model->beginPairing();
      break;
    case C::ToggleLaunchAtLogin:
      // The new value is the opposite of the model's, not of the row's mark, which Qt has already
      // flipped.
      model->setLaunchAtLogin(!model->launchAtLoginEnabled());
      break;
    case C::ToggleKeepRunning:
      model->setKeepRunningInMenuBarWhenQuitting(!model->keepRunningInMenuBarWhenQuitting());
      break;
    case C::OpenBrowserDashboard:
      model->openBrowserDashboard();
      break;
    case C::RevealLogs:
      model->revealLogs();
      break;
    case C::RevealDataFolder:
      model->revealDataDirectory();
      break;
    case C::RestartRuntime:
      model->restartCompanion();
      break;
    default:
      break;
  }
}

}  // namespace vc::macos::shell
