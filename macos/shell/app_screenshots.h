// PNGs of what the app shows, for a person to look at: the dashboard and
// settings windows, the status icon and the status menu.
#pragma once

#include <QString>

namespace vc::macos::shell {

class VelmarinConnectApp;

// Writes "dashboard.png", "settings.png", "status-icon.png" and
// "status-menu.png" into `folder`; the status menu is left open beside the
// tray icon so a screen capture can show it. False when a file could not be written.
bool writeScreenshots(VelmarinConnectApp& app, const QString& folder);

}  // namespace vc::macos::shell
