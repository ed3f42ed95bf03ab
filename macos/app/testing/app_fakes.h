// Fakes of the state object's service seams, and a model built on fakes
// throughout, for the model's tests and the views' tests.
//
//   auto fx = vc::macos::testing::FakeAppEnvironment();   // fakes, ms timings
//   auto model = fx.makeModel();                          // nothing started
//   stage(*model).setRuntime(snapshot);                   // stage any state
//   fx.timers->advance(fx.timings.noticeDuration);        // timers fire on demand
#pragma once

#include "macos/app/companion_app_model.h"
#include "macos/app/testing/model_test_access.h"
#include "macos/testing/fake_timers.h"
#include "macos/testing/platform_fakes.h"

#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace vc::macos::testing {

// Records calls; ensureRunning fails with `ensureRunningError` when set.
class FakeProcessControl final : public app::CompanionProcessControl {
 public:
  QCoro::Task<platform::AppError> ensureRunning(QString appVersion) override;
  QCoro::Task<void> stop() override;
  QStringList calls;  // "ensureRunning <version>", "stop"
  std::optional<QString> ensureRunningError;
  // Runs inside ensureRunning, e.g. to bring a stub companion up.
  std::function<void()> onEnsureRunning;
};

class FakeLocalNetworkWarmup final : public app::LocalNetworkWarmup {
 public:
  bool didWarmLocalNetworkAccess() const override { return warmed; }
  QCoro::Task<platform::Result<bool>> prepareIfNeeded(QList<model::ClientConfig> clients) override;
  bool requiresLocalNetworkAccess(const QString& host, qint64 port, model::HostKind kind) const override;
  QCoro::Task<platform::Result<bool>> prepareIfNeeded(QString host, qint64 port, model::HostKind kind) override;

  bool warmed = false;
  // The next call that needs access connects (true) or fails with this text.
  std::optional<QString> failure;
  bool connects = false;
  QStringList calls;  // "clients <n>" or "target <host>:<port>"
};

class FakeReleaseChecker final : public app::ReleaseChecker {
 public:
  QCoro::Task<platform::Result<app::ResolvedReleaseStatus>> currentStatus(QString installedVersion) override;
  app::ResolvedReleaseStatus status;
  std::optional<QString> failure;
  QStringList installedVersions;
};

class FakeUpdateInstaller final : public app::UpdateInstaller {
 public:
  QCoro::Task<platform::AppError> downloadAndLaunch(QUrl downloadUrl, QString fileVersion) override;
  std::optional<QString> failure;
  QList<QPair<QUrl, QString>> launches;
};

// One model's worth of fakes. The fakes stay owned by the model; these
// pointers reach them for scripting and checks while the model lives.
struct FakeAppEnvironment {
  FakeAppEnvironment();

  // Removed with the environment; holds the paths below.
  std::unique_ptr<QTemporaryDir> folder =
      std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vc-app-state-XXXXXX"));
  // The admin API client's address; by default a closed loopback port.
  QUrl companionUrl;
  app::CompanionAppPaths paths;
  platform::Timings timings;
  platform::Region region;
  bool inAppInstallSupported = false;

  FakeProcessControl* process = nullptr;
  FakeLocalNetworkWarmup* warmup = nullptr;
  FakeReleaseChecker* release = nullptr;
  FakeUpdateInstaller* installer = nullptr;
  FakeLoginItems* loginItems = nullptr;
  FakePreferences* preferences = nullptr;
  FakeSystemNames* systemNames = nullptr;
  FakeWorkspace* workspace = nullptr;
  FakeBundleInfo* bundle = nullptr;
  // Every wait of the model (loops, notice, relaunch pause) fires only when advanced.
  FakeTimerMaker* timers = nullptr;

  // Services with fresh fakes (the pointers above point at them).
  app::CompanionAppServices makeServices();
  std::unique_ptr<app::CompanionAppModel> makeModel();

  // Fakes made ahead so a test can script them before the model exists.
  std::unique_ptr<FakePreferences> pendingPreferences = std::make_unique<FakePreferences>();
  std::unique_ptr<FakeSystemNames> pendingSystemNames = std::make_unique<FakeSystemNames>();
  std::unique_ptr<FakeLoginItems> pendingLoginItems = std::make_unique<FakeLoginItems>();
  std::unique_ptr<FakeBundleInfo> pendingBundle = std::make_unique<FakeBundleInfo>();
};

// A fixed wall clock.
class FixedClock final : public platform::Clock {
 public:
  QDateTime now() const override { return time; }
  QDateTime time = QDateTime(QDate(2026, 5, 1), QTime(15, 41), QTimeZone::utc());
};

}  // namespace vc::macos::testing
