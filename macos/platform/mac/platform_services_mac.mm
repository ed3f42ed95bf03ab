#include "macos/platform/mac/mac_layers.h"

namespace vc::macos::platform {

PlatformServices makePlatformServices() {
  PlatformServices s;
  s.preferences = std::make_unique<mac::UserDefaultsPreferences>();
  s.folders = std::make_unique<mac::MacAppFolders>();
  s.bundle = std::make_unique<mac::MacBundleInfo>();
  s.processes = std::make_unique<mac::MacProcessTable>();
  s.loginItems = std::make_unique<mac::MainAppLoginItems>();
  s.systemNames = std::make_unique<mac::MacSystemNames>();
  s.workspace = std::make_unique<mac::MacWorkspace>();
  s.shell = std::make_unique<mac::MacAppShell>();
  s.connectionProbe = std::make_unique<mac::NetworkFrameworkProbe>();
  s.launcher = std::make_unique<QProcessDetachedLauncher>();
  s.clock = std::make_unique<SystemClock>();
  s.singleInstance = std::make_unique<mac::BundleSingleInstance>();
  s.timers = std::make_unique<QtTimerMaker>();
  return s;
}

}  // namespace vc::macos::platform
