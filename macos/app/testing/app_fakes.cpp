/*
 * Provides scripted services for tests and builds an app model on top of them. The fakes answer
 * from fields a test sets and note what they were asked. FakeAppEnvironment moves them into the
 * services and keeps plain pointers, through which a test steers and inspects them while their
 * owner lives. Settings and the pending fakes have to be prepared before the model is made.
 */
#include "macos/app/testing/app_fakes.h"

#include "macos/model/companion_api.h"

#include <QDir>

namespace vc::macos::testing {

QCoro::Task<platform::AppError> FakeProcessControl::ensureRunning(QString appVersion) {
  calls.append(QStringLiteral("ensureRunning ") + appVersion);
  // The hook runs after the call is noted and before the error is read, so it can still decide how
  // this very call ends.
  if (onEnsureRunning) onEnsureRunning();
  if (ensureRunningError) co_return platform::AppError(platform::ErrorDomain::CompanionProcess, platform::ErrorCode::Unspecified, *ensureRunningError);
  co_return platform::AppError();
}

QCoro::Task<void> FakeProcessControl::stop() {
  calls.append(QStringLiteral("stop"));
  co_return;
}

QCoro::Task<platform::Result<bool>> FakeLocalNetworkWarmup::prepareIfNeeded(QList<model::ClientConfig> clients) {
  calls.append(QStringLiteral("clients ") + QString::number(clients.size()));
  bool needed = false;
  // One client that needs local-network access is enough. The call is noted above even when no
  // client does.
  for (const auto& c : clients) needed = needed || requiresLocalNetworkAccess(c.host, c.port, c.hostKind);
  // Tested before the failure, so a scripted failure does not show for loopback clients or after a
  // successful warm-up.
  if (warmed || !needed) co_return false;
  if (failure) co_return platform::AppError(platform::ErrorDomain::LocalNetworkAccess, platform::ErrorCode::Unspecified, *failure);
  if (!connects) co_return false;
  // True comes back once, from the call that connects; later calls of either overload find the
  // flag set and answer false.
  warmed = true;
  co_return true;
}

// The port plays no part. A blank host, a loopback host and any kind other than lan need no
// access.
bool FakeLocalNetworkWarmup::requiresLocalNetworkAccess(const QString& host, qint64, model::HostKind kind) const {
  return !host.trimmed().isEmpty() && !model::isLoopbackHost(host) && kind == model::HostKind::lan;
}

// Takes the target as needing access whatever its host kind, unlike the overload for a list, but
// shares its flag, failure and connection switch.
QCoro::Task<platform::Result<bool>> FakeLocalNetworkWarmup::prepareIfNeeded(QString host, qint64 port, model::HostKind) {
  calls.append(QStringLiteral("target ") + host + QLatin1Char(':') + QString::number(port));
  if (warmed) co_return false;
  if (failure) co_return platform::AppError(platform::ErrorDomain::LocalNetworkAccess, platform::ErrorCode::Unspecified, *failure);
  if (!connects) co_return false;
  warmed = true;
  co_return true;
}

QCoro::Task<platform::Result<app::ResolvedReleaseStatus>> FakeReleaseChecker::currentStatus(QString installedVersion) {
  installedVersions.append(installedVersion);
  if (failure) co_return platform::AppError(platform::ErrorDomain::ReleaseManifest, platform::ErrorCode::Unspecified, *failure);
  // The answer is a copy that carries the version asked about, so the status the test scripted
  // stays as it was.
  app::ResolvedReleaseStatus result = status;
  result.installedVersion = installedVersion;
  co_return result;
}

QCoro::Task<platform::AppError> FakeUpdateInstaller::downloadAndLaunch(QUrl downloadUrl, QString fileVersion) {
  // A failure returns before the launch is noted, so the list holds successful launches only.
  if (failure) co_return platform::AppError(platform::ErrorDomain::UpdateInstaller, platform::ErrorCode::Unspecified, *failure);
  launches.append({downloadUrl, fileVersion});
  co_return platform::AppError();
}

FakeAppEnvironment::FakeAppEnvironment() {
  // Port 9 (discard) is closed on loopback here: requests fail at once.
  companionUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
  // A folder of its own: test programs run side by side, and one model's
  // start consumes the update result another test left for its own model.
  const QString root = folder->path();
  paths.updatesDirectory = root + QStringLiteral("/Updates");
  paths.companionLogFile = root + QStringLiteral("/Logs/companion.log");
  paths.companionDataDirectory = root + QStringLiteral("/velmarin-connect");
  paths.downloadsUrl = QUrl(QStringLiteral("https://velmarin.example/downloads#sec-macos"));
  QDir().mkpath(paths.updatesDirectory);
  using std::chrono::milliseconds;
  timings.apiRequestLimit = milliseconds(2000);
  // A fixed locale and UTC keep time texts and sorting the same on every machine.
  region = platform::Region{QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc()};
}

app::CompanionAppServices FakeAppEnvironment::makeServices() {
  app::CompanionAppServices s;
  model::CompanionApiLimits limits;
  // The silence limit equals the total limit, so one setting bounds a request either way.
  limits.inactivity = timings.apiRequestLimit;
  limits.total = timings.apiRequestLimit;
  s.api = std::make_unique<model::CompanionAPI>(companionUrl, limits);
  auto processFake = std::make_unique<FakeProcessControl>();
  // The plain pointer is taken before the move, since the local owner is null afterwards. The same
  // order holds for each fake below.
  process = processFake.get();
  s.processController = std::move(processFake);
  auto warmupFake = std::make_unique<FakeLocalNetworkWarmup>();
  warmup = warmupFake.get();
  s.localNetwork = std::move(warmupFake);
  auto releaseFake = std::make_unique<FakeReleaseChecker>();
  release = releaseFake.get();
  s.releaseService = std::move(releaseFake);
  auto installerFake = std::make_unique<FakeUpdateInstaller>();
  installer = installerFake.get();
  s.updateInstaller = std::move(installerFake);
  // This fake and the other pending ones exist before the services do, so a test can fill them
  // before the model first reads them. They are given away here, so an environment makes its
  // services once.
  loginItems = pendingLoginItems.get();
  s.loginItems = std::move(pendingLoginItems);
  preferences = pendingPreferences.get();
  s.preferences = std::move(pendingPreferences);
  systemNames = pendingSystemNames.get();
  s.systemNames = std::move(pendingSystemNames);
  auto workspaceFake = std::make_unique<FakeWorkspace>();
  workspace = workspaceFake.get();
  s.workspace = std::move(workspaceFake);
  bundle = pendingBundle.get();
  s.bundleInfo = std::move(pendingBundle);
  s.clock = std::make_unique<FixedClock>();
  auto timerFake = std::make_unique<FakeTimerMaker>();
  timers = timerFake.get();
  s.timers = std::move(timerFake);
  // Timings, region and paths are copied at this point; changing them in the environment
  // afterwards does not reach the model.
  s.timings = timings;
  s.region = region;
  s.paths = paths;
  s.inAppInstallSupported = inAppInstallSupported;
  return s;
}

// The model owns the services and with them the fakes, so the environment's pointers must not be
// used once the model is gone.
std::unique_ptr<app::CompanionAppModel> FakeAppEnvironment::makeModel() {
  return std::make_unique<app::CompanionAppModel>(makeServices());
}

}  // namespace vc::macos::testing
