// Everything the state object reaches outside itself, handed to it once.
// The shell fills it from the platform layers and the runtime services (the
// composition root, shell/production_services.h); tests put fakes in their
// place (app_fakes.h).
//
// The runtime services appear here as the narrow seams the state object uses;
// like every service of the app they report failures as AppError values.
#pragma once

#include "macos/app/release_status.h"
#include "macos/runtime/companion_process_controller.h"
#include "macos/runtime/release_manifest_service.h"
#include "macos/model/enums.h"
#include "macos/model/runtime_records.h"
#include "macos/platform/app_error.h"
#include "macos/platform/region.h"
#include "macos/platform/timer.h"
#include "macos/platform/timings.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>

namespace vc::macos::platform {
class BundleInfo;
class Clock;
class LoginItems;
class Preferences;
class SystemNames;
class Workspace;
}  // namespace vc::macos::platform

namespace vc::macos::model {
class CompanionAPI;
}

namespace vc::macos::app {

// Makes sure the companion of the app's version answers, and stops it; the
// runtime's controller is one.
using runtime::CompanionProcessControl;

// One short TCP connection from the app to a client on the local network, so
// the system asks for Local Network access; remembered once it succeeded.
class LocalNetworkWarmup {
 public:
  virtual ~LocalNetworkWarmup() = default;
  virtual bool didWarmLocalNetworkAccess() const = 0;
  // True exactly when a probe connected during this call; else the first failure.
  virtual QCoro::Task<platform::Result<bool>> prepareIfNeeded(QList<model::ClientConfig> clients) = 0;
  // The same for one target as typed in the editor (host untrimmed, chosen kind).
  virtual bool requiresLocalNetworkAccess(const QString& host, qint64 port, model::HostKind kind) const = 0;
  virtual QCoro::Task<platform::Result<bool>> prepareIfNeeded(QString host, qint64 port, model::HostKind kind) = 0;
};

// Reads the release feed and resolves it against the installed version; the
// runtime's release service is one.
using runtime::ReleaseChecker;

// Downloads an update, writes the installer script and starts it.
class UpdateInstaller {
 public:
  virtual ~UpdateInstaller() = default;
  // Makes the folders, downloads, writes the script and starts it.
  // fileVersion: the version trimmed, "latest" when blank.
  virtual QCoro::Task<platform::AppError> downloadAndLaunch(QUrl downloadUrl, QString fileVersion) = 0;
};

// The places the state object names: the update result file, the companion
// log, the companion's data folder and the downloads page.
struct CompanionAppPaths {
  QString updatesDirectory;
  QString companionLogFile;
  QString companionDataDirectory;
  QUrl downloadsUrl;
};

struct CompanionAppServices {
  CompanionAppServices();
  CompanionAppServices(CompanionAppServices&&) noexcept;
  CompanionAppServices& operator=(CompanionAppServices&&) noexcept;
  ~CompanionAppServices();

  // What the services below borrow (paths, process table, ...); it goes last.
  std::shared_ptr<const void> sharedBase;
  std::unique_ptr<model::CompanionAPI> api;
  std::unique_ptr<CompanionProcessControl> processController;
  std::unique_ptr<LocalNetworkWarmup> localNetwork;
  std::unique_ptr<ReleaseChecker> releaseService;
  std::unique_ptr<UpdateInstaller> updateInstaller;
  std::unique_ptr<platform::LoginItems> loginItems;
  std::unique_ptr<platform::Preferences> preferences;
  std::shared_ptr<platform::SystemNames> systemNames;
  std::unique_ptr<platform::Workspace> workspace;
  std::shared_ptr<platform::BundleInfo> bundleInfo;
  std::unique_ptr<platform::Clock> clock;
  std::unique_ptr<platform::TimerMaker> timers;
  platform::Timings timings = platform::Timings::production();
  platform::Region region = platform::Region::system();
  CompanionAppPaths paths;
  // Only a build that can check a download's signature installs in place;
  // elsewhere the update action opens the release page.
  bool inAppInstallSupported = false;
};

}  // namespace vc::macos::app
