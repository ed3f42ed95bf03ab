/*
 * Turns the platform's services into the set that the app's state object works with. A shared base
 * takes over the layers that the runtime services borrow by reference, and the paths are built on
 * it; the other layers move straight into the result. Two adapters fit the network coordinator and
 * the update installer to the app's interfaces. The base has to be filled before the first service
 * is made, and the result keeps it alive.
 */
#include "macos/shell/production_services.h"

#include "macos/app/mac_device_name.h"
#include "macos/model/companion_api.h"
#include "macos/runtime/companion_paths.h"
#include "macos/runtime/companion_process_controller.h"
#include "macos/runtime/companion_update_installer.h"
#include "macos/runtime/local_network_access.h"
#include "macos/runtime/release_manifest_service.h"

#include <QCoreApplication>

#include <memory>

namespace vc::macos::shell {
namespace {

using app::CompanionAppServices;

using platform::AppError;
using platform::Result;

// What the runtime services borrow: the platform layers the state object
// does not hold itself, the timings and the paths. The services keep it.
struct RuntimeBase {
  platform::Timings timings;
  std::unique_ptr<platform::AppFolders> folders;
  std::unique_ptr<platform::ProcessTable> processes;
  std::unique_ptr<platform::ConnectionProbe> connectionProbe;
  std::unique_ptr<platform::DetachedLauncher> launcher;
  // This and systemNames are shared, because the result hands both to the state object as well.
  std::shared_ptr<platform::BundleInfo> bundle;
  std::shared_ptr<platform::SystemNames> systemNames;
  platform::ToolPaths tools;
  // Built from *folders and declared after it, so it is destroyed first.
  std::unique_ptr<runtime::CompanionPaths> paths;
};

runtime::LANProbeTarget target(const QString& host, qint64 port, model::HostKind kind) {
  return runtime::LANProbeTarget{host, port, model::rawValue(kind)};
}

// The coordinator speaks of probe targets; the state object of clients.
class Warmup final : public app::LocalNetworkWarmup {
 public:
  // Unlike Installer, this adapter holds no share of the base; the probe lent to the coordinator
  // lives only as long as someone else keeps the base.
  explicit Warmup(const RuntimeBase& base) : m_coordinator(*base.connectionProbe, base.timings) {}
  bool didWarmLocalNetworkAccess() const override { return m_coordinator.didWarmLocalNetworkAccess(); }
  // The list is taken by value, so the coroutine has its own copy however long it stays suspended.
  QCoro::Task<Result<bool>> prepareIfNeeded(QList<model::ClientConfig> clients) override {
    QList<runtime::LANProbeTarget> targets;
    for (const auto& c : clients) targets.append(target(c.host, c.port, c.hostKind));
    co_return co_await m_coordinator.prepareIfNeededForClients(std::move(targets));
  }
  bool requiresLocalNetworkAccess(const QString& host, qint64 port, model::HostKind kind) const override {
    return target(host, port, kind).requiresLocalNetworkAccess();
  }
  QCoro::Task<Result<bool>> prepareIfNeeded(QString host, qint64 port, model::HostKind kind) override {
    // A single host travels as a list of one, through the coordinator's general call and not the
    // one for clients.
    QList<runtime::LANProbeTarget> targets;
    targets.append(target(host, port, kind));
    co_return co_await m_coordinator.prepareIfNeeded(std::move(targets));
  }

 private:
  runtime::LocalNetworkAccessCoordinator m_coordinator;
};

// The installer's three steps as the state object's one.
class Installer final : public app::UpdateInstaller {
 public:
  // The pointer is copied into m_base, not moved, because the next initializer still reads the
  // paths, launcher, timings and tools through the parameter.
  explicit Installer(std::shared_ptr<RuntimeBase> base)
      : m_base(base),
        m_installer(runtime::CompanionUpdateInstaller::Dependencies{*base->paths, *base->launcher, base->timings,
                                                                     base->tools}) {}
  // Runs the steps in order: directories, download, script, launch. The first error ends the chain
  // and is the answer, so the script is not written without a finished download; after that the
  // launch's own result is returned. The object must stay alive until the task ends, since the
  // code after the download uses its members.
  QCoro::Task<AppError> downloadAndLaunch(QUrl downloadUrl, QString fileVersion) override {
    const runtime::CompanionPaths& paths = *m_base->paths;
    if (AppError error = paths.ensureDirectories()) co_return error;
    // Image and script are both named from the same fileVersion, which is also passed to the
    // launch, so the three belong to one update.
    const QString image = paths.stagedUpdateDiskImage(fileVersion);
    const QString script = paths.installerScriptFile(fileVersion);
    Result<QString> downloaded = co_await m_installer.downloadDiskImage(downloadUrl, image);
    if (!downloaded.ok()) co_return downloaded.error();
    if (AppError error = m_installer.writeInstallerScript(script)) co_return error;
    co_return m_installer.launchInstaller(script, QCoreApplication::applicationPid(), fileVersion, image,
                                          m_base->folders->bundlePath());
  }

 private:
  // Declared before m_installer, so it is destroyed after it; the installer is given references
  // into the base.
  std::shared_ptr<RuntimeBase> m_base;
  runtime::CompanionUpdateInstaller m_installer;
};

}  // namespace

// Takes the platform by value and empties most of it. Whatever the caller wants for itself, such
// as the shell, has to be moved out beforehand.
CompanionAppServices makeProductionServices(platform::PlatformServices platform, runtime::CompanionAddresses addresses) {
  auto base = std::make_shared<RuntimeBase>();
  base->timings = platform.timings;
  base->folders = std::move(platform.folders);
  base->processes = std::move(platform.processes);
  base->connectionProbe = std::move(platform.connectionProbe);
  base->launcher = std::move(platform.launcher);
  base->bundle = std::move(platform.bundle);
  base->systemNames = std::move(platform.systemNames);
  base->tools = platform.tools;
  // Dereferences folders, so it must follow the move that fills it.
  base->paths = std::make_unique<runtime::CompanionPaths>(*base->folders, std::move(addresses));

  CompanionAppServices s;
  // Ties the base's lifetime to the result, since services below receive plain references into it.
  s.sharedBase = base;
  model::CompanionApiLimits limits;
  limits.inactivity = base->timings.apiRequestLimit;
  limits.total = base->timings.apiRequestLimit;
  s.api = std::make_unique<model::CompanionAPI>(base->paths->dashboardBaseURL(), limits);
  s.processController = std::make_unique<runtime::CompanionProcessController>(
      runtime::CompanionProcessController::Dependencies{
          *base->paths, *base->bundle, *base->processes, base->timings, [names = base->systemNames] {
            return app::MacDeviceName::computerName(app::MacDeviceName::read(*names));
          }});
  s.localNetwork = std::make_unique<Warmup>(*base);
  s.releaseService = std::make_unique<runtime::ReleaseManifestService>(base->paths->manifestURL(), base->timings);
  s.updateInstaller = std::make_unique<Installer>(base);
  s.loginItems = std::move(platform.loginItems);
  s.preferences = std::move(platform.preferences);
  s.workspace = std::move(platform.workspace);
  // Copied, not moved, so the base keeps the share behind the reference given to the process
  // controller.
  s.bundleInfo = base->bundle;
  s.systemNames = base->systemNames;
  s.clock = std::move(platform.clock);
  s.timers = std::move(platform.timers);
  s.timings = base->timings;
  s.region = platform.region;
  s.paths = app::CompanionAppPaths{base->paths->updatesDirectory(), base->paths->companionLog(),
                                   base->paths->dataDirectory(), base->paths->downloadsURL()};
  s.inAppInstallSupported = runtime::CompanionUpdateInstaller::supportsInAppInstall();
  return s;
}

}  // namespace vc::macos::shell
