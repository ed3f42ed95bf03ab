// The platform layers the app is built on, gathered once at start. Production
// builds them with makePlatformServices(); tests put fakes in their place.
#pragma once

#include "macos/platform/app_folders.h"
#include "macos/platform/app_shell.h"
#include "macos/platform/bundle_info.h"
#include "macos/platform/connection_probe.h"
#include "macos/platform/detached_launcher.h"
#include "macos/platform/login_items.h"
#include "macos/platform/preferences.h"
#include "macos/platform/process_table.h"
#include "macos/platform/region.h"
#include "macos/platform/single_instance.h"
#include "macos/platform/system_names.h"
#include "macos/platform/timer.h"
#include "macos/platform/timings.h"
#include "macos/platform/tool_paths.h"
#include "macos/platform/workspace.h"

#include <memory>

namespace vc::macos::platform {

struct PlatformServices {
  std::unique_ptr<Preferences> preferences;
  std::unique_ptr<AppFolders> folders;
  std::unique_ptr<BundleInfo> bundle;
  std::unique_ptr<ProcessTable> processes;
  std::unique_ptr<LoginItems> loginItems;
  std::unique_ptr<SystemNames> systemNames;
  std::unique_ptr<Workspace> workspace;
  std::unique_ptr<AppShell> shell;
  std::unique_ptr<ConnectionProbe> connectionProbe;
  std::unique_ptr<DetachedLauncher> launcher;
  std::unique_ptr<Clock> clock;
  std::unique_ptr<SingleInstance> singleInstance;
  std::unique_ptr<TimerMaker> timers;
  ToolPaths tools = ToolPaths::macOS();
  Timings timings = Timings::production();
  Region region = Region::system();
};

// The layers of the system the app runs on.
PlatformServices makePlatformServices();

}  // namespace vc::macos::platform
