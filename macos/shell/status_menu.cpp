/*
 * Turns the state object into a list of rows without touching any widget. A hidden row stays in
 * the list with its flag off, so order and length do not depend on the state. The comparison
 * functions look into submenus too, which lets the menu's owner skip a refill when nothing has
 * changed.
 */
#include "macos/shell/status_menu.h"

#include "macos/app/companion_app_model.h"
#include "macos/shell/shell_texts.h"

#include <algorithm>

namespace vc::macos::shell {
namespace {

using Kind = StatusMenuRow::Kind;
using Command = StatusMenuCommand;

// The values are positional and must follow the field order: visible, enabled, checked. A text row
// is disabled, so it can be read but not chosen.
StatusMenuRow text(QString value, bool visible = true) {
  return {Kind::Text, std::move(value), visible, false, false, Command::None, {}};
}
StatusMenuRow action(QString value, Command command, bool visible = true, bool enabled = true) {
  return {Kind::Action, std::move(value), visible, enabled, false, command, {}};
}
StatusMenuRow toggle(QString value, Command command, bool checked) {
  return {Kind::Toggle, std::move(value), true, true, checked, command, {}};
}
StatusMenuRow separator(bool visible = true) { return {Kind::Separator, {}, visible, true, false, Command::None, {}}; }

}  // namespace

bool operator==(const StatusMenuRow& a, const StatusMenuRow& b) {
  return a.kind == b.kind && a.text == b.text && a.visible == b.visible && a.enabled == b.enabled &&
         a.checked == b.checked && a.command == b.command && sameRows(a.submenu, b.submenu);
}

bool sameRows(const QList<StatusMenuRow>& a, const QList<StatusMenuRow>& b) {
  // Passing both ends makes lists of different length unequal. The recursion through submenus
  // stops at empty lists.
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

QList<StatusMenuRow> statusMenuRows(const app::CompanionAppModel& model) {
  const auto& release = model.releaseStatus();
  const auto& install = model.updateInstallState();
  const bool updateDue = release.updateAvailable || release.updateRequired;
  // A failed install counts as idle so the update can be tried again: with an update due, its row
  // is then visible and enabled. In any other install state the row stays visible but disabled.
  const bool installIdle =
      install.kind() == app::UpdateInstallState::Kind::Idle || install.kind() == app::UpdateInstallState::Kind::Failed;

  std::optional<QString> code;
  // The runtime is checked before it is dereferenced. Without a code the separator, the code text
  // and both pairing actions are hidden together.
  if (model.isPairingPending() && model.runtime()) code = model.runtime()->identity.pairing.code;
  const bool showsCode = code.has_value();
  // Decides both the toggle's mark and the last row's wording: Quit Completely when on, Quit
  // Velmarin Connect when off.
  const bool keepRunning = model.keepRunningInMenuBarWhenQuitting();

  StatusMenuRow advanced{Kind::Submenu, texts::advanced(), true, true, false, Command::None, {}};
  advanced.submenu = {
      action(texts::openBrowserDashboard(), Command::OpenBrowserDashboard),
      action(texts::revealLogs(), Command::RevealLogs),
      action(texts::revealDataFolder(), Command::RevealDataFolder),
      separator(),
      action(texts::restartRuntime(), Command::RestartRuntime),
  };

  return {
      text(texts::appName()),
      text(model.quickStatusTitle()),
      text(model.updateStatusDetail()),
      action(texts::checkForUpdates(), Command::CheckForUpdates, true, !install.isBusy()),
      action(model.updateActionLabel(), Command::OpenUpdate, updateDue || install.isBusy(), updateDue && installIdle),
      separator(showsCode),
      text(texts::pairingCode(code.value_or(QString())), showsCode),
      action(texts::copyPairingCode(), Command::CopyPairingCode, showsCode),
      action(texts::openPairingLink(), Command::OpenPairingLink, showsCode),
      separator(),
      action(texts::openCompanion(), Command::OpenDashboard),
      action(texts::openSettings(), Command::OpenSettings),
      action(texts::startPairing(), Command::BeginPairing, !model.isPairingPending() && !model.isPaired()),
      separator(),
      toggle(texts::startAtLogin(), Command::ToggleLaunchAtLogin, model.launchAtLoginEnabled()),
      toggle(texts::keepRunningInMenuBar(), Command::ToggleKeepRunning, keepRunning),
      advanced,
      separator(),
      action(keepRunning ? texts::quitCompletely() : texts::quitApp(), Command::Quit),
  };
}

}  // namespace vc::macos::shell
