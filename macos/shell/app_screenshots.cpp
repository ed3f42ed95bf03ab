/*
 * Opens the windows, grabs them and saves the pictures one after another, with a single success
 * flag carried through to the result.
 */
#include "macos/shell/app_screenshots.h"

#include "macos/shell/status_item_controller.h"
#include "macos/shell/velmarin_connect_app.h"

#include <QDir>
#include <QMainWindow>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace vc::macos::shell {

bool writeScreenshots(VelmarinConnectApp& app, const QString& folder) {
  QDir().mkpath(folder);
  bool ok = true;
  // The save stands left of the &&, so it is still tried after an earlier one failed.
  auto save = [&](const QPixmap& pixmap, const QString& name) { ok = pixmap.save(folder + u'/' + name) && ok; };
  app.openDashboardWindow();
  save(app.dashboardWindow().grab(), QStringLiteral("dashboard.png"));
  app.openSettingsWindow();
  save(app.settingsWindow().grab(), QStringLiteral("settings.png"));
  ok = app.statusItem().iconImage().save(folder + QStringLiteral("/status-icon.png")) && ok;
  if (QMenu* menu = app.statusItem().menu()) {
    QSystemTrayIcon* item = app.statusItem().statusItem();
    // Without an item, or with a geometry that is not valid, the menu opens at the fixed point 40,
    // 40.
    const QRect icon = item ? item->geometry() : QRect();
    menu->popup(icon.isValid() ? icon.bottomLeft() : QPoint(40, 40));
    save(menu->grab(), QStringLiteral("status-menu.png"));
  }
  return ok;
}

}  // namespace vc::macos::shell
