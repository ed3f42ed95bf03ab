/*
 * Builds one Linux or Qt implementation for each interface pointer and returns the set by value,
 * so the caller owns them all. The tool paths, timings and region keep the defaults of their
 * member initializers.
 */
#include "macos/platform/platform_services.h"

namespace vc::macos::platform {

PlatformServices makePlatformServices() {
  PlatformServices s;
  // This constructor already loads the preferences file, so stored values are readable on return.
  s.preferences = std::make_unique<JsonFilePreferences>();
  s.folders = std::make_unique<LinuxAppFolders>();
  s.bundle = std::make_unique<LinuxBundleInfo>();
  s.processes = std::make_unique<LinuxProcessTable>();
  s.loginItems = std::make_unique<XdgAutostartLoginItems>();
  s.systemNames = std::make_unique<LinuxSystemNames>();
  s.workspace = std::make_unique<DesktopWorkspace>();
  s.shell = std::make_unique<QtAppShell>();
  s.connectionProbe = std::make_unique<TcpConnectionProbe>();
  s.launcher = std::make_unique<QProcessDetachedLauncher>();
  s.clock = std::make_unique<SystemClock>();
  s.singleInstance = std::make_unique<LocalSocketSingleInstance>();
  s.timers = std::make_unique<QtTimerMaker>();
  return s;
}

}  // namespace vc::macos::platform
