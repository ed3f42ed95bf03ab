/*
 * Carries out the user's actions, the longer ones as coroutines, and writes each outcome into the
 * model. A wrapped action calls beginAction, carries one AppError through its steps so that the
 * first failure skips the rest, and ends in finishAction. After a wait it checks a QPointer to the
 * model before touching members, because this object goes away with the model. API replies are
 * used for their error; fresh data comes from the refresh that follows. Onboarding and the login
 * item switch report without this wrapper.
 */
#include "macos/app/action_runner.h"

#include "macos/app/app_preferences.h"
#include "macos/app/companion_app_model.h"
#include "macos/app/guided_setup.h"
#include "macos/app/refresh_coordinator.h"
#include "macos/app/text_utils.h"
#include "macos/model/companion_api.h"
#include "macos/platform/desktop_words.h"
#include "macos/platform/login_items.h"
#include "macos/platform/workspace.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QStringList>

namespace vc::macos::app {
namespace {

using platform::AppError;

// The fallback is display text and is left out: removing the same client id twice is one action
// even if its label, and so its sentence, changed in between.
bool sameAction(const ActionKey& a, const ActionKey& b) { return a.kind == b.kind && a.target == b.target; }

}  // namespace

ActionRunner::ActionRunner(CompanionAppModel& model, RefreshCoordinator& refresher,
                           std::shared_ptr<CompanionAppServices> services)
    : m_model(model), m_refresher(refresher), m_services(std::move(services)) {}

// A refusal changes no state, so the caller must return without finishAction, which would drop the
// entry of the action still running. With DeleteClient on "a" running, a second on "a" is refused
// while one on "b" starts.
bool ActionRunner::beginAction(const ActionKey& action) {
  // A second restart is a new request; anything else running on the same
  // target (a double click) is not sent twice.
  if (action.kind != ActionKind::RestartCompanion)
    for (const ActionKey& running : m_running)
      if (sameAction(running, action)) return false;
  m_running.append(action);
  m_model.setIsBusy(true);
  m_model.setNoticeMessage(std::nullopt);
  m_model.setErrorMessage(std::nullopt);
  return true;
}

// Closes what beginAction opened. The notice is left untouched, so callers can set their success
// text before calling this.
void ActionRunner::finishAction(const ActionKey& action, const AppError& error) {
  if (error) {
    qCWarning(lcAppModel) << "action failed:" << action.fallback << error.description();
    m_model.setErrorMessage(nilIfEmpty(error.message()).value_or(action.fallback));
  }
  // Takes out one entry and stops. Two overlapping restarts have equal keys and two entries, so
  // each finish removes one and the other stays listed.
  for (qsizetype i = 0; i < m_running.size(); ++i)
    if (sameAction(m_running[i], action)) {
      m_running.removeAt(i);
      break;
    }
  m_model.setIsBusy(false);
}

// Each task below keeps the services alive while a call is in flight and ends
// without touching anything when the model went away meanwhile.

QCoro::Task<void> ActionRunner::refreshFromToolbar() {
  const ActionKey action{ActionKind::RefreshFromToolbar, {}, QStringLiteral("Could not refresh Velmarin Connect.")};
  if (!beginAction(action)) co_return;
  const QPointer<CompanionAppModel> alive(&m_model);
  // The companion has to be up before it can be refreshed, and the refresh comes before
  // currentClients() is read, so the access step works on the latest list.
  AppError error = co_await m_refresher.ensureCompanionRunning();
  if (!alive) co_return;
  if (!error) error = co_await m_refresher.refresh(true);
  if (!alive) co_return;
  if (!error) error = co_await m_refresher.prepareLocalNetworkAccessIfNeeded(m_model.currentClients());
  if (!alive) co_return;
  if (!error) m_model.setNoticeMessage(QStringLiteral("Companion status refreshed."));
  finishAction(action, error);
}

QCoro::Task<void> ActionRunner::beginPairing() {
  const ActionKey action{ActionKind::BeginPairing, {}, QStringLiteral("Could not start pairing.")};
  if (!beginAction(action)) co_return;
  const QPointer<CompanionAppModel> alive(&m_model);
  const auto services = m_services;
  const platform::Result<model::PairingStatePayload> begun =
      co_await services->api->beginPairing(nilIfEmpty(m_model.m_displayNameDraft));
  if (!alive) co_return;
  AppError error = begun.error();
  if (!error) error = co_await m_refresher.refresh(true);
  if (!alive) co_return;
  if (!error) {
    m_model.setSelectedSection(DashboardSection::Pairing);
    m_model.setNoticeMessage(
        QStringLiteral("Scan the QR code in Velmarin on Android or open the pairing link from your phone."));
  }
  finishAction(action, error);
}

QCoro::Task<void> ActionRunner::cancelPairing() {
  co_await resetPairingOnCompanion({ActionKind::CancelPairing, {}, QStringLiteral("Could not cancel pairing.")},
                                   QStringLiteral("macos_app_cancel_pairing"), std::nullopt);
}

QCoro::Task<void> ActionRunner::resetPairing() {
  co_await resetPairingOnCompanion(
      {ActionKind::ResetPairing, {}, QStringLiteral("Could not unpair this companion.")},
      QStringLiteral("macos_app_reset"),
      QStringLiteral("The companion was unpaired. Pair again from Velmarin on Android when you are ready."));
}

// Arguments are taken by value, so the coroutine frame owns them across the waits and does not
// depend on the caller's.
QCoro::Task<void> ActionRunner::resetPairingOnCompanion(ActionKey action, QString reason,
                                                        std::optional<QString> notice) {
  if (!beginAction(action)) co_return;
  const QPointer<CompanionAppModel> alive(&m_model);
  const auto services = m_services;
  const platform::Result<model::PairingStatePayload> reset = co_await services->api->resetPairing(reason);
  if (!alive) co_return;
  AppError error = reset.error();
  if (!error) error = co_await m_refresher.refresh(true);
  if (!alive) co_return;
  // Unpairing leads back to the pairing step; cancelling leaves the step alone.
  if (!error && notice) {
    m_model.setSelectedSection(DashboardSection::Pairing);
    m_model.setNoticeMessage(*notice);
  }
  finishAction(action, error);
}

void ActionRunner::copyPairingCode() {
  const auto& runtime = m_model.m_runtime;
  // Without a runtime record or a code, the clipboard and the banners stay as they are.
  if (!runtime || !runtime->identity.pairing.code) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(*runtime->identity.pairing.code);
  m_model.setNoticeMessage(QStringLiteral("Pairing code copied."));
}

void ActionRunner::copyPairingLink() {
  if (!m_model.m_pairingLink) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(m_model.m_pairingLink->webUrl);
  m_model.setNoticeMessage(QStringLiteral("Pairing link copied."));
}

void ActionRunner::openPairingLink() {
  if (!m_model.m_pairingLink) return;
  if (auto url = webAddress(m_model.m_pairingLink->webUrl)) m_services->workspace->openUrl(*url);
}

// The key uses the draft's own id, not clientID, so two drafts count as separate targets. The
// draft is a copy: edits made in the model during the waits do not change what is sent.
QCoro::Task<void> ActionRunner::saveClientDraft(ClientDraft draft) {
  const ActionKey action{ActionKind::SaveClient, draft.id.toString(), QStringLiteral("Could not save the torrent client.")};
  if (!beginAction(action)) co_return;
  const QPointer<CompanionAppModel> alive(&m_model);
  const auto services = m_services;
  // Settled before the save; if this step fails, nothing is sent and the model's draft stays for
  // another try.
  AppError error = co_await m_refresher.prepareLocalNetworkAccessIfNeeded(draft);
  if (!alive) co_return;
  if (!error) {
    const platform::Result<model::ClientConfig> saved = co_await services->api->saveClient(draft.asClientConfig());
    if (!alive) co_return;
    error = saved.error();
  }
  if (!error) {
    // Comes before the refresh, so a refresh that fails afterwards does not bring the draft back.
    m_model.setClientDraft(std::nullopt);  // stored: the editor closes
    error = co_await m_refresher.refresh(true);
    if (!alive) co_return;
  }
  if (!error) {
    m_model.setSelectedSection(DashboardSection::Clients);
    m_model.setNoticeMessage(QStringLiteral("Torrent client saved."));
  }
  finishAction(action, error);
}

// The record is a copy, so its label is still there for the closing notice after the refresh has
// updated the model's list.
QCoro::Task<void> ActionRunner::deleteClient(model::ClientConfig client) {
  const ActionKey action{ActionKind::DeleteClient, client.id,
                         QStringLiteral("Could not remove ") + client.label + QStringLiteral(".")};
  if (!beginAction(action)) co_return;
  const QPointer<CompanionAppModel> alive(&m_model);
  const auto services = m_services;
  AppError error = co_await services->api->deleteClient(client.id);
  if (!alive) co_return;
  if (!error) error = co_await m_refresher.refresh(true);
  if (!alive) co_return;
  if (!error) m_model.setNoticeMessage(client.label + QStringLiteral(" was removed."));
  finishAction(action, error);
}

// The key carries the client's id, so tests of different clients may overlap. probeAllClients is
// another kind and is not held back by this one either.
QCoro::Task<void> ActionRunner::probeClient(model::ClientConfig client) {
  const ActionKey action{ActionKind::ProbeClient, client.id,
                         QStringLiteral("Could not test ") + client.label + QStringLiteral(".")};
  if (!beginAction(action)) co_return;
  const QPointer<CompanionAppModel> alive(&m_model);
  const auto services = m_services;
  // GCC 12 cannot brace-initialise a list inside a coroutine.
  QList<model::ClientConfig> tested;
  tested.append(client);
  AppError error = co_await m_refresher.prepareLocalNetworkAccessIfNeeded(tested);
  if (!alive) co_return;
  if (!error) {
    const platform::Result<QList<model::ClientConfig>> probed = co_await services->api->probeClients(client.id);
    if (!alive) co_return;
    error = probed.error();
  }
  if (!error) error = co_await m_refresher.refresh(true);
  if (!alive) co_return;
  finishAction(action, error);
  if (!error) reportTestOutcome(client.label + QStringLiteral(" was tested again."), tested);
}

QCoro::Task<void> ActionRunner::probeAllClients() {
  const ActionKey action{ActionKind::ProbeAllClients, {}, QStringLiteral("Could not test the configured clients.")};
  if (!beginAction(action)) co_return;
  const QPointer<CompanionAppModel> alive(&m_model);
  const auto services = m_services;
  // The list is read here for the access step and again after the refresh for the report, so the
  // report follows the newer list.
  AppError error = co_await m_refresher.prepareLocalNetworkAccessIfNeeded(m_model.currentClients());
  if (!alive) co_return;
  if (!error) {
    const platform::Result<QList<model::ClientConfig>> probed = co_await services->api->probeClients(std::nullopt);
    if (!alive) co_return;
    error = probed.error();
  }
  if (!error) error = co_await m_refresher.refresh(true);
  if (!alive) co_return;
  finishAction(action, error);
  if (!error) reportTestOutcome(QStringLiteral("All configured clients were tested."), m_model.currentClients());
}

// A probe call that succeeds can still leave clients with errors. The tested list supplies only
// ids; the causes come from the model's current records, so callers must refresh first.
void ActionRunner::reportTestOutcome(const QString& sentence, const QList<model::ClientConfig>& tested) {
  QStringList causes;
  for (const model::ClientConfig& client : m_model.currentClients()) {
    const bool wasTested = std::any_of(tested.begin(), tested.end(),
                                       [&](const model::ClientConfig& t) { return t.id == client.id; });
    // An old error on a client outside the test does not turn its result into a failure.
    if (!wasTested) continue;
    if (const auto cause = nilIfEmpty(client.lastError))
      causes.append(client.label + QStringLiteral(" needs attention: ") + *cause);
  }
  if (causes.isEmpty()) {
    m_model.setNoticeMessage(sentence);
    return;
  }
  qCWarning(lcAppModel) << "client test left clients needing attention:" << causes;
  // Each row shows its own cause; the banner names one, or counts them.
  const QString attention = causes.size() == 1
                                ? causes.first()
                                : QString::number(causes.size()) + QStringLiteral(" clients need attention.");
  // One cause gives "All configured clients were tested. Box needs attention: timed out"; three
  // give the same sentence followed by "3 clients need attention."
  m_model.setErrorMessage(sentence + QLatin1Char(' ') + attention);
}

QCoro::Task<void> ActionRunner::saveDisplayName() {
  // Checked before beginAction, so a blank name shows its message without setting the busy flag.
  // This local copy is what gets sent, whatever is typed during the wait.
  const std::optional<QString> name = nilIfEmpty(m_model.m_displayNameDraft);
  if (!name) {
    m_model.setErrorMessage(QStringLiteral("Enter a companion name before saving."));
    co_return;
  }
  m_model.m_isEditingDisplayName = false;
  const ActionKey action{ActionKind::SaveDisplayName, {}, QStringLiteral("Could not update the companion name.")};
  if (!beginAction(action)) co_return;
  const QPointer<CompanionAppModel> alive(&m_model);
  const auto services = m_services;
  AppError error = co_await services->api->updateDisplayName(*name);
  if (!alive) co_return;
  if (!error) error = co_await m_refresher.refresh(true);
  if (!alive) co_return;
  if (!error) m_model.setNoticeMessage(QStringLiteral("Companion name updated."));
  finishAction(action, error);
}

// Contains no wait and uses neither the busy flag nor the running list.
QCoro::Task<void> ActionRunner::setLaunchAtLogin(bool enabled) {
  platform::LoginItems& items = *m_services->loginItems;
  const AppError error = enabled ? items.registerApp() : items.unregisterApp();
  // Reloaded after success and failure alike, so the model does not have to assume that the
  // request took effect.
  m_refresher.refreshLaunchAtLoginState();
  if (error) {
    qCWarning(lcAppModel) << "login item change failed:" << error.description();
    m_model.setErrorMessage(error.message());
    co_return;
  }
  m_model.setNoticeMessage(enabled ? QStringLiteral("Velmarin Connect will launch when you log in.")
                                   : QStringLiteral("Velmarin Connect will stay manual."));
}

void ActionRunner::setKeepRunningInMenuBarWhenQuitting(bool value) {
  if (value == m_model.m_keepRunningInMenuBarWhenQuitting) return;
  m_model.storeKeepRunningInMenuBarWhenQuitting(value);
  m_model.setNoticeMessage(platform::onDesktop(
      value ? QStringLiteral("Cmd+Q will close the windows and keep Velmarin Connect in the menu bar.")
            : QStringLiteral("Cmd+Q will fully quit Velmarin Connect.")));
}

QCoro::Task<void> ActionRunner::restartCompanion() {
  const ActionKey action{ActionKind::RestartCompanion, {}, QStringLiteral("Could not restart the companion runtime.")};
  if (!beginAction(action)) co_return;
  const QPointer<CompanionAppModel> alive(&m_model);
  const auto services = m_services;
  // Waited for, so that stopping and starting do not overlap. The call hands back no error here;
  // trouble shows only through the steps after it.
  co_await services->processController->stop();
  if (!alive) co_return;
  AppError error = co_await m_refresher.ensureCompanionRunning();
  if (!alive) co_return;
  if (!error) error = co_await m_refresher.refresh(true);
  if (!alive) co_return;
  if (!error) m_model.setNoticeMessage(QStringLiteral("The bundled companion runtime restarted."));
  finishAction(action, error);
}

// Starts the companion if needed, sends the name, applies the login choice and refreshes. The
// first error skips the later steps but does not undo earlier ones. It has its own busy flag and
// error line, so each exit after the flag is set, while the model lives, must clear it.
QCoro::Task<void> ActionRunner::completeOnboarding() {
  const std::optional<QString> name = nilIfEmpty(m_model.m_onboardingDisplayNameDraft);
  if (!name) {
    m_model.setOnboardingErrorMessage(QStringLiteral("Enter a companion name before continuing."));
    co_return;
  }
  const QPointer<CompanionAppModel> alive(&m_model);
  const auto services = m_services;
  m_model.setIsCompletingOnboarding(true);
  m_model.setOnboardingErrorMessage(std::nullopt);
  m_model.setErrorMessage(std::nullopt);

  AppError error;
  // With a runtime record loaded, the start is skipped. If the record is still missing afterwards,
  // the current name is unknown and the update below is sent regardless.
  if (!m_model.m_runtime) error = co_await m_refresher.ensureCompanionRunning();
  if (!alive) co_return;
  // An equal name is not sent again.
  if (!error && (!m_model.m_runtime || m_model.m_runtime->identity.displayName != *name)) {
    error = co_await services->api->updateDisplayName(*name);
    if (!alive) co_return;
  }
  // The login item is touched only when the choice differs from the current state: chosen on and
  // already on does nothing.
  if (!error && m_model.m_onboardingLaunchAtLoginEnabled != m_model.m_launchAtLoginEnabled) {
    platform::LoginItems& items = *services->loginItems;
    error = m_model.m_onboardingLaunchAtLoginEnabled ? items.registerApp() : items.unregisterApp();
    if (!error) m_refresher.refreshLaunchAtLoginState();
  }
  if (!error) error = co_await m_refresher.refresh(true);
  if (!alive) co_return;
  if (error) {
    // Shown in the step's own line, as it comes.
    qCWarning(lcAppModel) << "finishing the naming step failed:" << error.description();
    m_model.setOnboardingErrorMessage(error.message());
    // A failed register or unregister skipped the reload above, so the state is read here before
    // the user tries again.
    m_refresher.refreshLaunchAtLoginState();
    m_model.setIsCompletingOnboarding(false);
    co_return;
  }

  m_model.setDisplayNameDraft(*name);
  m_model.setShowOnboarding(false);
  // One snapshot serves both the choice of section and the coordinator's note of it, so both rest
  // on the same facts.
  const SetupFacts facts = m_refresher.setupFacts();
  m_model.setSelectedSection(suggestedSection(facts));
  m_refresher.noteSectionChosen(facts);
  // Reached only when the steps above succeeded, so a failed attempt does not mark the setup as
  // done.
  m_model.m_preferences->set(PreferenceKey::DidCompleteInitialSetup, true);
  m_model.setNoticeMessage(
      platform::onDesktop(QStringLiteral("Setup saved. You can pair this Mac from Velmarin on Android now.")));
  m_model.setIsCompletingOnboarding(false);
}

void ActionRunner::goToPreviousStep() {
  const int index = sectionIndex(m_model.m_selectedSection);
  // At index 0 there is no earlier section and nothing happens; at index 2 the section at 1 is
  // selected.
  if (index > 0) m_model.setSelectedSection(kAllDashboardSections[index - 1]);
}

void ActionRunner::finishGuidedExperience() {
  m_model.setHasCompletedGuidedExperience(true);
  m_model.m_preferences->set(PreferenceKey::DidCompleteGuidedExperience, true);
  m_model.setSelectedSection(DashboardSection::Guide);
  m_model.setNoticeMessage(QStringLiteral("Velmarin Connect is ready."));
}

void ActionRunner::revealLogs() { m_services->workspace->revealFile(m_services->paths.companionLogFile); }

void ActionRunner::revealDataDirectory() {
  m_services->workspace->revealFile(m_services->paths.companionDataDirectory);
}

void ActionRunner::openBrowserDashboard() { m_services->workspace->openUrl(m_services->api->baseUrl()); }

void ActionRunner::openDownloadsPage() { m_services->workspace->openUrl(m_services->paths.downloadsUrl); }

QCoro::Task<void> ActionRunner::shutdown() {
  if (m_hasShutdown) co_return;
  // Set before the first wait, so a second call made while the stop is pending returns at once and
  // does not wait for it.
  m_hasShutdown = true;
  // Loops and the notice timer are stopped before the wait, so they do not run on while the
  // process is stopping.
  m_refresher.stopLoops();
  m_model.stopNoticeTimer();
  const auto services = m_services;
  co_await services->processController->stop();
}

}  // namespace vc::macos::app
