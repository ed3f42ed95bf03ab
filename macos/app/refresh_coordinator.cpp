/*
 * Keeps the app model in step with the companion process: starts the companion, polls it and turns
 * its replies into model state. startIfNeeded launches bootstrap, which ensures the companion
 * runs, refreshes once, warms up local network access and then starts two independent loops, one
 * for refreshes and one for release checks. refresh is the common path: it applies a runtime
 * snapshot first, then the pairing link and overlay, the release status and the guided setup step.
 * State may change while a coroutine is suspended; the remembered codes and flags let repeated
 * passes leave the user's choices alone.
 */
#include "macos/app/refresh_coordinator.h"

#include "macos/app/app_preferences.h"
#include "macos/app/cancellable_sleep.h"
#include "macos/app/companion_app_model.h"
#include "macos/app/mac_device_name.h"
#include "macos/app/pairing_qr_code_renderer.h"
#include "macos/app/text_utils.h"
#include "macos/app/update_result.h"
#include "macos/model/companion_api.h"
#include "macos/platform/login_items.h"
#include "macos/platform/system_names.h"
#include "macos/runtime/launch_at_login_manager.h"

#include <QDir>
#include <QFile>
#include <QPointer>

#include <stop_token>

namespace vc::macos::app {
namespace {

using platform::AppError;

constexpr int kQRCodeDimension = 220;
constexpr qint64 kDiagnosticsLimit = 20;

}  // namespace

RefreshCoordinator::RefreshCoordinator(CompanionAppModel& model, std::shared_ptr<CompanionAppServices> services)
    : m_model(model), m_services(std::move(services)) {}

// The refresh loop's coroutine holds a plain pointer to this object, so its sleep is cancelled
// before the members go away.
RefreshCoordinator::~RefreshCoordinator() { stopLoops(); }

void RefreshCoordinator::startIfNeeded() {
  if (m_hasStarted) return;
  // Set before bootstrap is called, because the coroutine runs synchronously up to its first
  // suspension and a nested call must already find the flag.
  m_hasStarted = true;
  bootstrap();
}

// Every task below keeps the services alive while a call is in flight and
// checks that the model still exists after each wait before touching it.

QCoro::Task<void> RefreshCoordinator::bootstrap() {
  // An error skips the remaining start-up calls but not the end of the function: the update result
  // is still read and both loops still start, so a companion that comes up later is picked up by
  // the refresh loop.
  const QPointer<CompanionAppModel> alive(&m_model);
  m_model.setIsBusy(true);
  refreshLaunchAtLoginState();
  AppError error = co_await ensureCompanionRunning();
  if (!alive) co_return;
  if (!error) error = co_await refresh(true);
  if (!alive) co_return;
  if (!error) error = co_await prepareLocalNetworkAccessIfNeeded(m_model.currentClients());
  if (!alive) co_return;
  // Start-up shows the failure as it comes, untrimmed; the loop's first
  // success clears it.
  if (error) {
    qCWarning(lcAppModel) << "start-up failed:" << error.description();
    m_model.setErrorMessage(error.message(), CompanionAppModel::ErrorSource::Refresh);
  }
  consumePendingUpdateResultIfNeeded();
  scheduleRefreshLoop();
  scheduleUpdateLoop();
  m_model.setIsBusy(false);
}

QCoro::Task<AppError> RefreshCoordinator::ensureCompanionRunning() {
  const auto services = m_services;
  co_return co_await services->processController->ensureRunning(m_model.companionVersion());
}

void RefreshCoordinator::refreshLaunchAtLoginState() {
  const platform::LoginItems& items = *m_services->loginItems;
  m_model.setLaunchAtLoginEnabled(items.status() == platform::LoginItems::Enabled);
  m_model.setLaunchAtLoginStatus(runtime::LaunchAtLoginManager::statusText(items.status()));
}

QCoro::Task<AppError> RefreshCoordinator::prepareLocalNetworkAccessIfNeeded(QList<model::ClientConfig> clients) {
  const QPointer<CompanionAppModel> alive(&m_model);
  const auto services = m_services;
  const platform::Result<bool> warmed = co_await services->localNetwork->prepareIfNeeded(std::move(clients));
  if (!alive) co_return AppError::cancelled();
  if (!warmed.ok()) co_return warmed.error();
  // False without an error means that no probe connected during this call, so access has not
  // changed and a restart would only interrupt the companion.
  if (!warmed.value()) co_return AppError();
  co_return co_await restartAfterWarmUp();
}

QCoro::Task<AppError> RefreshCoordinator::prepareLocalNetworkAccessIfNeeded(ClientDraft draft) {
  const QPointer<CompanionAppModel> alive(&m_model);
  const auto services = m_services;
  LocalNetworkWarmup& warmup = *services->localNetwork;
  if (warmup.didWarmLocalNetworkAccess()) co_return AppError();
  // The target as typed: untrimmed host, chosen kind.
  if (!warmup.requiresLocalNetworkAccess(draft.host, draft.port, draft.hostKind)) co_return AppError();
  const platform::Result<bool> warmed = co_await warmup.prepareIfNeeded(draft.host, draft.port, draft.hostKind);
  if (!alive) co_return AppError::cancelled();
  if (!warmed.ok()) co_return warmed.error();
  if (!warmed.value()) co_return AppError();
  co_return co_await restartAfterWarmUp();
}

// The first successful warm-up of the run: the companion restarts so that it
// runs with the access the system just granted.
QCoro::Task<AppError> RefreshCoordinator::restartAfterWarmUp() {
  const QPointer<CompanionAppModel> alive(&m_model);
  const auto services = m_services;
  // Stopping comes first, since ensureRunning only makes sure that a companion answers and could
  // be satisfied by the process that started without the access. The closing refresh then replaces
  // the state read from the old process.
  co_await services->processController->stop();
  if (!alive) co_return AppError::cancelled();
  AppError error = co_await ensureCompanionRunning();
  if (!alive) co_return AppError::cancelled();
  if (error) co_return error;
  co_return co_await refresh(true);
}

QCoro::Task<AppError> RefreshCoordinator::refresh(bool showErrors) {
  const QPointer<CompanionAppModel> alive(&m_model);
  const auto services = m_services;
  m_model.setIsRefreshing(true);
  const model::CompanionAPI& api = *services->api;
  // The three requests run at once; health and diagnostics never fail the refresh.
  std::stop_source others;
  // QCoro tasks start running when called, not when awaited, so all three requests are under way
  // before the first co_await below; moving a call down to its co_await would make it sequential.
  auto runtimeTask = api.runtimeSnapshot();
  auto healthTask = api.healthSummary(others.get_token());
  auto diagnosticsTask = api.diagnostics(kDiagnosticsLimit, others.get_token());

  platform::Result<model::RuntimeSnapshot> snapshot = co_await std::move(runtimeTask);
  if (!snapshot.ok()) {
    // No use waiting for the other two: the banner comes now.
    others.request_stop();
    // The results are dropped, but both tasks are awaited so that neither request is still using
    // api when this coroutine gives up its share of the services.
    co_await std::move(healthTask);
    co_await std::move(diagnosticsTask);
    if (!alive) co_return AppError::cancelled();
    const AppError error = AppError::wrap(QStringLiteral("reading the companion's state"), snapshot.error());
    qCWarning(lcAppModel) << "refresh failed:" << error.description();
    if (error.isTransport()) m_model.setIsCompanionAnswering(false);
    if (showErrors) m_model.setErrorMessage(error.message(), CompanionAppModel::ErrorSource::Refresh);
    m_model.setIsRefreshing(false);
    co_return error;
  }
  if (!alive) co_return AppError::cancelled();
  // Work from this reply: an overlapping refresh may write runtime meanwhile.
  const model::RuntimeSnapshot current = snapshot.value();
  m_model.setIsCompanionAnswering(true);
  m_model.setRuntime(current);
  platform::Result<model::HealthSummary> health = co_await std::move(healthTask);
  if (!alive) co_return AppError::cancelled();
  // On failure the model's present value is handed back to the setter, so the last known health
  // stays in place; diagnostics below work the same way.
  m_model.setHealth(health.ok() ? std::optional<model::HealthSummary>(std::move(health).value()) : m_model.m_health);
  platform::Result<QList<model::DiagnosticEvent>> events = co_await std::move(diagnosticsTask);
  if (!alive) co_return AppError::cancelled();
  m_model.setDiagnostics(events.ok() ? std::move(events).value() : m_model.m_diagnostics);
  m_model.setLastUpdated(services->clock->now());
  m_model.clearRefreshError();
  if (!m_model.m_isEditingDisplayName) m_model.setDisplayNameDraft(current.identity.displayName);
  if (m_model.m_showOnboarding) m_model.setOnboardingErrorMessage(std::nullopt);

  // The link and image are awaited before the overlay is synced, so an overlay opened by this
  // refresh already has them, provided the link request succeeded.
  co_await refreshPairingArtifactsIfNeeded(current.identity.pairing);
  if (!alive) co_return AppError::cancelled();
  syncPairingOverlayPresentation(current.identity.pairing);

  // An empty agent version falls back to the model's companionVersion, so the release check still
  // has a version to compare.
  const QString installedVersion = nilIfEmpty(current.identity.agentVersion).value_or(m_model.companionVersion());
  co_await refreshReleaseStatus(installedVersion);
  if (!alive) co_return AppError::cancelled();
  refreshLaunchAtLoginState();

  seedOnboardingStateIfNeeded(current);
  // Runs before the step is reconciled: once the guided setup counts as completed,
  // reconciledSection returns the current step unchanged.
  seedGuidedExperienceIfNeeded(current);
  reconcileSelectedSection();
  m_model.setIsRefreshing(false);
  co_return AppError();
}

QCoro::Task<void> RefreshCoordinator::refreshPairingArtifactsIfNeeded(model::PairingStatePayload pairing) {
  const QPointer<CompanionAppModel> alive(&m_model);
  const auto services = m_services;
  // Link and image are rebuilt only when the code changes: once the link for a pending code A has
  // arrived, further refreshes with A send no request, and a change to B sends a new one.
  if (pairing.status == model::PairingStatus::pending && pairing.code) {
    const QString code = *pairing.code;
    if (code == m_lastPairingCode) co_return;  // link and image are current
    platform::Result<model::PairingLinkPayload> link = co_await services->api->pairingLink(code);
    if (!alive) co_return;
    if (!link.ok()) {
      // Nothing shown; the next refresh asks again.
      qCWarning(lcAppModel) << "pairing link failed:" << link.error().description();
      m_model.setPairingLink(std::nullopt);
      if (m_model.m_pairingQRCode) m_model.setPairingQRCode(std::nullopt);
      co_return;
    }
    std::optional<QImage> image = PairingQRCodeRenderer::image(link.value().webUrl, kQRCodeDimension);
    m_model.setPairingLink(std::move(link).value());
    m_model.setPairingQRCode(std::move(image));
    m_lastPairingCode = code;
    co_return;
  }
  m_model.setPairingLink(std::nullopt);
  if (m_model.m_pairingQRCode) m_model.setPairingQRCode(std::nullopt);
  m_lastPairingCode.clear();
}

// Opens the overlay once per code: after the user closes it for code A, further refreshes return
// early, while a code B opens it again.
void RefreshCoordinator::syncPairingOverlayPresentation(const model::PairingStatePayload& pairing) {
  const QString code = pairing.code.value_or(QString()).trimmed();
  if (pairing.status == model::PairingStatus::pending && !code.isEmpty()) {
    // The guided setup shows code, link and QR itself.
    if (!m_model.m_hasCompletedGuidedExperience) {
      // m_lastPresentedPairingCode is left alone here, so a code still pending when the guided
      // setup completes opens the overlay on the next refresh.
      m_model.setIsPairingOverlayPresented(false);
      return;
    }
    if (code == m_lastPresentedPairingCode) return;  // the user's choice stands for this code
    m_lastPresentedPairingCode = code;
    m_model.setIsPairingOverlayPresented(true);
    return;
  }
  m_model.setIsPairingOverlayPresented(false);
  m_lastPresentedPairingCode.clear();
}

void RefreshCoordinator::presentPairingOverlay() {
  if (!m_model.isPairingPending()) return;
  // isPairingPending is the only check before m_runtime is dereferenced, so it must imply that a
  // snapshot exists.
  if (m_model.m_runtime->identity.pairing.code) m_lastPresentedPairingCode = *m_model.m_runtime->identity.pairing.code;
  m_model.setIsPairingOverlayPresented(true);
}

QCoro::Task<void> RefreshCoordinator::refreshReleaseStatus(QString installedVersion) {
  const QPointer<CompanionAppModel> alive(&m_model);
  const auto services = m_services;
  platform::Result<ResolvedReleaseStatus> status = co_await services->releaseService->currentStatus(installedVersion);
  // The feed is optional: on failure the previous status stays.
  if (alive && status.ok()) m_model.setReleaseStatus(std::move(status).value());
}

void RefreshCoordinator::consumePendingUpdateResultIfNeeded() {
  QFile file(QDir(m_services->paths.updatesDirectory).filePath(QStringLiteral("last-update-result.txt")));
  if (!file.open(QIODevice::ReadOnly)) return;
  const QString text = QString::fromUtf8(file.readAll());
  file.close();
  file.remove();  // shown at most once, whatever it holds
  const std::optional<UpdateResult> result = parseUpdateResult(text);
  if (!result) return;
  const QString sentence = updateResultSentence(*result);
  if (result->kind == UpdateResult::Kind::Success) {
    m_model.setUpdateInstallState(UpdateInstallState::idle());
    m_model.setNoticeMessage(sentence);
  } else {
    // The outcome of the user's update: it stays until read.
    m_model.setUpdateInstallState(UpdateInstallState::failed(sentence));
    m_model.setErrorMessage(sentence, CompanionAppModel::ErrorSource::Action);
  }
}

void RefreshCoordinator::stopLoops() {
  for (auto* sleep : {&m_refreshLoop, &m_updateLoop}) {
    // Cancel has to precede reset: each loop's coroutine owns a shared pointer to its sleep, so
    // dropping ours alone would leave the loop running with no way to reach it.
    if (*sleep) (*sleep)->cancel();
    sleep->reset();
  }
}

void RefreshCoordinator::scheduleRefreshLoop() {
  if (m_refreshLoop) m_refreshLoop->cancel();
  auto sleep = std::make_shared<CancellableSleep>(*m_services->timers);
  m_refreshLoop = sleep;
  // The lambda takes everything as parameters because those are copied into the coroutine frame,
  // whereas captures would die with the temporary lambda at the end of this statement.
  [](QPointer<CompanionAppModel> alive, RefreshCoordinator* self, std::shared_ptr<CancellableSleep> sleep,
     std::chrono::milliseconds interval) -> QCoro::Task<void> {
    while (alive && !sleep->isCancelled()) {
      // Waits before the first refresh, since bootstrap has already tried one; a true result ends
      // the loop.
      if (co_await sleep->wait(interval)) co_return;
      if (!alive) co_return;
      const AppError error = co_await self->refresh(false);
      // The loop's failures reach the banner too, as they come.
      if (error && alive) alive->setErrorMessage(error.message(), CompanionAppModel::ErrorSource::Refresh);
    }
  }(&m_model, this, sleep, m_services->timings.refreshInterval);
}

// Calls the release service directly rather than through refreshReleaseStatus, so the coroutine
// needs only the model, the services and its sleep, and holds no pointer to this object.
void RefreshCoordinator::scheduleUpdateLoop() {
  if (m_updateLoop) m_updateLoop->cancel();
  auto sleep = std::make_shared<CancellableSleep>(*m_services->timers);
  m_updateLoop = sleep;
  [](QPointer<CompanionAppModel> alive, std::shared_ptr<CompanionAppServices> services,
     std::shared_ptr<CancellableSleep> sleep) -> QCoro::Task<void> {
    while (alive && !sleep->isCancelled()) {
      if (co_await sleep->wait(services->timings.updateCheckInterval)) co_return;
      if (!alive) co_return;
      const QString installed = alive->installedVersionForReleaseChecks();
      platform::Result<ResolvedReleaseStatus> status = co_await services->releaseService->currentStatus(installed);
      if (alive && status.ok()) alive->setReleaseStatus(std::move(status).value());
    }
  }(&m_model, m_services, sleep);
}

// ---- Guided setup ------------------------------------------------------------

void RefreshCoordinator::seedOnboardingStateIfNeeded(const model::RuntimeSnapshot& snapshot) {
  // Seeds once per run, so later refreshes leave alone what the user has entered since. A stored
  // "My Mac" is replaced by the computer name, say "Studio", while a stored "Living Room" that
  // matches no host name is offered as it is.
  if (!m_model.m_showOnboarding || m_hasSeededOnboardingState) return;
  const SystemNameReadings readings = MacDeviceName::read(*m_services->systemNames);
  const QString& stored = snapshot.identity.displayName;
  m_model.setOnboardingDisplayNameDraft(MacDeviceName::shouldPreferComputerName(stored, readings)
                                            ? MacDeviceName::computerName(readings)
                                            : stored);
  m_model.setOnboardingLaunchAtLoginEnabled(m_model.m_launchAtLoginEnabled);
  m_hasSeededOnboardingState = true;
}

// An installation found named, paired and with a client when the app starts
// needs no guided setup; one that gets there during the setup walks it to its end.
void RefreshCoordinator::seedGuidedExperienceIfNeeded(const model::RuntimeSnapshot& snapshot) {
  if (m_hasCheckedGuidedExperience) return;
  // Set before the conditions are tested, so only the first successful refresh of a run can skip
  // the setup.
  m_hasCheckedGuidedExperience = true;
  AppPreferences& preferences = *m_model.m_preferences;
  if (preferences.has(PreferenceKey::DidCompleteGuidedExperience)) return;
  if (m_model.m_showOnboarding) return;
  if (snapshot.identity.pairing.status != model::PairingStatus::paired) return;
  if (snapshot.clients.isEmpty()) return;
  m_model.setHasCompletedGuidedExperience(true);
  preferences.set(PreferenceKey::DidCompleteGuidedExperience, true);
}

SetupFacts RefreshCoordinator::setupFacts() const {
  // The values go in by position and are all bool, so swapping two would still compile; keep them
  // in the member order of SetupFacts.
  return {m_model.m_showOnboarding, m_model.isPairingPending(), m_model.isPaired(), !m_model.currentClients().isEmpty()};
}

void RefreshCoordinator::noteSectionChosen(const SetupFacts& facts) { m_sectionFacts = facts; }

void RefreshCoordinator::reconcileSelectedSection() {
  const SetupFacts facts = setupFacts();
  m_model.setSelectedSection(
      reconciledSection(m_model.m_selectedSection, facts, m_sectionFacts, m_model.m_hasCompletedGuidedExperience));
  // Updated only after the call above, which needs the former facts to see what changed.
  m_sectionFacts = facts;
}

}  // namespace vc::macos::app
