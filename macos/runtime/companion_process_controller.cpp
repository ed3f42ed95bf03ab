/*
 * Brings up one companion of the app's version and takes down those it replaces. ensureRunning
 * probes the admin address, stops a companion of another version, then installs the shipped file,
 * launches it and polls until it answers. Stopping goes through stopNow, which ends the own child
 * first and then looks for other processes running the installed file. m_stopping and the
 * stopFinished signal keep two stops from overlapping, while m_ownedProcess is the link between
 * launch, the finished handler and the stop.
 */
#include "macos/runtime/companion_process_controller.h"

#include "macos/runtime/companion_health_probe.h"
#include "macos/runtime/runtime_log.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QUuid>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

namespace vc::macos::runtime {

using platform::AppError;

namespace {

// Every failing step of a start says which step it was and why.
AppError failed(const char* step, AppError error) {
  // Logs and hands the same error back, so a caller can report and return in one expression.
  qCWarning(lcRuntime).noquote()
      << QStringLiteral("companion start failed while %1: %2").arg(QLatin1String(step), error.message());
  return error;
}

}  // namespace

AppError CompanionProcessError::missingBundledRuntime() {
  return AppError(domain, platform::ErrorCode::MissingBundledRuntime,
                  QStringLiteral("The bundled companion runtime was not found inside the app."));
}

AppError CompanionProcessError::runtimeDidNotBecomeReady() {
  return AppError(domain, platform::ErrorCode::RuntimeDidNotBecomeReady,
                  QStringLiteral("The companion runtime did not become reachable on 127.0.0.1:46901."));
}

AppError CompanionProcessError::runtimeDidNotStop() {
  return AppError(domain, platform::ErrorCode::RuntimeDidNotStop,
                  QStringLiteral("The older companion runtime could not be stopped before installing the new build."));
}

AppError CompanionProcessError::addressInUse(const QString& address) {
  return AppError(domain, platform::ErrorCode::AddressInUse,
                  QStringLiteral("Another program is using %1, so the companion cannot start there.").arg(address));
}

CompanionProcessController::CompanionProcessController(Dependencies deps, QObject* parent)
    : QObject(parent), m_deps(std::move(deps)) {}

CompanionProcessController::~CompanionProcessController() {
  // ~QProcess would kill the child; the companion must outlive the app.
  if (m_ownedProcess && m_ownedProcess->state() != QProcess::NotRunning) {
    // Cuts the finished handler, which uses this controller, before the controller goes away.
    m_ownedProcess->disconnect(this);
    // Only empties the pointer. launch gives the QProcess no parent, so nothing deletes it and the
    // child keeps running.
    m_ownedProcess.clear();
  } else {
    delete m_ownedProcess.data();
  }
}

QString CompanionProcessController::defaultPlatformWord() {
#ifdef Q_OS_MACOS
  return QStringLiteral("macos");
#else
  return QStringLiteral("linux_desktop");
#endif
}

bool CompanionProcessController::hasRunningChild() const {
  return m_ownedProcess && m_ownedProcess->state() != QProcess::NotRunning;
}

qint64 CompanionProcessController::childPid() const { return m_ownedProcess ? m_ownedProcess->processId() : 0; }

// Loops because several calls may wait for the same stop: the first one resumed can begin a new
// stop, and the others must then wait again.
QCoro::Task<> CompanionProcessController::waitForStopToFinish() {
  while (m_stopping) co_await qCoro(this, &CompanionProcessController::stopFinished);
}

// An empty AppError means success and tests false. The state is looked at afresh after waits,
// because other calls may have run meanwhile.
QCoro::Task<AppError> CompanionProcessController::ensureRunning(QString appVersion) {
  co_await waitForStopToFinish();
  if (AppError e = m_deps.paths.ensureDirectories()) co_return failed("preparing the app's folders", e);

  // Awaited results go into named values: GCC 12 mishandles a co_await inside a condition.
  const bool answering = co_await isHealthy();
  if (answering) {
    // Versions are compared as plain text for equality, not for age. With an app of "2.1.0", a
    // running "2.1.0" is kept, while "2.0.9", "2.2.0" and even "2.1" are replaced.
    const std::optional<QString> running = co_await runningRuntimeVersion();
    // An unreadable version is accepted: the app never stops what it cannot identify.
    if (!running || *running == appVersion) co_return AppError();
    qCInfo(lcRuntime).noquote()
        << QStringLiteral("companion %1 answers, the app is %2: replacing it").arg(*running, appVersion);
    // Another stop may have begun during the probes above. Once this returns there is no
    // suspension before the flag is set, so only one call holds it.
    co_await waitForStopToFinish();
    m_stopping = true;
    co_await stopNow();
    m_stopping = false;
    Q_EMIT stopFinished();
    // stopNow ends only the own child and processes running the installed file. A companion
    // started from another path would still answer, and this turns that into an error instead of
    // installing beside it.
    const AppError stopped = co_await waitUntilStopped();
    if (stopped) co_return failed("stopping the older companion", stopped);
  }

  // A child that runs but does not answer yet may still be starting, for instance from an
  // interleaved call. It is waited for rather than joined by a second one.
  if (hasRunningChild()) {
    const AppError ready = co_await waitUntilHealthy();
    if (ready) co_return failed("waiting for the companion it started to answer", ready);
    co_return AppError();
  }
  // A companion started now could not listen there; waiting for it would only time out.
  const bool taken = co_await isHeldByAnotherProgram();
  if (taken) co_return CompanionProcessError::addressInUse(m_deps.paths.addresses().adminListenAddress());

  qCInfo(lcRuntime).noquote() << QStringLiteral("no companion answers on %1: installing and starting it")
                                     .arg(m_deps.paths.dashboardBaseURL().toString());
  // Installing and launching contain no co_await, so no other call on this thread can run between
  // the two.
  const platform::Result<QString> binary = installBundledRuntime(appVersion);
  if (!binary.ok()) co_return failed("installing the shipped companion", binary.error());
  if (AppError e = launch(binary.value(), appVersion)) co_return failed("launching the companion", e);
  // launch only proves that the process started; the start counts as done once "/healthz" answers.
  const AppError ready = co_await waitUntilHealthy();
  if (ready) co_return failed("waiting for the companion to answer", ready);
  co_return AppError();
}

// Returns the installed path, copying only when the recorded version differs or the file is gone.
// The order is copy aside, set permissions, remove the old file, rename, and record the version
// last.
platform::Result<QString> CompanionProcessController::installBundledRuntime(const QString& appVersion) {
  const std::optional<QString> shipped = m_deps.bundle.shippedCompanionPath();
  if (!shipped) return CompanionProcessError::missingBundledRuntime();
  const CompanionPaths& paths = m_deps.paths;
  const QString installed = paths.installedCompanion();

  QFile marker(paths.versionMarker());
  if (marker.open(QIODevice::ReadOnly)) {
    const QString recorded = QString::fromUtf8(marker.readAll()).trimmed();
    // Both conditions are needed: a marker reading "2.1.0" says nothing useful if the file itself
    // was deleted.
    if (recorded == appVersion && QFileInfo::exists(installed)) return installed;
  }

  // A fresh random name in the same folder: an incomplete copy never stands under the installed
  // name, and the final rename stays on one volume.
  const QString temporary = paths.runtimeDirectory() + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  if (QFileInfo::exists(temporary) && !QFile::remove(temporary))
    return AppError::system(QStringLiteral("“%1” could not be removed.").arg(temporary));
  QFile source(*shipped);
  if (!source.copy(temporary)) return AppError::system(source.errorString());
  // Mode 0755: the owner may write, everyone may read and run.
  if (!QFile::setPermissions(temporary, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                            QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::ExeOther))
    return AppError::system(QStringLiteral("The permissions of “%1” could not be set.").arg(temporary));
  // QFile::rename does not overwrite an existing file, so the old one has to go first.
  if (QFileInfo::exists(installed) && !QFile::remove(installed))
    return AppError::system(QStringLiteral("“%1” could not be removed.").arg(installed));
  if (!QFile::rename(temporary, installed))
    return AppError::system(QStringLiteral("“%1” could not be moved to “%2”.").arg(temporary, installed));

  // Written last, so if an earlier step fails the marker does not name the new version and the
  // next start copies again.
  QSaveFile write(paths.versionMarker());
  if (!write.open(QIODevice::WriteOnly)) return AppError::system(write.errorString());
  write.write(appVersion.toUtf8());
  // commit also reports an error from the write before it, so that result needs no check of its
  // own.
  if (!write.commit()) return AppError::system(write.errorString());
  return installed;
}

// One command word and five flag and value pairs, 1 + 5 × 2 = 11. Without a hostName function an
// empty string is passed, which keeps the pairs aligned.
QStringList CompanionProcessController::launchArguments(const QString& appVersion) const {
  return {
      QStringLiteral("run"),
      QStringLiteral("-data-dir"),
      m_deps.paths.dataDirectory(),
      QStringLiteral("-platform"),
      m_deps.platformWord,
      QStringLiteral("-host-name"),
      m_deps.hostName ? m_deps.hostName() : QString(),
      QStringLiteral("-agent-version"),
      appVersion,
      QStringLiteral("-admin-listen"),
      m_deps.paths.addresses().adminListenAddress(),
  };
}

AppError CompanionProcessController::launch(const QString& binary, const QString& appVersion) {
  if (AppError e = m_deps.paths.ensureDirectories()) return e;
  auto log = std::make_unique<QFile>(m_deps.paths.companionLog());
  // Opening the log here shows, before anything starts, that it can be appended to. QProcess is
  // then given the file by name.
  if (!log->open(QIODevice::WriteOnly | QIODevice::Append)) return AppError::system(log->errorString());

  // No parent on purpose: a parent would delete the QProcess, and with it kill the child, when the
  // controller is destroyed.
  auto* process = new QProcess();
  process->setProgram(binary);
  process->setArguments(launchArguments(appVersion));
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("VELMARIN_CONNECT_COMMAND_NAME"), QStringLiteral("velmarin-connect"));
  process->setProcessEnvironment(environment);
  // Both streams, appended: the companion's log lines and its error line.
  process->setProcessChannelMode(QProcess::MergedChannels);
  // The output goes straight to the file and not through a pipe held by the app, so the companion
  // can go on logging after the app has quit.
  process->setStandardOutputFile(log->fileName(), QIODevice::Append);

  // Bound to this child: a late report of an earlier child never clears a newer one.
  QObject::connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
    if (!m_stopping && m_ownedProcess == process)
      qCWarning(lcRuntime).noquote() << "the companion ended by itself:"
                                     << (status == QProcess::CrashExit ? QStringLiteral("crashed")
                                                                       : QStringLiteral("exit code %1").arg(code))
                                     << QStringLiteral("(its output is in %1)").arg(m_deps.paths.companionLog());
    // During a stop this can run while stopNow is waiting, which is why stopNow follows the child
    // through m_stoppingChild.
    if (m_ownedProcess == process) {
      m_ownedProcess.clear();
      m_logHandle.reset();
    }
    // This runs inside a signal of the same object, so it may only be deleted later.
    process->deleteLater();
    Q_EMIT childEnded();
  });

  process->start();
  // Blocks the thread until the program has started or failed to.
  if (!process->waitForStarted()) {
    const AppError error = AppError::system(process->errorString());
    // A child that never started must not reach the finished handler and emit childEnded.
    process->disconnect(this);
    process->deleteLater();
    return error;
  }
  m_ownedProcess = process;
  m_logHandle = std::move(log);
  return {};
}

model::CompanionApiLimits CompanionProcessController::apiLimits() const {
  model::CompanionApiLimits limits;
  // Both limits get the same value, so a reply that keeps trickling in is cut off as well.
  limits.inactivity = m_deps.timings.apiRequestLimit;
  limits.total = m_deps.timings.apiRequestLimit;
  return limits;
}

QCoro::Task<bool> CompanionProcessController::isHealthy() {
  const bool healthy = co_await probeHealthz(m_deps.paths.dashboardBaseURL(), apiLimits());
  co_return healthy;
}

QCoro::Task<bool> CompanionProcessController::isHeldByAnotherProgram() {
  const bool taken = co_await probeForeignProgram(m_deps.paths.dashboardBaseURL(), apiLimits());
  co_return taken;
}

// Absent both when nothing answers and when the version cannot be read. ensureRunning checks
// isHealthy first to tell the two apart.
QCoro::Task<std::optional<QString>> CompanionProcessController::runningRuntimeVersion() {
  const bool healthy = co_await isHealthy();
  if (!healthy) co_return std::nullopt;
  const std::optional<QString> version =
      co_await fetchAgentVersion(m_deps.paths.dashboardBaseURL(), m_deps.timings.runtimeVersionLimit);
  co_return version;
}

// Probes first and pauses after each miss. With 3 attempts and a 500 ms pause, failure comes after
// three probes plus 1.5 s; with 0 attempts it comes at once.
QCoro::Task<AppError> CompanionProcessController::waitUntilHealthy() {
  for (int attempt = 0; attempt < m_deps.timings.healthPollAttempts; ++attempt) {
    const bool healthy = co_await isHealthy();
    if (healthy) co_return AppError();
    co_await QCoro::sleepFor(m_deps.timings.healthPollPause);
  }
  co_return CompanionProcessError::runtimeDidNotBecomeReady();
}

// The mirror of waitUntilHealthy: the first probe without a readable reply counts as stopped.
QCoro::Task<AppError> CompanionProcessController::waitUntilStopped() {
  for (int attempt = 0; attempt < m_deps.timings.healthPollAttempts; ++attempt) {
    const bool healthy = co_await isHealthy();
    if (!healthy) co_return AppError();
    co_await QCoro::sleepFor(m_deps.timings.healthPollPause);
  }
  co_return CompanionProcessError::runtimeDidNotStop();
}

QCoro::Task<> CompanionProcessController::stop() {
  co_await waitForStopToFinish();
  m_stopping = true;
  co_await stopNow();
  // The flag must fall before the signal: a waiter resumed with it still set would go back to
  // waiting for a signal already sent.
  m_stopping = false;
  Q_EMIT stopFinished();
}

bool CompanionProcessController::stoppingChildExists() {
  // Reaps first: an ended child that was not waited for still answers signal 0.
  return m_stoppingChild && m_stoppingChild->state() != QProcess::NotRunning && !m_stoppingChild->waitForFinished(0);
}

// No locals with destructors live across the waits below: GCC 12 destroys
// some of them twice in a coroutine.
QCoro::Task<> CompanionProcessController::stopNow() {
  m_logHandle.reset();
  // The finished handler may clear m_ownedProcess during the waits below. This second QPointer
  // still reaches the child and turns null by itself once the object is freed.
  m_stoppingChild = m_ownedProcess;
  if (m_stoppingChild && m_stoppingChild->state() != QProcess::NotRunning && m_stoppingChild->processId() > 0) {
    m_stoppingChild->terminate();
    // With stopChecks at 3 the child is looked at three times with a pause after each, and SIGKILL
    // follows the third pause. A child that ends sooner leaves the loop at the next look.
    for (int check = 1; check <= m_deps.timings.stopChecks; ++check) {
      if (!stoppingChildExists()) break;
      co_await QCoro::sleepFor(m_deps.timings.stopCheckPause);
      // The pointer is tested again because the QProcess may have been freed during the pause.
      if (check == m_deps.timings.stopChecks && m_stoppingChild) {
        qCWarning(lcRuntime).noquote() << "the companion did not end after SIGTERM: killing it";
        m_stoppingChild->kill();
      }
    }
    // A killed child ends at once but is gone only once reaped: the stop is
    // not over while it still holds its port and files.
    for (int check = 1; check <= m_deps.timings.killedExitChecks && stoppingChildExists(); ++check)
      co_await QCoro::sleepFor(m_deps.timings.stopCheckPause);
  }
  // Signalled to end: kept until its end is reported, or freed with the controller
  // (a child that outlived the waits is reaped later, maybe after the last turn
  // of the event loop).
  if (m_stoppingChild) m_stoppingChild->setParent(this);
  m_stoppingChild.clear();
  // Cleared before the scan below, which skips the own child: if that child outlived the waits, it
  // is now found as a stray by its path.
  m_ownedProcess.clear();

  // Kept in a member, not a local, because the list has to live across the waits.
  m_strays = detachedRuntimePIDs();
  for (qsizetype i = 0; i < m_strays.size(); ++i) {
    const qint64 pid = m_strays[i];
    if (pid <= 0) continue;
    qCInfo(lcRuntime).noquote() << "stopping a companion left running from the installed file, pid" << pid;
    // These are not children of this object, so they are signalled and watched by pid through the
    // process table, with the same rhythm as above.
    m_deps.processes.sendSignal(pid, platform::ProcessSignal::Terminate);
    for (int check = 1; check <= m_deps.timings.stopChecks; ++check) {
      if (!m_deps.processes.exists(pid)) break;
      co_await QCoro::sleepFor(m_deps.timings.stopCheckPause);
      if (check == m_deps.timings.stopChecks) {
        qCWarning(lcRuntime).noquote() << "companion pid" << pid << "did not end after SIGTERM: killing it";
        m_deps.processes.sendSignal(pid, platform::ProcessSignal::Kill);
      }
    }
    for (int check = 1; check <= m_deps.timings.killedExitChecks && m_deps.processes.exists(pid); ++check)
      co_await QCoro::sleepFor(m_deps.timings.stopCheckPause);
  }
  m_strays.clear();
}

// Matches by full executable path, so a program of the same name elsewhere is left alone.
QList<qint64> CompanionProcessController::detachedRuntimePIDs() const {
  const QString target = m_deps.paths.installedCompanion();
  // /proc reports resolved paths; the app folder may sit behind a link.
  const QString canonicalFolder = QFileInfo(m_deps.paths.runtimeDirectory()).canonicalFilePath();
  // canonicalFilePath is empty when the folder does not exist, and then the plain path serves for
  // both. If "/home/u/app" links to "/data/app", the first path starts with "/home/u/app" and this
  // one with "/data/app".
  const QString canonicalTarget =
      canonicalFolder.isEmpty() ? target : canonicalFolder + QStringLiteral("/velmarin-connect-companion");
  const qint64 own = m_deps.processes.currentPid();
  const qint64 child = m_ownedProcess ? m_ownedProcess->processId() : 0;
  QList<qint64> found;
  for (const qint64 pid : m_deps.processes.allPids()) {
    if (pid < 1 || pid == own || (child > 0 && pid == child)) continue;
    const std::optional<QString> path = m_deps.processes.executablePath(pid);
    // A process whose path cannot be read is left out, and so is not signalled.
    if (path && (*path == target || *path == canonicalTarget)) found.append(pid);
  }
  return found;
}

}  // namespace vc::macos::runtime
