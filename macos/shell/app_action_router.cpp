/*
 * Both open requests keep one order: the preparation closure, then activation of the app, then the
 * window itself. A closure is tested at each call, because it may still be empty.
 */
#include "macos/shell/app_action_router.h"

#include "macos/platform/app_shell.h"

namespace vc::macos::shell {

AppActionRouter::AppActionRouter(platform::AppShell& shell, QObject* parent) : QObject(parent), m_shell(shell) {}

void AppActionRouter::openDashboard() {
  if (prepareForForegroundAction) prepareForForegroundAction();
  m_shell.activate();
  if (openDashboardAction) openDashboardAction();
}

void AppActionRouter::openSettings() {
  if (prepareForForegroundAction) prepareForForegroundAction();
  m_shell.activate();
  if (openSettingsAction)
    openSettingsAction();
  else
    Q_EMIT showSettingsWindowRequested();
}

}  // namespace vc::macos::shell
