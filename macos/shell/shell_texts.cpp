/*
 * Builds each text when it is asked for: the file-local tr() looks up the translation and then
 * fits it to the desktop in use. No text is kept between calls, so a translator installed later
 * takes effect at the next fetch.
 */
#include "macos/shell/shell_texts.h"

#include "macos/platform/desktop_words.h"

#include <QCoreApplication>

namespace vc::macos::shell::texts {
namespace {
// Every text says what is true on the desktop in use.
QString tr(const char* text) {
  // The lookup comes first because its key is the English source text; editing a literal below
  // also changes the key its translation is found by.
  return platform::onDesktop(QCoreApplication::translate("VelmarinConnectShell", text));
}
}  // namespace

QString appName() { return tr("Velmarin Connect"); }
QString statusToolTip(const QString& quickStatusTitle) {
  return appName() + QStringLiteral(" \u2014 ") + quickStatusTitle;
}
QString checkForUpdates() { return tr("Check for Updates\u2026"); }
// The code is joined on after the lookup, so its characters are never translated or reworded.
QString pairingCode(const QString& code) { return tr("Pairing code: ") + code; }
QString copyPairingCode() { return tr("Copy Pairing Code"); }
QString openPairingLink() { return tr("Open Pairing Link"); }
QString openCompanion() { return tr("Open Companion"); }
QString openSettings() { return tr("Open Settings\u2026"); }
QString startPairing() { return tr("Start Pairing"); }
QString startAtLogin() { return tr("Start at Login"); }
QString keepRunningInMenuBar() { return tr("Keep Running in Menu Bar"); }
QString advanced() { return tr("Advanced"); }
QString quitCompletely() { return tr("Quit Completely"); }
QString quitApp() { return tr("Quit Velmarin Connect"); }
QString openBrowserDashboard() { return tr("Open Browser Dashboard"); }
QString revealLogs() { return tr("Reveal Logs"); }
QString revealDataFolder() { return tr("Reveal Data Folder"); }
QString restartRuntime() { return tr("Restart Runtime"); }

QString companionMenu() { return tr("Companion"); }
QString openDashboard() { return tr("Open Dashboard"); }
QString closeToMenuBar() { return tr("Close to Menu Bar"); }
QString settingsWindowTitle() { return appName() + tr(" Settings"); }

QString settingsMenuItem() { return tr("Settings\u2026"); }

}  // namespace vc::macos::shell::texts
