// The status-bar menu as plain rows built from the state object, so the menu
// and its tests read the same description: text, visibility, enabled and
// checked state and the command each row runs.
#pragma once

#include <QList>
#include <QString>

namespace vc::macos::app {
class CompanionAppModel;
}

namespace vc::macos::shell {

enum class StatusMenuCommand {
  None,
  CheckForUpdates,
  OpenUpdate,
  CopyPairingCode,
  OpenPairingLink,
  OpenDashboard,
  OpenSettings,
  BeginPairing,
  ToggleLaunchAtLogin,
  ToggleKeepRunning,
  OpenBrowserDashboard,
  RevealLogs,
  RevealDataFolder,
  RestartRuntime,
  Quit,
};

struct StatusMenuRow {
  enum class Kind { Text, Action, Toggle, Separator, Submenu };
  Kind kind = Kind::Text;
  QString text;
  bool visible = true;
  bool enabled = true;
  bool checked = false;
  StatusMenuCommand command = StatusMenuCommand::None;
  QList<StatusMenuRow> submenu;

};

bool operator==(const StatusMenuRow& a, const StatusMenuRow& b);
bool sameRows(const QList<StatusMenuRow>& a, const QList<StatusMenuRow>& b);

// Every row of the menu, top to bottom, hidden ones included (visible false).
QList<StatusMenuRow> statusMenuRows(const app::CompanionAppModel& model);

}  // namespace vc::macos::shell
