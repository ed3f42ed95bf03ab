/*
 * Stores the app's state and derives the texts and colours the views show from it. State changes
 * go through small setters that store the value first and then emit its signal, so a slot that
 * reads back sees the new value. Several of them also emit statusPresentationDidChange(). Derived
 * values are computed on each call from the stored state; while m_isCompanionAnswering is false,
 * many of them use fixed "not answering" results or empty data instead. The actions at the end
 * hold almost no logic and pass the call to one of three collaborators, which share m_services
 * with the model.
 */
#include "macos/app/companion_app_model.h"

#include "macos/app/action_runner.h"
#include "macos/app/app_preferences.h"
#include "macos/app/cancellable_sleep.h"
#include "macos/app/mac_device_name.h"
#include "macos/app/refresh_coordinator.h"
#include "macos/app/status_texts.h"
#include "macos/app/text_utils.h"
#include "macos/app/update_flow.h"
#include "macos/platform/bundle_info.h"
#include "macos/platform/system_names.h"

#include <QPointer>

Q_LOGGING_CATEGORY(lcAppModel, "velmarin.app.model")

namespace vc::macos::app {

// The services move into shared ownership first, because the next initializer already dereferences
// m_services. Members are initialized in the order the class declares them, so m_services must
// stay declared before m_preferences.
CompanionAppModel::CompanionAppModel(CompanionAppServices services, QObject* parent)
    : QObject(parent),
      m_services(std::make_shared<CompanionAppServices>(std::move(services))),
      m_preferences(std::make_unique<AppPreferences>(*m_services->preferences)) {
  // Read directly: the initial values are not written back.
  m_keepRunningInMenuBarWhenQuitting = m_preferences->keepRunningInMenuBarWhenQuitting();
  // Inverted on purpose: the preference records that setup is done, the property that onboarding
  // must still show.
  m_showOnboarding = !m_preferences->didCompleteInitialSetup();
  m_hasCompletedGuidedExperience = m_preferences->didCompleteGuidedExperience();
  m_displayNameDraft = computerName();
  m_onboardingDisplayNameDraft = computerName();
  // The refresher must exist before the action runner, which is given a reference to it.
  // Destruction runs in reverse order of declaration, so the runner goes before the refresher, and
  // all three go before the state and services declared above them.
  m_refresher = std::make_unique<RefreshCoordinator>(*this, m_services);
  m_actions = std::make_unique<ActionRunner>(*this, *m_refresher, m_services);
  m_updates = std::make_unique<UpdateFlow>(*this, m_services);
}

// Defined here and not in the header, because destroying the unique_ptr members needs the full
// collaborator types, which the header only forward-declares.
CompanionAppModel::~CompanionAppModel() {
  // Cut every wait short, so no loop outlives the object it serves.
  stopNoticeTimer();
  m_refresher->stopLoops();
}

QString CompanionAppModel::computerName() const {
  return MacDeviceName::computerName(MacDeviceName::read(*m_services->systemNames));
}

// ---- Publication ------------------------------------------------------------

#define VC_ASSIGN_COMPARABLE(field, signal) \
  if (field == value) return;               \
  field = std::move(value);                 \
  Q_EMIT signal()

// Nothing is compared, so an equal snapshot is announced too. Both signals come after the
// assignment.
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

// The QR image is a separate value that this setter leaves alone, so whoever changes the link must
// also write the image through setPairingQRCode().
void CompanionAppModel::setPairingLink(std::optional<model::PairingLinkPayload> value) {
  m_pairingLink = std::move(value);
  Q_EMIT pairingLinkChanged();
}

// The macro expects a parameter called value and contains a plain return, so an equal value leaves
// the whole setter and anything written after the macro would be skipped. Setters that must also
// emit statusPresentationDidChange() are therefore written out by hand. Images are compared by
// content, so an identical new QR picture emits nothing.
void CompanionAppModel::setPairingQRCode(std::optional<QImage> value) {
  VC_ASSIGN_COMPARABLE(m_pairingQRCode, pairingQRCodeChanged);
}

// The source is recorded even when the text stays the same. If a refresh showed "Timed out" and an
// action then reports the same words, no errorMessageChanged() follows, but the message now
// belongs to the action and clearRefreshError() leaves it standing.
void CompanionAppModel::setErrorMessage(std::optional<QString> value, ErrorSource source) {
  m_errorSource = source;
  if (m_errorMessage != value) {
    m_errorMessage = std::move(value);
    Q_EMIT errorMessageChanged();
  }
  Q_EMIT statusPresentationDidChange();
}

// Writing the same text again emits no noticeMessageChanged() but does restart the wait. With a
// 4.5 s duration, a notice set at 0 s and repeated at 3 s disappears at 7.5 s.
void CompanionAppModel::setNoticeMessage(std::optional<QString> value) {
  if (m_noticeMessage != value) {
    m_noticeMessage = std::move(value);
    Q_EMIT noticeMessageChanged();
  }
  Q_EMIT statusPresentationDidChange();
  // Must follow the assignment, because the timer takes its text from m_noticeMessage.
  restartNoticeTimer();
}

void CompanionAppModel::clearRefreshError() {
  if (m_errorMessage && m_errorSource == ErrorSource::Refresh) setErrorMessage(std::nullopt);
}

// May be called with no timer running. The waiting coroutine holds its own reference to the sleep,
// so dropping the model's reference here does not destroy it under the coroutine.
void CompanionAppModel::stopNoticeTimer() {
  if (m_noticeTimer) m_noticeTimer->cancel();
  m_noticeTimer.reset();
}

void CompanionAppModel::restartNoticeTimer() {
  stopNoticeTimer();
  const std::optional<QString> shown = nilIfEmpty(m_noticeMessage);
  if (!shown) return;  // a blank notice stays until replaced or dismissed
  // Every wait gets its own sleep object, so cancelling the previous one cannot end the new one.
  auto sleep = std::make_shared<CancellableSleep>(*m_services->timers);
  m_noticeTimer = sleep;
  // The lambda captures nothing on purpose. Its closure is a temporary that is gone after this
  // statement, while parameters are copied into the coroutine frame and survive the wait. The
  // QPointer becomes null if the model is destroyed meanwhile. The returned task is dropped and
  // the coroutine runs on by itself.
  [](QPointer<CompanionAppModel> model, std::shared_ptr<CancellableSleep> sleep, QString text,
     std::chrono::milliseconds duration) -> QCoro::Task<void> {
    // A true result means the wait was cancelled, so the notice is left to whoever cancelled it.
    if (co_await sleep->wait(duration)) co_return;
    // The text is compared again so that an expired wait does not remove a different notice.
    // Clearing re-enters restartNoticeTimer(), which finds no text and starts no new wait.
    if (model && model->m_noticeMessage == text) model->setNoticeMessage(std::nullopt);
  }(this, sleep, *shown, m_services->timings.noticeDuration);
}

// QDateTime equality compares moments, so the same instant given in another time zone counts as
// unchanged.
void CompanionAppModel::setLastUpdated(std::optional<QDateTime> value) {
  VC_ASSIGN_COMPARABLE(m_lastUpdated, lastUpdatedChanged);
}

// Only records the state for the views; the user's request to change it goes through
// setLaunchAtLogin().
void CompanionAppModel::setLaunchAtLoginEnabled(bool value) {
  if (m_launchAtLoginEnabled != value) {
    m_launchAtLoginEnabled = value;
    Q_EMIT launchAtLoginEnabledChanged();
  }
  Q_EMIT statusPresentationDidChange();
}

// The constructor assigns the field directly instead of calling this, since each call here writes
// the preference. The write comes after the change signal, so a directly connected slot still
// finds the old stored preference.
void CompanionAppModel::storeKeepRunningInMenuBarWhenQuitting(bool value) {
  if (m_keepRunningInMenuBarWhenQuitting != value) {
    m_keepRunningInMenuBarWhenQuitting = value;
    Q_EMIT keepRunningInMenuBarWhenQuittingChanged();
  }
  m_preferences->set(PreferenceKey::KeepRunningInMenuBarWhenQuitting, value);
  Q_EMIT statusPresentationDidChange();
}

void CompanionAppModel::setLaunchAtLoginStatus(QString value) {
  VC_ASSIGN_COMPARABLE(m_launchAtLoginStatus, launchAtLoginStatusChanged);
}
// A draft's own id takes part in the comparison, so replacing one blank draft with another is
// announced even when all visible fields match.
void CompanionAppModel::setClientDraft(std::optional<ClientDraft> value) {
  VC_ASSIGN_COMPARABLE(m_clientDraft, clientDraftChanged);
}
void CompanionAppModel::setSelectedSection(DashboardSection value) {
  VC_ASSIGN_COMPARABLE(m_selectedSection, selectedSectionChanged);
}
// Changes the property only; this setter does not store the completed-setup preference that the
// constructor reads.
void CompanionAppModel::setShowOnboarding(bool value) { VC_ASSIGN_COMPARABLE(m_showOnboarding, showOnboardingChanged); }
void CompanionAppModel::setHasCompletedGuidedExperience(bool value) {
  VC_ASSIGN_COMPARABLE(m_hasCompletedGuidedExperience, hasCompletedGuidedExperienceChanged);
}
// Does not mark the name as being edited. A view reports typing separately through
// displayNameEdited(), so a draft written by the program is not mistaken for the user's input.
void CompanionAppModel::setDisplayNameDraft(QString value) {
  VC_ASSIGN_COMPARABLE(m_displayNameDraft, displayNameDraftChanged);
}
void CompanionAppModel::setOnboardingDisplayNameDraft(QString value) {
  VC_ASSIGN_COMPARABLE(m_onboardingDisplayNameDraft, onboardingDisplayNameDraftChanged);
}
// Holds the choice made during onboarding, apart from m_launchAtLoginEnabled, which stays as it
// is.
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

// An unchanged value emits neither signal, so repeated reads with the same outcome cause no
// redraw. A real change needs both, because the status title and tints below switch on this flag.
// The stored health and runtime are not cleared here.
void CompanionAppModel::setIsCompanionAnswering(bool value) {
  if (m_isCompanionAnswering == value) return;
  m_isCompanionAnswering = value;
  Q_EMIT isCompanionAnsweringChanged();
  Q_EMIT statusPresentationDidChange();
}

#undef VC_ASSIGN_COMPARABLE

void CompanionAppModel::displayNameEdited() { m_isEditingDisplayName = true; }

// The mark goes only when a snapshot exists and the trimmed draft equals its name. With "Studio"
// stored, " Studio " clears the mark and "Studio 2" keeps it. The draft itself is not trimmed.
void CompanionAppModel::displayNameEditingFinished() {
  if (m_runtime && m_displayNameDraft.trimmed() == m_runtime->identity.displayName) m_isEditingDisplayName = false;
}

// ---- Derived values -----------------------------------------------------------

bool CompanionAppModel::isPaired() const { return app::isPaired(m_runtime); }
// The app:: prefix is required here and in the methods below: an unqualified name would find the
// member of the same name first, and the call with arguments would not compile.
bool CompanionAppModel::isPairingPending() const { return app::isPairingPending(m_runtime); }
// Works on a list of its own, so withholding the test results leaves the stored snapshot untouched
// and they show again once the companion answers.
QList<model::ClientConfig> CompanionAppModel::currentClients() const {
  QList<model::ClientConfig> clients = sortedClients(m_runtime, m_services->region.locale);
  if (!m_isCompanionAnswering)
    for (model::ClientConfig& client : clients) withheldTestResult(client);
  return clients;
}
int CompanionAppModel::completedSteps() const { return app::completedSteps(m_showOnboarding, m_runtime); }
int CompanionAppModel::onboardingStepIndex() const { return sectionIndex(m_selectedSection); }
// Not answering outranks health, the error text and a pending pairing, since the stored health may
// be out of date by then.
QString CompanionAppModel::quickStatusTitle() const {
  if (!m_isCompanionAnswering) return notAnsweringTitle();
  return app::quickStatusTitle(m_health, m_errorMessage, isPairingPending());
}
StatusTint CompanionAppModel::healthTint() const {
  return m_isCompanionAnswering ? app::healthTint(m_health, m_errorMessage) : StatusTint::Red;
}
StatusTint CompanionAppModel::menuBarStatusTint() const {
  return m_isCompanionAnswering ? app::menuBarStatusTint(m_health, m_errorMessage) : StatusTint::Red;
}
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
// While the companion does not answer, what it reported about its live
// connections is withheld; what it stores (pairing, clients) still shows.
const std::optional<model::HealthSummary>& CompanionAppModel::liveHealth() const {
  // The function returns a reference, so the empty value needs static storage. Both branches are
  // const lvalues of one type; if they differed, the conditional would build a temporary and the
  // reference would dangle.
  static const std::optional<model::HealthSummary> none;
  return m_isCompanionAnswering ? m_health : none;
}
const std::optional<model::RuntimeSnapshot>& CompanionAppModel::liveRuntime() const {
  static const std::optional<model::RuntimeSnapshot> none;
  return m_isCompanionAnswering ? m_runtime : none;
}

QString CompanionAppModel::connectionModeLabel() const { return app::connectionModeLabel(liveHealth()); }
StatusTint CompanionAppModel::connectionModeTint() const { return app::connectionModeTint(liveHealth()); }
QString CompanionAppModel::connectionModeDescription() const {
  return m_isCompanionAnswering ? app::connectionModeDescription(m_health) : notAnsweringDescription();
}
QString CompanionAppModel::relayStatusLabel() const { return app::relayStatusLabel(liveRuntime()); }
StatusTint CompanionAppModel::relayStatusTint() const { return app::relayStatusTint(liveRuntime()); }
QString CompanionAppModel::relayStatusDescription() const {
  return m_isCompanionAnswering ? app::relayStatusDescription(m_health, m_runtime) : notAnsweringDescription();
}
std::optional<QString> CompanionAppModel::relayStatusDetail() const {
  return app::relayStatusDetail(m_runtime, m_services->region.locale, m_services->region.timeZone);
}
QString CompanionAppModel::localAccessLabel() const { return app::localAccessLabel(liveRuntime(), liveHealth()); }
StatusTint CompanionAppModel::localAccessTint() const { return app::localAccessTint(liveRuntime()); }
QString CompanionAppModel::localAccessDescription() const {
  return m_isCompanionAnswering ? app::localAccessDescription(m_health, m_runtime) : notAnsweringDescription();
}
std::optional<QString> CompanionAppModel::localAccessDetail() const { return app::localAccessDetail(liveRuntime()); }
QString CompanionAppModel::pairingStatusLabel() const { return app::pairingStatusLabel(m_runtime); }
StatusTint CompanionAppModel::pairingStatusTint() const { return app::pairingStatusTint(m_runtime); }
QString CompanionAppModel::pairingStatusDescription() const { return app::pairingStatusDescription(m_runtime); }
std::optional<QString> CompanionAppModel::pairingStatusDetail() const { return app::pairingStatusDetail(m_runtime); }
QString CompanionAppModel::settingsDisplayNamePreview() const {
  return app::settingsDisplayNamePreview(m_displayNameDraft);
}

// Both conditions are needed: an error while the companion answers offers no restart, and silence
// without an error text has no banner to offer it in.
bool CompanionAppModel::errorOffersRestart() const {
  return !m_isCompanionAnswering && nilIfEmpty(m_errorMessage).has_value();
}

const platform::Clock& CompanionAppModel::clock() const { return *m_services->clock; }

// Falls back in steps: the agent's version from the snapshot, then the bundle's, then the fixed
// text. With no snapshot and a blank bundle version the result is "1.0.0".
QString CompanionAppModel::installedVersionForReleaseChecks() const {
  if (m_runtime)
    if (auto version = nilIfEmpty(m_runtime->identity.agentVersion)) return *version;
  return companionVersion();
}

QString CompanionAppModel::companionVersion() const {
  const std::optional<QString> version = m_services->bundleInfo->shortVersion();
  // Trimming serves only the blank test; the stored text is returned with any spaces it has.
  if (version && !version->trimmed().isEmpty()) return *version;
  return QStringLiteral("1.0.0");
}

QString CompanionAppModel::companionBuildNumber() const {
  // Only a missing value is replaced; unlike the version above, a blank one is returned as it is.
  return m_services->bundleInfo->buildVersion().value_or(QStringLiteral("1"));
}


// ---- Actions: each is the work of one collaborator ---------------------------

void CompanionAppModel::startIfNeeded() { m_refresher->startIfNeeded(); }
// Like the other forwarding methods, this is no coroutine itself: it hands the collaborator's task
// straight to the caller.
QCoro::Task<platform::AppError> CompanionAppModel::refresh(bool showErrors) { return m_refresher->refresh(showErrors); }
QCoro::Task<void> CompanionAppModel::refreshFromToolbar() { return m_actions->refreshFromToolbar(); }
QCoro::Task<void> CompanionAppModel::beginPairing() { return m_actions->beginPairing(); }
QCoro::Task<void> CompanionAppModel::cancelPairing() { return m_actions->cancelPairing(); }
QCoro::Task<void> CompanionAppModel::resetPairing() { return m_actions->resetPairing(); }
void CompanionAppModel::copyPairingCode() { m_actions->copyPairingCode(); }
void CompanionAppModel::copyPairingLink() { m_actions->copyPairingLink(); }
void CompanionAppModel::openPairingLink() { m_actions->openPairingLink(); }
void CompanionAppModel::presentPairingOverlay() { m_refresher->presentPairingOverlay(); }
// Works from the argument alone; m_clientDraft is neither read nor cleared here.
QCoro::Task<void> CompanionAppModel::saveClientDraft(ClientDraft draft) {
  return m_actions->saveClientDraft(std::move(draft));
}
QCoro::Task<void> CompanionAppModel::deleteClient(model::ClientConfig client) {
  return m_actions->deleteClient(std::move(client));
}
QCoro::Task<void> CompanionAppModel::probeClient(model::ClientConfig client) {
  return m_actions->probeClient(std::move(client));
}
QCoro::Task<void> CompanionAppModel::probeAllClients() { return m_actions->probeAllClients(); }
QCoro::Task<void> CompanionAppModel::saveDisplayName() { return m_actions->saveDisplayName(); }
QCoro::Task<void> CompanionAppModel::setLaunchAtLogin(bool enabled) { return m_actions->setLaunchAtLogin(enabled); }
void CompanionAppModel::setKeepRunningInMenuBarWhenQuitting(bool value) {
  m_actions->setKeepRunningInMenuBarWhenQuitting(value);
}
QCoro::Task<void> CompanionAppModel::restartCompanion() { return m_actions->restartCompanion(); }
QCoro::Task<void> CompanionAppModel::completeOnboarding() { return m_actions->completeOnboarding(); }
void CompanionAppModel::goToPreviousStep() { m_actions->goToPreviousStep(); }
void CompanionAppModel::finishGuidedExperience() { m_actions->finishGuidedExperience(); }
void CompanionAppModel::revealLogs() { m_actions->revealLogs(); }
void CompanionAppModel::revealDataDirectory() { m_actions->revealDataDirectory(); }
void CompanionAppModel::openBrowserDashboard() { m_actions->openBrowserDashboard(); }
void CompanionAppModel::openDownloadsPage() { m_actions->openDownloadsPage(); }
QCoro::Task<void> CompanionAppModel::shutdown() { return m_actions->shutdown(); }
QCoro::Task<void> CompanionAppModel::checkForUpdates() { return m_updates->checkForUpdates(); }
void CompanionAppModel::openUpdateAction() { m_updates->openUpdateAction(); }

// setNoticeMessage() stops the timer as well, but only after its signals; stopping it first means
// no wait is pending when slots run.
void CompanionAppModel::dismissNotice() {
  stopNoticeTimer();
  setNoticeMessage(std::nullopt);
}

void CompanionAppModel::dismissError() {
  // The update texts are derived from the install state, so a failed one is reset along with the
  // banner. Other states, such as an install in progress, are left alone. The error itself is
  // cleared whether a refresh or an action set it.
  if (m_updateInstallState.kind() == UpdateInstallState::Kind::Failed)
    setUpdateInstallState(UpdateInstallState::idle());
  setErrorMessage(std::nullopt);
}

}  // namespace vc::macos::app
