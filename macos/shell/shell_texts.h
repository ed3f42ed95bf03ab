// Every fixed text of the status-bar item, its menu, the app's menu commands
// and its windows, in one place; the menu and windows hold no wording of their own.
#pragma once

#include <QString>

namespace vc::macos::shell::texts {

QString appName();  // "Velmarin Connect"
QString statusToolTip(const QString& quickStatusTitle);
QString checkForUpdates();
QString pairingCode(const QString& code);
QString copyPairingCode();
QString openPairingLink();
QString openCompanion();
QString openSettings();
QString startPairing();
QString startAtLogin();
QString keepRunningInMenuBar();
QString advanced();
QString quitCompletely();
QString quitApp();
QString openBrowserDashboard();
QString revealLogs();
QString revealDataFolder();
QString restartRuntime();

// The app's own menu bar.
QString companionMenu();
QString openDashboard();
QString closeToMenuBar();
QString settingsWindowTitle();
QString settingsMenuItem();

}  // namespace vc::macos::shell::texts
