// Makes sure the companion answering on the admin address belongs to this
// version of the app: installs the shipped companion into the app folder,
// starts it as a child, watches it only through "/healthz" and "/v1/runtime",
// and stops it together with every other process running the installed file.
//
// Runs on the thread that owns it (the GUI thread). Calls may interleave at
// network waits and pauses, but stop() runs as one piece: calls made while it
// runs wait for it to end.
#pragma once

#include "macos/model/companion_api.h"
#include "macos/platform/app_error.h"
#include "macos/platform/bundle_info.h"
#include "macos/platform/process_table.h"
#include "macos/platform/timings.h"
#include "macos/runtime/companion_paths.h"

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QProcess>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace vc::macos::runtime {

// Errors of the controller: domain "CompanionProcessError".
namespace CompanionProcessError {
inline constexpr platform::ErrorDomain domain = platform::ErrorDomain::CompanionProcess;
platform::AppError missingBundledRuntime();
platform::AppError runtimeDidNotBecomeReady();
platform::AppError runtimeDidNotStop();
// Something that is not a companion answers on the admin address.
platform::AppError addressInUse(const QString& address);
}  // namespace CompanionProcessError

// What the app's state object asks of the companion's process.
class CompanionProcessControl {
 public:
  virtual ~CompanionProcessControl() = default;
  virtual QCoro::Task<platform::AppError> ensureRunning(QString appVersion) = 0;
  virtual QCoro::Task<void> stop() = 0;  // never fails
};

class CompanionProcessController : public QObject, public CompanionProcessControl {
  Q_OBJECT
 public:
  struct Dependencies {
    const CompanionPaths& paths;
    const platform::BundleInfo& bundle;
    platform::ProcessTable& processes;
    const platform::Timings& timings;
    // The computer's name, passed as -host-name; read at each launch.
    std::function<QString()> hostName;
    // The companion's -platform word.
    QString platformWord = defaultPlatformWord();
  };

  explicit CompanionProcessController(Dependencies deps, QObject* parent = nullptr);
  // Leaves a running child running: the companion outlives the controller.
  ~CompanionProcessController() override;

  // Succeeds when a companion of this version (or one whose version cannot be
  // read) answers, or the one started or waited for answered "/healthz".
  // Fails with addressInUse, starting nothing, when another program holds
  // the admin address.
  QCoro::Task<platform::AppError> ensureRunning(QString appVersion) override;
  // Ends the own child and every process running the installed file:
  // SIGTERM, then SIGKILL when it still exists after the last check.
  QCoro::Task<> stop() override;

  // The child this controller started and has not seen end.
  bool hasRunningChild() const;
  qint64 childPid() const;

  // "macos" on macOS, "linux_desktop" elsewhere.
  static QString defaultPlatformWord();

  // The steps, public for tests of their own.
  platform::Result<QString> installBundledRuntime(const QString& appVersion);
  QCoro::Task<bool> isHealthy();
  QCoro::Task<bool> isHeldByAnotherProgram();
  QCoro::Task<std::optional<QString>> runningRuntimeVersion();
  QList<qint64> detachedRuntimePIDs() const;
  // The eleven arguments the companion is started with.
  QStringList launchArguments(const QString& appVersion) const;

  Q_SIGNAL void childEnded();

 private:
  Q_SIGNAL void stopFinished();

  // The admin API client's limits for the controller's own requests.
  model::CompanionApiLimits apiLimits() const;
  platform::AppError launch(const QString& binary, const QString& appVersion);
  QCoro::Task<platform::AppError> waitUntilHealthy();
  QCoro::Task<platform::AppError> waitUntilStopped();
  QCoro::Task<> stopNow();
  QCoro::Task<> waitForStopToFinish();
  bool stoppingChildExists();

  Dependencies m_deps;
  QPointer<QProcess> m_ownedProcess;
  // Held while stop() signals them.
  QPointer<QProcess> m_stoppingChild;
  QList<qint64> m_strays;
  std::unique_ptr<QFile> m_logHandle;
  bool m_stopping = false;
};

}  // namespace vc::macos::runtime
