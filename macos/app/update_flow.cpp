/*
 * Runs the update check and the install as coroutines that report through the model: its install
 * state drives progress, and its notice and error messages carry the words. openUpdateAction picks
 * the route: a check when no update is known, an in-place install when the download qualifies,
 * else a page in the browser. An install moves from downloading through installing to relaunching,
 * then asks the app to end. After each wait the code first tests that the model still exists,
 * because this object goes with it.
 */
#include "macos/app/update_flow.h"

#include "macos/app/cancellable_sleep.h"
#include "macos/app/companion_app_model.h"
#include "macos/app/text_utils.h"
#include "macos/platform/workspace.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QPointer>

namespace vc::macos::app {
UpdateFlow::UpdateFlow(CompanionAppModel& model, std::shared_ptr<CompanionAppServices> services)
    : m_model(model), m_services(std::move(services)) {}

QCoro::Task<void> UpdateFlow::checkForUpdates() {
  // No wait lies between this test and the switch to checking, so a second call made during the
  // check finds the state busy and returns.
  if (m_model.m_updateInstallState.isBusy()) co_return;
  const QPointer<CompanionAppModel> alive(&m_model);
  // The coroutine's own share keeps the services alive through the wait, even if the model and
  // this object are destroyed meanwhile.
  const auto services = m_services;
  m_model.setUpdateInstallState(UpdateInstallState::checking());
  platform::Result<ResolvedReleaseStatus> status =
      co_await services->releaseService->currentStatus(m_model.installedVersionForReleaseChecks());
  if (!alive) co_return;
  if (!status.ok()) {
    const QString text = nilIfEmpty(status.error().message()).value_or(QStringLiteral("Could not check for updates."));
    qCWarning(lcAppModel) << "update check failed:" << status.error().description();
    // Failed is not a busy state, so the user can try again.
    m_model.setUpdateInstallState(UpdateInstallState::failed(text));
    m_model.setErrorMessage(text);
    co_return;
  }
  // Both values are read here because the status is moved into the model just below.
  const bool hasUpdate = status.value().updateRequired || status.value().updateAvailable;
  const QString latest = nilIfEmpty(status.value().latestVersion).value_or(QStringLiteral("the latest build"));
  m_model.setReleaseStatus(std::move(status).value());
  m_model.setUpdateInstallState(UpdateInstallState::idle());
  m_model.setNoticeMessage(hasUpdate
                               ? QStringLiteral("Velmarin Connect ") + latest + QStringLiteral(" is ready to install.")
                               : QStringLiteral("Velmarin Connect is up to date."));
}

void UpdateFlow::openUpdateAction() {
  if (m_model.m_updateInstallState.isBusy()) return;
  const ResolvedReleaseStatus& release = m_model.m_releaseStatus;
  if (!release.updateAvailable && !release.updateRequired) {
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    checkForUpdates();
    return;
  }
  // Only an https download installs in place, and only where the download's
  // signature can be checked.
  if (m_services->inAppInstallSupported) {
    const QUrl download(release.downloadURL.trimmed(), QUrl::StrictMode);
    if (download.isValid() && download.scheme() == QLatin1String("https") && !download.host().isEmpty()) {
      installUpdate(download, nilIfEmpty(release.latestVersion).value_or(QStringLiteral("latest")));
      return;
    }
  }
  if (auto page = webAddress(release.primaryActionURL))
    m_services->workspace->openUrl(*page);
  else
    m_services->workspace->openUrl(m_services->paths.downloadsUrl);
}

// Takes both arguments by value: they live in the coroutine's frame, while the caller's locals are
// gone after the first wait.
QCoro::Task<void> UpdateFlow::installUpdate(QUrl url, QString version) {
  const QPointer<CompanionAppModel> alive(&m_model);
  const auto services = m_services;
  // Messages from an earlier attempt would otherwise stand beside the new progress.
  m_model.setNoticeMessage(std::nullopt);
  m_model.setErrorMessage(std::nullopt);
  m_model.setUpdateInstallState(UpdateInstallState::downloading(version));
  const QString fileVersion = nilIfEmpty(version).value_or(QStringLiteral("latest"));
  const platform::AppError error = co_await services->updateInstaller->downloadAndLaunch(url, fileVersion);
  if (!alive) co_return;
  if (error) {
    const QString text = nilIfEmpty(error.message()).value_or(QStringLiteral("Could not prepare the update."));
    qCWarning(lcAppModel) << "update install failed:" << error.description();
    m_model.setUpdateInstallState(UpdateInstallState::failed(text));
    m_model.setErrorMessage(text);
    co_return;
  }
  m_model.setUpdateInstallState(UpdateInstallState::installing(version));
  m_model.setNoticeMessage(QStringLiteral("Installing Velmarin Connect ") + version +
                           QStringLiteral(". The app will relaunch automatically."));
  // The pause refers to the timers owned by the services, which the local share above keeps alive
  // until the pause is destroyed.
  CancellableSleep pause(*services->timers);
  co_await pause.wait(services->timings.relaunchPause);
  if (!alive) co_return;
  m_model.setUpdateInstallState(UpdateInstallState::relaunching(version));
  requestFullTermination();
}

// A listener on the signal takes charge of ending the app; with none connected, emitting would do
// nothing, so the application quits directly.
void UpdateFlow::requestFullTermination() {
  if (m_model.isSignalConnected(QMetaMethod::fromSignal(&CompanionAppModel::fullTerminationRequested)))
    Q_EMIT m_model.fullTerminationRequested();
  else
    QCoreApplication::quit();
}

}  // namespace vc::macos::app
