#include "macos/app/companion_app_model.h"

#include "macos/app/cancellable_sleep.h"
#include "macos/app/guided_setup.h"
#include "macos/app/mac_device_name.h"
#include "macos/app/pairing_qr_code_renderer.h"
#include "macos/app/status_texts.h"
#include "macos/app/text_utils.h"
#include "macos/app/update_result.h"
#include "macos/model/companion_api.h"
#include "macos/platform/bundle_info.h"
#include "macos/platform/desktop_words.h"
#include "macos/platform/login_items.h"
#include "macos/platform/preferences.h"
#include "macos/platform/system_names.h"
#include "macos/platform/workspace.h"
#include "macos/runtime/launch_at_login_manager.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QPointer>


namespace vc::macos::app {
namespace {

using platform::AppError;

const QString kKeepRunningKey = QStringLiteral("keepRunningInMenuBarWhenQuitting");
const QString kInitialSetupKey = QStringLiteral("didCompleteInitialSetup");
const QString kGuidedExperienceKey = QStringLiteral("didCompleteGuidedExperience");
constexpr int kQRCodeDimension = 220;
constexpr qint64 kDiagnosticsLimit = 20;

// Addresses from the companion or the release feed open only as web pages:
// anything else could start a local program or open a local file.
std::optional<QUrl> webAddress(const QString& text) {
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
  return url;
}

template <typename T>
QCoro::Task<T> awaitWhileAlive(std::weak_ptr<int> model, std::shared_ptr<CompanionAppServices> services,
                               QCoro::Task<T> call) {
  Q_UNUSED(services);  // held until the call ends
  if constexpr (std::is_void_v<T>) {
    co_await std::move(call);
    if (model.expired()) throw CompanionAppModelDestroyed();
  } else {
    T result = co_await std::move(call);
    if (model.expired()) throw CompanionAppModelDestroyed();
    co_return result;
  }
}

}  // namespace

template <typename T>
QCoro::Task<T> CompanionAppModel::whileAlive(QCoro::Task<T> call) {
  return awaitWhileAlive<T>(m_lifetime, m_services, std::move(call));
}

CompanionAppServices::CompanionAppServices() = default;
CompanionAppServices::CompanionAppServices(CompanionAppServices&&) noexcept = default;
CompanionAppServices& CompanionAppServices::operator=(CompanionAppServices&&) noexcept = default;
CompanionAppServices::~CompanionAppServices() = default;

CompanionAppModel::CompanionAppModel(CompanionAppServices services, QObject* parent)
    : QObject(parent), m_services(std::make_shared<CompanionAppServices>(std::move(services))) {
  const platform::Preferences& prefs = *m_services->preferences;
  // Read directly: the initial value is not written back.
  const QJsonValue keepRunning = prefs.value(kKeepRunningKey);
  m_keepRunningInMenuBarWhenQuitting = keepRunning.isBool() ? keepRunning.toBool() : true;
  m_showOnboarding = !prefs.value(kInitialSetupKey).toBool(false);
  m_hasCompletedGuidedExperience = prefs.value(kGuidedExperienceKey).toBool(false);
  m_displayNameDraft = computerName();
  m_onboardingDisplayNameDraft = computerName();
}

CompanionAppModel::~CompanionAppModel() {
  // Tasks waiting on a service end there instead of resuming on this object.
  m_lifetime.reset();
  // Cut every wait short, so no loop outlives the object it serves.
  for (const auto& sleep : {m_noticeTimer, m_refreshLoop, m_updateLoop})
    if (sleep) sleep->cancel();
}

QString CompanionAppModel::computerName() const {
  return MacDeviceName::computerName(MacDeviceName::read(*m_services->systemNames));
}

// ---- Publication ------------------------------------------------------------

#define VC_ASSIGN_COMPARABLE(field, signal) \
  if (field == value) return;               \
  field = std::move(value);                 \
  Q_EMIT signal()

void CompanionAppModel::setRuntime(std::optional<model::RuntimeSnapshot> value) {
  m_runtime = std::move(value);
  Q_EMIT runtimeChanged();
  Q_EMIT statusPresentationDidChange();
}

void CompanionAppModel::setHealth(std::optional<model::HealthSummary> value) {
  m_health = std::move(value);
  Q_EMIT healthChanged();
  Q_EMIT statusPresentationDidChange();
}

void CompanionAppModel::setDiagnostics(QList<model::DiagnosticEvent> value) {
  m_diagnostics = std::move(value);
  Q_EMIT diagnosticsChanged();
}

void CompanionAppModel::setReleaseStatus(ResolvedReleaseStatus value) {
  m_releaseStatus = std::move(value);
  Q_EMIT releaseStatusChanged();
  Q_EMIT statusPresentationDidChange();
}

void CompanionAppModel::setPairingLink(std::optional<model::PairingLinkPayload> value) {
  m_pairingLink = std::move(value);
  Q_EMIT pairingLinkChanged();
}

void CompanionAppModel::setPairingQRCode(std::optional<QImage> value) {
  VC_ASSIGN_COMPARABLE(m_pairingQRCode, pairingQRCodeChanged);
}

void CompanionAppModel::setErrorMessage(std::optional<QString> value) {
  if (m_errorMessage != value) {
    m_errorMessage = std::move(value);
    Q_EMIT errorMessageChanged();
  }
  Q_EMIT statusPresentationDidChange();
}

void CompanionAppModel::setNoticeMessage(std::optional<QString> value) {
  if (m_noticeMessage != value) {
    m_noticeMessage = std::move(value);
    Q_EMIT noticeMessageChanged();
  }
  Q_EMIT statusPresentationDidChange();
  restartNoticeTimer();
}

void CompanionAppModel::restartNoticeTimer() {
  if (m_noticeTimer) m_noticeTimer->cancel();
  m_noticeTimer.reset();
  const std::optional<QString> shown = nilIfEmpty(m_noticeMessage);
  if (!shown) return;  // a blank notice stays until replaced or dismissed
  auto sleep = std::make_shared<CancellableSleep>();
  m_noticeTimer = sleep;
  [](QPointer<CompanionAppModel> model, std::shared_ptr<CancellableSleep> sleep, QString text,
     std::chrono::milliseconds duration) -> QCoro::Task<void> {
    if (co_await sleep->wait(duration)) co_return;
    if (model && model->m_noticeMessage == text) model->setNoticeMessage(std::nullopt);
  }(this, sleep, *shown, m_services->timings.noticeDuration);
}

void CompanionAppModel::setLastUpdated(std::optional<QDateTime> value) {
  VC_ASSIGN_COMPARABLE(m_lastUpdated, lastUpdatedChanged);
}

void CompanionAppModel::setLaunchAtLoginEnabled(bool value) {
  if (m_launchAtLoginEnabled != value) {
    m_launchAtLoginEnabled = value;
    Q_EMIT launchAtLoginEnabledChanged();
  }
  Q_EMIT statusPresentationDidChange();
}

void CompanionAppModel::storeKeepRunningInMenuBarWhenQuitting(bool value) {
  if (m_keepRunningInMenuBarWhenQuitting != value) {
    m_keepRunningInMenuBarWhenQuitting = value;
    Q_EMIT keepRunningInMenuBarWhenQuittingChanged();
  }
  m_services->preferences->setBool(kKeepRunningKey, value);
  Q_EMIT statusPresentationDidChange();
}

void CompanionAppModel::setLaunchAtLoginStatus(QString value) {
  VC_ASSIGN_COMPARABLE(m_launchAtLoginStatus, launchAtLoginStatusChanged);
}
void CompanionAppModel::setClientDraft(std::optional<ClientDraft> value) {
  VC_ASSIGN_COMPARABLE(m_clientDraft, clientDraftChanged);
}
void CompanionAppModel::setSelectedSection(DashboardSection value) {
  VC_ASSIGN_COMPARABLE(m_selectedSection, selectedSectionChanged);
}
void CompanionAppModel::setShowOnboarding(bool value) { VC_ASSIGN_COMPARABLE(m_showOnboarding, showOnboardingChanged); }
void CompanionAppModel::setHasCompletedGuidedExperience(bool value) {
  VC_ASSIGN_COMPARABLE(m_hasCompletedGuidedExperience, hasCompletedGuidedExperienceChanged);
}
void CompanionAppModel::setDisplayNameDraft(QString value) {
  VC_ASSIGN_COMPARABLE(m_displayNameDraft, displayNameDraftChanged);
}
void CompanionAppModel::setOnboardingDisplayNameDraft(QString value) {
  VC_ASSIGN_COMPARABLE(m_onboardingDisplayNameDraft, onboardingDisplayNameDraftChanged);
}
void CompanionAppModel::setOnboardingLaunchAtLoginEnabled(bool value) {
  VC_ASSIGN_COMPARABLE(m_onboardingLaunchAtLoginEnabled, onboardingLaunchAtLoginEnabledChanged);
}
void CompanionAppModel::setOnboardingErrorMessage(std::optional<QString> value) {
  VC_ASSIGN_COMPARABLE(m_onboardingErrorMessage, onboardingErrorMessageChanged);
}
void CompanionAppModel::setIsPairingOverlayPresented(bool value) {
  VC_ASSIGN_COMPARABLE(m_isPairingOverlayPresented, isPairingOverlayPresentedChanged);
}
void CompanionAppModel::setIsCompletingOnboarding(bool value) {
  VC_ASSIGN_COMPARABLE(m_isCompletingOnboarding, isCompletingOnboardingChanged);
}
void CompanionAppModel::setIsBusy(bool value) { VC_ASSIGN_COMPARABLE(m_isBusy, isBusyChanged); }
void CompanionAppModel::setIsRefreshing(bool value) { VC_ASSIGN_COMPARABLE(m_isRefreshing, isRefreshingChanged); }

void CompanionAppModel::setUpdateInstallState(UpdateInstallState value) {
  if (!(m_updateInstallState == value)) {
    m_updateInstallState = std::move(value);
    Q_EMIT updateInstallStateChanged();
  }
  Q_EMIT statusPresentationDidChange();
}

#undef VC_ASSIGN_COMPARABLE

void CompanionAppModel::displayNameEdited() { m_isEditingDisplayName = true; }

void CompanionAppModel::displayNameEditingFinished() {
  if (m_runtime && m_displayNameDraft.trimmed() == m_runtime->identity.displayName) m_isEditingDisplayName = false;
}

// ---- Derived values -----------------------------------------------------------

bool CompanionAppModel::isPaired() const { return app::isPaired(m_runtime); }
bool CompanionAppModel::isPairingPending() const { return app::isPairingPending(m_runtime); }
QList<model::ClientConfig> CompanionAppModel::currentClients() const {
  return sortedClients(m_runtime, m_services->region.locale);
}
int CompanionAppModel::completedSteps() const { return app::completedSteps(m_showOnboarding, m_runtime); }
int CompanionAppModel::onboardingStepIndex() const { return sectionIndex(m_selectedSection); }
QString CompanionAppModel::quickStatusTitle() const {
  return app::quickStatusTitle(m_health, m_errorMessage, isPairingPending());
}
StatusTint CompanionAppModel::healthTint() const { return app::healthTint(m_health, m_errorMessage); }
StatusTint CompanionAppModel::menuBarStatusTint() const { return app::menuBarStatusTint(m_health, m_errorMessage); }
QString CompanionAppModel::updateSummary() const { return app::updateSummary(m_updateInstallState, m_releaseStatus); }
bool CompanionAppModel::showsMenuBarUpdateIndicator() const {
  return app::showsMenuBarUpdateIndicator(m_updateInstallState, m_releaseStatus);
}
QString CompanionAppModel::updateActionLabel() const {
  return app::updateActionLabel(m_updateInstallState, m_releaseStatus);
}
QString CompanionAppModel::updateStatusDetail() const {
  return app::updateStatusDetail(m_updateInstallState, m_releaseStatus);
}
QString CompanionAppModel::dashboardSummaryText() const {
  return app::dashboardSummaryText(m_noticeMessage, m_errorMessage, m_health);
}
QString CompanionAppModel::connectionModeLabel() const { return app::connectionModeLabel(m_health); }
StatusTint CompanionAppModel::connectionModeTint() const { return app::connectionModeTint(m_health); }
QString CompanionAppModel::connectionModeDescription() const { return app::connectionModeDescription(m_health); }
QString CompanionAppModel::relayStatusLabel() const { return app::relayStatusLabel(m_runtime); }
StatusTint CompanionAppModel::relayStatusTint() const { return app::relayStatusTint(m_runtime); }
QString CompanionAppModel::relayStatusDescription() const { return app::relayStatusDescription(m_health, m_runtime); }
std::optional<QString> CompanionAppModel::relayStatusDetail() const {
  return app::relayStatusDetail(m_runtime, m_services->region.locale, m_services->region.timeZone);
}
QString CompanionAppModel::localAccessLabel() const { return app::localAccessLabel(m_runtime, m_health); }
StatusTint CompanionAppModel::localAccessTint() const { return app::localAccessTint(m_runtime); }
QString CompanionAppModel::localAccessDescription() const { return app::localAccessDescription(m_health, m_runtime); }
std::optional<QString> CompanionAppModel::localAccessDetail() const { return app::localAccessDetail(m_runtime); }
QString CompanionAppModel::pairingStatusLabel() const { return app::pairingStatusLabel(m_runtime); }
StatusTint CompanionAppModel::pairingStatusTint() const { return app::pairingStatusTint(m_runtime); }
QString CompanionAppModel::pairingStatusDescription() const { return app::pairingStatusDescription(m_runtime); }
std::optional<QString> CompanionAppModel::pairingStatusDetail() const { return app::pairingStatusDetail(m_runtime); }
QString CompanionAppModel::settingsDisplayNamePreview() const {
  return app::settingsDisplayNamePreview(m_displayNameDraft);
}

const platform::Clock& CompanionAppModel::clock() const { return *m_services->clock; }

QString CompanionAppModel::installedVersionForReleaseChecks() const {
  if (m_runtime)
    if (auto version = nilIfEmpty(m_runtime->identity.agentVersion)) return *version;
  return companionVersion();
}

QString CompanionAppModel::companionVersion() const {
  const std::optional<QString> version = m_services->bundleInfo->shortVersion();
  if (version && !version->trimmed().isEmpty()) return *version;
  return QStringLiteral("1.0.0");
}

QString CompanionAppModel::companionBuildNumber() const {
  return m_services->bundleInfo->buildVersion().value_or(QStringLiteral("1"));
}

// ---- Start-up, refresh and loops ------------------------------------------------

void CompanionAppModel::startIfNeeded() {
  if (m_hasStarted) return;
  m_hasStarted = true;
  bootstrap();
}

QCoro::Task<void> CompanionAppModel::bootstrap() {
  setIsBusy(true);
  refreshLaunchAtLoginState();
  AppError error = co_await ensureCompanionRunning();
  if (!error) error = co_await refresh(true);
  if (!error) {
    QList<model::ClientConfig> clients = currentClients();
    error = co_await prepareLocalNetworkAccessIfNeeded(std::move(clients));
  }
  // Start-up shows the failure as it comes, untrimmed.
  if (error) setErrorMessage(error.message());
  consumePendingUpdateResultIfNeeded();
  scheduleRefreshLoop();
  scheduleUpdateLoop();
  setIsBusy(false);
}

QCoro::Task<AppError> CompanionAppModel::ensureCompanionRunning() {
  const QString version = companionVersion();
  co_return co_await whileAlive(m_services->processController->ensureRunning(version));
}

void CompanionAppModel::refreshLaunchAtLoginState() {
  const platform::LoginItems& items = *m_services->loginItems;
  setLaunchAtLoginEnabled(items.status() == platform::LoginItems::Enabled);
  setLaunchAtLoginStatus(runtime::LaunchAtLoginManager::statusText(items.status()));
}

QCoro::Task<AppError> CompanionAppModel::prepareLocalNetworkAccessIfNeeded(QList<model::ClientConfig> clients) {
  const platform::Result<bool> warmed =
      co_await whileAlive(m_services->localNetwork->prepareIfNeeded(std::move(clients)));
  if (!warmed.ok()) co_return warmed.error();
  if (!warmed.value()) co_return AppError();
  co_return co_await restartAfterWarmUp();
}

QCoro::Task<AppError> CompanionAppModel::prepareLocalNetworkAccessIfNeeded(ClientDraft draft) {
  LocalNetworkWarmup& warmup = *m_services->localNetwork;
  if (warmup.didWarmLocalNetworkAccess()) co_return AppError();
  // The target as typed: untrimmed host, chosen kind.
  if (!warmup.requiresLocalNetworkAccess(draft.host, draft.port, draft.hostKind)) co_return AppError();
  const platform::Result<bool> warmed =
      co_await whileAlive(warmup.prepareIfNeeded(draft.host, draft.port, draft.hostKind));
  if (!warmed.ok()) co_return warmed.error();
  if (!warmed.value()) co_return AppError();
  co_return co_await restartAfterWarmUp();
}

// The first successful warm-up of the run: the companion restarts so that it
// runs with the access the system just granted.
QCoro::Task<AppError> CompanionAppModel::restartAfterWarmUp() {
  co_await whileAlive(m_services->processController->stop());
  AppError error = co_await ensureCompanionRunning();
  if (error) co_return error;
  co_return co_await refresh(true);
}

QCoro::Task<AppError> CompanionAppModel::refresh(bool showErrors) {
  setIsRefreshing(true);
  const model::CompanionAPI& api = *m_services->api;
  // The three requests run at once; health and diagnostics never fail the refresh.
  auto runtimeTask = api.runtimeSnapshot();
  auto healthTask = api.healthSummary();
  auto diagnosticsTask = api.diagnostics(kDiagnosticsLimit);

  platform::Result<model::RuntimeSnapshot> snapshot = co_await whileAlive(std::move(runtimeTask));
  if (!snapshot.ok()) {
    co_await whileAlive(std::move(healthTask));
    co_await whileAlive(std::move(diagnosticsTask));
    const AppError error = snapshot.error();
    if (showErrors) setErrorMessage(error.message());
    setIsRefreshing(false);
    co_return error;
  }
  // Work from this reply: an overlapping refresh may write runtime meanwhile.
  const model::RuntimeSnapshot current = snapshot.value();
  setRuntime(current);
  platform::Result<model::HealthSummary> health = co_await whileAlive(std::move(healthTask));
  setHealth(health.ok() ? std::optional<model::HealthSummary>(std::move(health).value()) : m_health);
  platform::Result<QList<model::DiagnosticEvent>> events = co_await whileAlive(std::move(diagnosticsTask));
  setDiagnostics(events.ok() ? std::move(events).value() : m_diagnostics);
  setLastUpdated(m_services->clock->now());
  setErrorMessage(std::nullopt);
  if (!m_isEditingDisplayName) setDisplayNameDraft(current.identity.displayName);
  if (m_showOnboarding) setOnboardingErrorMessage(std::nullopt);

  co_await refreshPairingArtifactsIfNeeded(current.identity.pairing);
  syncPairingOverlayPresentation(current.identity.pairing);

  const QString installedVersion = nilIfEmpty(current.identity.agentVersion).value_or(companionVersion());
  co_await refreshReleaseStatus(installedVersion);
  refreshLaunchAtLoginState();

  seedOnboardingStateIfNeeded(current);
  seedGuidedExperienceIfNeeded(current);
  reconcileSelectedSection();
  setIsRefreshing(false);
  co_return AppError();
}

QCoro::Task<void> CompanionAppModel::refreshPairingArtifactsIfNeeded(model::PairingStatePayload pairing) {
  if (pairing.status == model::PairingStatus::pending && pairing.code) {
    const QString code = *pairing.code;
    if (code == m_lastPairingCode) co_return;  // link and image are current
    platform::Result<model::PairingLinkPayload> link = co_await whileAlive(m_services->api->pairingLink(code));
    if (!link.ok()) {
      // Nothing shown; the next refresh asks again.
      setPairingLink(std::nullopt);
      if (m_pairingQRCode) setPairingQRCode(std::nullopt);
      co_return;
    }
    std::optional<QImage> image = PairingQRCodeRenderer::image(link.value().webUrl, kQRCodeDimension);
    setPairingLink(std::move(link).value());
    setPairingQRCode(std::move(image));
    m_lastPairingCode = code;
    co_return;
  }
  setPairingLink(std::nullopt);
  if (m_pairingQRCode) setPairingQRCode(std::nullopt);
  m_lastPairingCode.clear();
}

void CompanionAppModel::syncPairingOverlayPresentation(const model::PairingStatePayload& pairing) {
  const QString code = pairing.code.value_or(QString()).trimmed();
  if (pairing.status == model::PairingStatus::pending && !code.isEmpty()) {
    // The guided setup shows code, link and QR itself.
    if (!m_hasCompletedGuidedExperience) {
      setIsPairingOverlayPresented(false);
      return;
    }
    if (code == m_lastPresentedPairingCode) return;  // the user's choice stands for this code
    m_lastPresentedPairingCode = code;
    setIsPairingOverlayPresented(true);
    return;
  }
  setIsPairingOverlayPresented(false);
  m_lastPresentedPairingCode.clear();
}

QCoro::Task<void> CompanionAppModel::refreshReleaseStatus(QString installedVersion) {
  platform::Result<ResolvedReleaseStatus> status =
      co_await whileAlive(m_services->releaseService->currentStatus(installedVersion));
  // The feed is optional: on failure the previous status stays.
  if (status.ok()) setReleaseStatus(std::move(status).value());
}

void CompanionAppModel::consumePendingUpdateResultIfNeeded() {
  QFile file(QDir(m_services->paths.updatesDirectory).filePath(QStringLiteral("last-update-result.txt")));
  if (!file.open(QIODevice::ReadOnly)) return;
  const QString text = QString::fromUtf8(file.readAll());
  file.close();
  file.remove();  // shown at most once, whatever it holds
  const std::optional<UpdateResult> result = parseUpdateResult(text);
  if (!result) return;
  const QString sentence = updateResultSentence(*result);
  if (result->kind == UpdateResult::Kind::Success) {
    setUpdateInstallState(UpdateInstallState::idle());
    setNoticeMessage(sentence);
  } else {
    setUpdateInstallState(UpdateInstallState::failed(sentence));
    setErrorMessage(sentence);
  }
}

void CompanionAppModel::scheduleRefreshLoop() {
  if (m_refreshLoop) m_refreshLoop->cancel();
  auto sleep = std::make_shared<CancellableSleep>();
  m_refreshLoop = sleep;
  [](QPointer<CompanionAppModel> weak, std::shared_ptr<CancellableSleep> sleep) -> QCoro::Task<void> {
    while (weak && !sleep->isCancelled()) {
      if (co_await sleep->wait(weak->m_services->timings.refreshInterval)) co_return;
      if (!weak) co_return;
      const AppError error = co_await weak->refresh(false);
      // The loop's failures reach the banner too, as they come.
      if (error && weak) weak->setErrorMessage(error.message());
    }
  }(this, sleep);
}

void CompanionAppModel::scheduleUpdateLoop() {
  if (m_updateLoop) m_updateLoop->cancel();
  auto sleep = std::make_shared<CancellableSleep>();
  m_updateLoop = sleep;
  [](QPointer<CompanionAppModel> weak, std::shared_ptr<CancellableSleep> sleep) -> QCoro::Task<void> {
    while (weak && !sleep->isCancelled()) {
      if (co_await sleep->wait(weak->m_services->timings.updateCheckInterval)) co_return;
      if (!weak) co_return;
      const QString installed = weak->installedVersionForReleaseChecks();
      platform::Result<ResolvedReleaseStatus> status =
          co_await weak->whileAlive(weak->m_services->releaseService->currentStatus(installed));
      if (weak && status.ok()) weak->setReleaseStatus(std::move(status).value());
    }
  }(this, sleep);
}

// ---- Guided setup ------------------------------------------------------------

void CompanionAppModel::seedOnboardingStateIfNeeded(const model::RuntimeSnapshot& snapshot) {
  if (!m_showOnboarding || m_hasSeededOnboardingState) return;
  const SystemNameReadings readings = MacDeviceName::read(*m_services->systemNames);
  const QString& stored = snapshot.identity.displayName;
  setOnboardingDisplayNameDraft(MacDeviceName::shouldPreferComputerName(stored, readings)
                                    ? MacDeviceName::computerName(readings)
                                    : stored);
  setOnboardingLaunchAtLoginEnabled(m_launchAtLoginEnabled);
  m_hasSeededOnboardingState = true;
}

void CompanionAppModel::seedGuidedExperienceIfNeeded(const model::RuntimeSnapshot& snapshot) {
  if (m_services->preferences->has(kGuidedExperienceKey)) return;
  if (m_showOnboarding) return;
  if (snapshot.identity.pairing.status != model::PairingStatus::paired) return;
  if (snapshot.clients.isEmpty()) return;
  setHasCompletedGuidedExperience(true);
  m_services->preferences->setBool(kGuidedExperienceKey, true);
}

void CompanionAppModel::reconcileSelectedSection() {
  const SetupFacts facts{m_showOnboarding, isPairingPending(), isPaired(), !currentClients().isEmpty()};
  const bool first = !m_hasInitializedSection;
  setSelectedSection(reconciledSection(m_selectedSection, facts, first, m_hasCompletedGuidedExperience));
  m_hasInitializedSection = true;
}

// ---- Actions -------------------------------------------------------------------

// The action wrapper's two halves around each wrapped action's steps.
bool CompanionAppModel::beginAction(const QString& fallback) {
  // The same action started again while it runs (a double click) is not sent twice.
  if (m_runningActions.contains(fallback)) return false;
  m_runningActions.append(fallback);
  setIsBusy(true);
  setNoticeMessage(std::nullopt);
  setErrorMessage(std::nullopt);
  return true;
}

void CompanionAppModel::finishAction(const QString& fallback, const AppError& error) {
  if (error) setErrorMessage(nilIfEmpty(error.message()).value_or(fallback));
  m_runningActions.removeOne(fallback);
  setIsBusy(false);
}

QCoro::Task<void> CompanionAppModel::refreshFromToolbar() {
  const QString fallback = QStringLiteral("Could not refresh Velmarin Connect.");
  if (!beginAction(fallback)) co_return;
  AppError error = co_await ensureCompanionRunning();
  if (!error) error = co_await refresh(true);
  if (!error) {
    QList<model::ClientConfig> clients = currentClients();
    error = co_await prepareLocalNetworkAccessIfNeeded(std::move(clients));
  }
  if (!error) setNoticeMessage(QStringLiteral("Companion status refreshed."));
  finishAction(fallback, error);
}

QCoro::Task<void> CompanionAppModel::beginPairing() {
  const QString fallback = QStringLiteral("Could not start pairing.");
  if (!beginAction(fallback)) co_return;
  const std::optional<QString> name = nilIfEmpty(m_displayNameDraft);
  const platform::Result<model::PairingStatePayload> begun = co_await whileAlive(m_services->api->beginPairing(name));
  AppError error = begun.error();
  if (!error) error = co_await refresh(true);
  if (!error) {
    setSelectedSection(DashboardSection::Pairing);
    setNoticeMessage(
        QStringLiteral("Scan the QR code in Velmarin on Android or open the pairing link from your phone."));
  }
  finishAction(fallback, error);
}

QCoro::Task<void> CompanionAppModel::cancelPairing() {
  const QString fallback = QStringLiteral("Could not cancel pairing.");
  if (!beginAction(fallback)) co_return;
  const QString reason = QStringLiteral("macos_app_cancel_pairing");
  const platform::Result<model::PairingStatePayload> reset = co_await whileAlive(m_services->api->resetPairing(reason));
  AppError error = reset.error();
  if (!error) error = co_await refresh(true);
  finishAction(fallback, error);
}

QCoro::Task<void> CompanionAppModel::resetPairing() {
  const QString fallback = QStringLiteral("Could not unpair this companion.");
  if (!beginAction(fallback)) co_return;
  const QString reason = QStringLiteral("macos_app_reset");
  const platform::Result<model::PairingStatePayload> reset = co_await whileAlive(m_services->api->resetPairing(reason));
  AppError error = reset.error();
  if (!error) error = co_await refresh(true);
  if (!error) {
    setSelectedSection(DashboardSection::Pairing);
    setNoticeMessage(
        QStringLiteral("The companion was unpaired. Pair again from Velmarin on Android when you are ready."));
  }
  finishAction(fallback, error);
}

void CompanionAppModel::copyPairingCode() {
  if (!m_runtime || !m_runtime->identity.pairing.code) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(*m_runtime->identity.pairing.code);
  setNoticeMessage(QStringLiteral("Pairing code copied."));
}

void CompanionAppModel::copyPairingLink() {
  if (!m_pairingLink) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(m_pairingLink->webUrl);
  setNoticeMessage(QStringLiteral("Pairing link copied."));
}

void CompanionAppModel::openPairingLink() {
  if (!m_pairingLink) return;
  if (auto url = webAddress(m_pairingLink->webUrl)) m_services->workspace->openUrl(*url);
}

void CompanionAppModel::presentPairingOverlay() {
  if (!isPairingPending()) return;
  if (m_runtime->identity.pairing.code) m_lastPresentedPairingCode = *m_runtime->identity.pairing.code;
  setIsPairingOverlayPresented(true);
}

QCoro::Task<void> CompanionAppModel::saveClientDraft(ClientDraft draft) {
  const QString fallback = QStringLiteral("Could not save the torrent client.");
  if (!beginAction(fallback)) co_return;
  AppError error = co_await prepareLocalNetworkAccessIfNeeded(draft);
  if (!error) {
    const model::ClientConfig record = draft.asClientConfig();
    const platform::Result<model::ClientConfig> saved = co_await whileAlive(m_services->api->saveClient(record));
    error = saved.error();
  }
  if (!error) {
    setClientDraft(std::nullopt);  // stored: the editor closes
    error = co_await refresh(true);
  }
  if (!error) {
    setSelectedSection(DashboardSection::Clients);
    setNoticeMessage(QStringLiteral("Torrent client saved."));
  }
  finishAction(fallback, error);
}

QCoro::Task<void> CompanionAppModel::deleteClient(model::ClientConfig client) {
  const QString fallback = QStringLiteral("Could not remove ") + client.label + QStringLiteral(".");
  if (!beginAction(fallback)) co_return;
  AppError error = co_await whileAlive(m_services->api->deleteClient(client.id));
  if (!error) error = co_await refresh(true);
  if (!error) setNoticeMessage(client.label + QStringLiteral(" was removed."));
  finishAction(fallback, error);
}

QCoro::Task<void> CompanionAppModel::probeClient(model::ClientConfig client) {
  const QString fallback = QStringLiteral("Could not test ") + client.label + QStringLiteral(".");
  if (!beginAction(fallback)) co_return;
  QList<model::ClientConfig> tested;
  tested.append(client);
  AppError error = co_await prepareLocalNetworkAccessIfNeeded(std::move(tested));
  if (!error) {
    const std::optional<QString> id = client.id;
    const platform::Result<QList<model::ClientConfig>> probed = co_await whileAlive(m_services->api->probeClients(id));
    error = probed.error();
  }
  if (!error) error = co_await refresh(true);
  if (!error) setNoticeMessage(client.label + QStringLiteral(" was tested again."));
  finishAction(fallback, error);
}

QCoro::Task<void> CompanionAppModel::probeAllClients() {
  const QString fallback = QStringLiteral("Could not test the configured clients.");
  if (!beginAction(fallback)) co_return;
  QList<model::ClientConfig> clients = currentClients();
  AppError error = co_await prepareLocalNetworkAccessIfNeeded(std::move(clients));
  if (!error) {
    const std::optional<QString> everyClient;
    const platform::Result<QList<model::ClientConfig>> probed =
        co_await whileAlive(m_services->api->probeClients(everyClient));
    error = probed.error();
  }
  if (!error) error = co_await refresh(true);
  if (!error) setNoticeMessage(QStringLiteral("All configured clients were tested."));
  finishAction(fallback, error);
}

QCoro::Task<void> CompanionAppModel::saveDisplayName() {
  const std::optional<QString> name = nilIfEmpty(m_displayNameDraft);
  if (!name) {
    setErrorMessage(QStringLiteral("Enter a companion name before saving."));
    co_return;
  }
  m_isEditingDisplayName = false;
  const QString fallback = QStringLiteral("Could not update the companion name.");
  if (!beginAction(fallback)) co_return;
  AppError error = co_await whileAlive(m_services->api->updateDisplayName(*name));
  if (!error) error = co_await refresh(true);
  if (!error) setNoticeMessage(QStringLiteral("Companion name updated."));
  finishAction(fallback, error);
}

QCoro::Task<void> CompanionAppModel::setLaunchAtLogin(bool enabled) {
  platform::LoginItems& items = *m_services->loginItems;
  const platform::AppError error = enabled ? items.registerApp() : items.unregisterApp();
  if (error) {
    setErrorMessage(error.message());
    refreshLaunchAtLoginState();
    co_return;
  }
  refreshLaunchAtLoginState();
  setNoticeMessage(enabled ? QStringLiteral("Velmarin Connect will launch when you log in.")
                           : QStringLiteral("Velmarin Connect will stay manual."));
}

void CompanionAppModel::setKeepRunningInMenuBarWhenQuitting(bool value) {
  if (value == m_keepRunningInMenuBarWhenQuitting) return;
  storeKeepRunningInMenuBarWhenQuitting(value);
  setNoticeMessage(platform::onDesktop(value
                                           ? QStringLiteral("Cmd+Q will close the windows and keep Velmarin Connect in the menu bar.")
                                           : QStringLiteral("Cmd+Q will fully quit Velmarin Connect.")));
}

QCoro::Task<void> CompanionAppModel::restartCompanion() {
  const QString fallback = QStringLiteral("Could not restart the companion runtime.");
  if (!beginAction(fallback)) co_return;
  co_await whileAlive(m_services->processController->stop());
  AppError error = co_await ensureCompanionRunning();
  if (!error) error = co_await refresh(true);
  if (!error) setNoticeMessage(QStringLiteral("The bundled companion runtime restarted."));
  finishAction(fallback, error);
}

QCoro::Task<void> CompanionAppModel::completeOnboarding() {
  const std::optional<QString> name = nilIfEmpty(m_onboardingDisplayNameDraft);
  if (!name) {
    setOnboardingErrorMessage(QStringLiteral("Enter a companion name before continuing."));
    co_return;
  }
  setIsCompletingOnboarding(true);
  setOnboardingErrorMessage(std::nullopt);
  setErrorMessage(std::nullopt);

  AppError error;
  if (!m_runtime) error = co_await ensureCompanionRunning();
  // An equal name is not sent again.
  if (!error && (!m_runtime || m_runtime->identity.displayName != *name))
    error = co_await whileAlive(m_services->api->updateDisplayName(*name));
  if (!error && m_onboardingLaunchAtLoginEnabled != m_launchAtLoginEnabled) {
    platform::LoginItems& items = *m_services->loginItems;
    error = m_onboardingLaunchAtLoginEnabled ? items.registerApp() : items.unregisterApp();
    if (!error) refreshLaunchAtLoginState();
  }
  if (!error) error = co_await refresh(true);
  if (error) {
    // Shown in the step's own line, as it comes.
    setOnboardingErrorMessage(error.message());
    refreshLaunchAtLoginState();
    setIsCompletingOnboarding(false);
    co_return;
  }

  setDisplayNameDraft(*name);
  setShowOnboarding(false);
  setSelectedSection(suggestedSection({false, isPairingPending(), isPaired(), !currentClients().isEmpty()}));
  m_hasInitializedSection = true;
  m_services->preferences->setBool(kInitialSetupKey, true);
  setNoticeMessage(platform::onDesktop(QStringLiteral("Setup saved. You can pair this Mac from Velmarin on Android now.")));
  setIsCompletingOnboarding(false);
}

void CompanionAppModel::goToPreviousStep() {
  const int index = sectionIndex(m_selectedSection);
  if (index > 0) setSelectedSection(kAllDashboardSections[index - 1]);
}

void CompanionAppModel::finishGuidedExperience() {
  setHasCompletedGuidedExperience(true);
  m_services->preferences->setBool(kGuidedExperienceKey, true);
  setSelectedSection(DashboardSection::Guide);
  setNoticeMessage(QStringLiteral("Velmarin Connect is ready."));
}

void CompanionAppModel::revealLogs() { m_services->workspace->revealFile(m_services->paths.companionLogFile); }

void CompanionAppModel::revealDataDirectory() {
  m_services->workspace->revealFile(m_services->paths.companionDataDirectory);
}

void CompanionAppModel::openBrowserDashboard() { m_services->workspace->openUrl(m_services->api->baseUrl()); }

void CompanionAppModel::openDownloadsPage() { m_services->workspace->openUrl(m_services->paths.downloadsUrl); }

QCoro::Task<void> CompanionAppModel::shutdown() {
  if (m_hasShutdown) co_return;
  m_hasShutdown = true;
  for (auto* sleep : {&m_refreshLoop, &m_updateLoop, &m_noticeTimer}) {
    if (*sleep) (*sleep)->cancel();
    sleep->reset();
  }
  co_await whileAlive(m_services->processController->stop());
}

// ---- Updates -------------------------------------------------------------------

QCoro::Task<void> CompanionAppModel::checkForUpdates() { co_await runUpdateCheck(); }

QCoro::Task<void> CompanionAppModel::runUpdateCheck() {
  if (m_updateInstallState.isBusy()) co_return;
  setUpdateInstallState(UpdateInstallState::checking());
  const QString installed = installedVersionForReleaseChecks();
  platform::Result<ResolvedReleaseStatus> status =
      co_await whileAlive(m_services->releaseService->currentStatus(installed));
  if (!status.ok()) {
    const QString text = nilIfEmpty(status.error().message()).value_or(QStringLiteral("Could not check for updates."));
    setUpdateInstallState(UpdateInstallState::failed(text));
    setErrorMessage(text);
    co_return;
  }
  const bool hasUpdate = status.value().updateRequired || status.value().updateAvailable;
  const QString latest = nilIfEmpty(status.value().latestVersion).value_or(QStringLiteral("the latest build"));
  setReleaseStatus(std::move(status).value());
  setUpdateInstallState(UpdateInstallState::idle());
  setNoticeMessage(hasUpdate ? QStringLiteral("Velmarin Connect ") + latest + QStringLiteral(" is ready to install.")
                             : QStringLiteral("Velmarin Connect is up to date."));
}

void CompanionAppModel::openUpdateAction() {
  if (m_updateInstallState.isBusy()) return;
  if (!m_releaseStatus.updateAvailable && !m_releaseStatus.updateRequired) {
    runUpdateCheck();
    return;
  }
  // Only an https download installs in place, and only where the download's
  // signature can be checked.
  if (m_services->inAppInstallSupported) {
    const QUrl download(m_releaseStatus.downloadURL.trimmed(), QUrl::StrictMode);
    if (download.isValid() && download.scheme() == QLatin1String("https") && !download.host().isEmpty()) {
      [](QPointer<CompanionAppModel> model, QUrl url) -> QCoro::Task<void> {
        if (!model) co_return;
        const QString version = nilIfEmpty(model->m_releaseStatus.latestVersion).value_or(QStringLiteral("latest"));
        co_await model->installUpdate(url, version);
      }(this, download);
      return;
    }
  }
  if (auto page = webAddress(m_releaseStatus.primaryActionURL))
    m_services->workspace->openUrl(*page);
  else
    m_services->workspace->openUrl(m_services->paths.downloadsUrl);
}

QCoro::Task<void> CompanionAppModel::installUpdate(QUrl url, QString version) {
  setNoticeMessage(std::nullopt);
  setErrorMessage(std::nullopt);
  setUpdateInstallState(UpdateInstallState::downloading(version));
  const QString fileVersion = nilIfEmpty(version).value_or(QStringLiteral("latest"));
  const AppError error = co_await whileAlive(m_services->updateInstaller->downloadAndLaunch(url, fileVersion));
  if (error) {
    const QString text = nilIfEmpty(error.message()).value_or(QStringLiteral("Could not prepare the update."));
    setUpdateInstallState(UpdateInstallState::failed(text));
    setErrorMessage(text);
    co_return;
  }
  setUpdateInstallState(UpdateInstallState::installing(version));
  setNoticeMessage(QStringLiteral("Installing Velmarin Connect ") + version +
                   QStringLiteral(". The app will relaunch automatically."));
  CancellableSleep pause;
  co_await whileAlive(pause.wait(m_services->timings.relaunchPause));
  setUpdateInstallState(UpdateInstallState::relaunching(version));
  requestFullTermination();
}

void CompanionAppModel::requestFullTermination() {
  if (isSignalConnected(QMetaMethod::fromSignal(&CompanionAppModel::fullTerminationRequested)))
    Q_EMIT fullTerminationRequested();
  else
    QCoreApplication::quit();
}

void CompanionAppModel::dismissNotice() {
  if (m_noticeTimer) m_noticeTimer->cancel();
  m_noticeTimer.reset();
  setNoticeMessage(std::nullopt);
}

void CompanionAppModel::dismissError() {
  if (m_updateInstallState.kind() == UpdateInstallState::Kind::Failed)
    setUpdateInstallState(UpdateInstallState::idle());
  setErrorMessage(std::nullopt);
}

}  // namespace vc::macos::app
