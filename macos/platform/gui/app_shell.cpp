/*
 * Carries out the shell's window requests on the application's top-level Qt widgets; activation
 * policy and hiding the app do nothing here.
 */
#include "macos/platform/app_shell.h"

#include <QApplication>
#include <QWidget>

namespace vc::macos::platform {

void QtAppShell::setActivationPolicy(ActivationPolicy) {}

void QtAppShell::hideApp() {}

void QtAppShell::closeTitledWindows() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || !w->isWindow()) continue;
    // Frameless windows, popups and tooltips have no title bar and stay open.
    if (w->windowFlags() & Qt::FramelessWindowHint) continue;
    if (w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip) continue;
    w->close();
  }
}

void QtAppShell::activate() {
  QWidget* window = QApplication::activeWindow();
  if (!window) {
    // With no active window, the last visible plain window in the list is taken, since the loop
    // does not stop early.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->isWindow() && w->windowType() == Qt::Window) window = w;
  }
  if (!window) return;
  window->raise();
  window->activateWindow();
}

void QtAppShell::setReopenHandler(std::function<void()> handler) { m_reopen = std::move(handler); }

}  // namespace vc::macos::platform
