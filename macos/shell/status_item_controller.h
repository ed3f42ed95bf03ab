// The status-bar item: a tray icon whose picture shows the companion's health
// and a pending update, a tooltip with the short status, and a menu rebuilt
// from the state object on every update. Menu actions go to the state object
// or the action router, both held weakly. Main thread only.
#pragma once

#include "macos/shell/status_icon.h"
#include "macos/shell/status_menu.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QSystemTrayIcon;

namespace vc::macos::app {
class CompanionAppModel;
}

namespace vc::macos::shell {

class AppActionRouter;

class StatusItemController : public QObject {
  Q_OBJECT

 public:
  // `logo` is the status-bar logo (null: dot and badge only);
  // `requestTermination` is how the app is asked to quit when no router
  // closure does it.
  StatusItemController(QImage logo, std::function<void()> requestTermination, QObject* parent = nullptr);
  // The same with a logo drawn when the item is first drawn, not before.
  StatusItemController(std::function<QImage()> logo, std::function<void()> requestTermination,
                       QObject* parent = nullptr);
  ~StatusItemController() override;

  void installIfNeeded(app::CompanionAppModel& model, AppActionRouter& router);
  void update(app::CompanionAppModel& model);

  // For the app's screenshots and the tests: the item (absent before install)
  // and its menu. The menu object stays the same for the whole run.
  QSystemTrayIcon* statusItem() const { return m_statusItem.get(); }
  QMenu* menu() const { return m_menu.get(); }
  // The icon as last drawn, at 2 pixels per point.
  const QImage& iconImage() const { return m_iconImage; }

  // Runs a menu command as the menu would.
  void perform(StatusMenuCommand command);

 private:
  void performCommand(StatusMenuCommand command);
  void rebuildMenu();
  void scheduleRebuild();
  void refillMenu();
  void fillMenu(QMenu& menu, const QList<StatusMenuRow>& rows);

  std::function<QImage()> m_logoSource;
  std::optional<QImage> m_logo;
  std::function<void()> m_requestTermination;
  std::unique_ptr<QSystemTrayIcon> m_statusItem;
  std::unique_ptr<QMenu> m_menu;
  QPointer<app::CompanionAppModel> m_model;
  QPointer<AppActionRouter> m_router;
  QImage m_iconImage;
  std::optional<StatusIconLook> m_iconLook;
  QList<StatusMenuRow> m_menuRows;
  QList<QMenu*> m_submenus;
  bool m_rebuildPending = false;
  bool m_performing = false;
  bool m_changedWhileShown = false;
};

}  // namespace vc::macos::shell
