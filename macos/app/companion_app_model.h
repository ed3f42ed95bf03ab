// CompanionAppModel: the desktop app's one state object. It holds what the app
// last learned from the companion and the release feed, the user's unsaved
// input and the screen state the views share; it runs the start-up sequence,
// the refresh and update-check loops, and every user action.
//
// Publication: every observed property has a NOTIFY signal. Comparable values
// announce only real changes; runtime, health, diagnostics, releaseStatus and
// pairingLink announce every write. statusPresentationDidChange() follows
// every write of runtime, health, releaseStatus, errorMessage, noticeMessage,
// launchAtLoginEnabled, keepRunningInMenuBarWhenQuitting and updateInstallState.
//
// Views read the properties and the derived texts, and start the actions. The
// asynchronous actions return a task that a view may drop (it still runs to
// its end); none of them fails towards its caller. A task still waiting when
// the model is destroyed ends at its next step without touching the model
// (a caller still awaiting it sees CompanionAppModelDestroyed). The setters are public so
// views write their two-way fields and tests stage any state without a companion.
// Everything runs on the thread that made the model (the GUI thread).
#pragma once

#include "macos/app/client_draft.h"
#include "macos/app/companion_app_services.h"
#include "macos/app/dashboard_section.h"
#include "macos/app/release_status.h"
#include "macos/app/status_tint.h"
#include "macos/app/update_install_state.h"
#include "macos/model/health_records.h"
#include "macos/model/runtime_records.h"
#include "macos/platform/app_error.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vc::macos::app {

class CancellableSleep;

// Ends a model task whose model was destroyed while the task waited.
struct CompanionAppModelDestroyed : std::exception {
  const char* what() const noexcept override { return "The app's state object was destroyed."; }
};

class CompanionAppModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(std::optional<vc::macos::model::RuntimeSnapshot> runtime READ runtime WRITE setRuntime NOTIFY runtimeChanged)
  Q_PROPERTY(std::optional<vc::macos::model::HealthSummary> health READ health WRITE setHealth NOTIFY healthChanged)
  Q_PROPERTY(QList<vc::macos::model::DiagnosticEvent> diagnostics READ diagnostics WRITE setDiagnostics NOTIFY diagnosticsChanged)
  Q_PROPERTY(vc::macos::runtime::ResolvedReleaseStatus releaseStatus READ releaseStatus WRITE setReleaseStatus NOTIFY releaseStatusChanged)
  Q_PROPERTY(std::optional<vc::macos::model::PairingLinkPayload> pairingLink READ pairingLink WRITE setPairingLink NOTIFY pairingLinkChanged)
  Q_PROPERTY(std::optional<QImage> pairingQRCode READ pairingQRCode WRITE setPairingQRCode NOTIFY pairingQRCodeChanged)
  Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage WRITE setErrorMessage NOTIFY errorMessageChanged)
  Q_PROPERTY(std::optional<QString> noticeMessage READ noticeMessage WRITE setNoticeMessage NOTIFY noticeMessageChanged)
  Q_PROPERTY(std::optional<QDateTime> lastUpdated READ lastUpdated WRITE setLastUpdated NOTIFY lastUpdatedChanged)
  Q_PROPERTY(bool launchAtLoginEnabled READ launchAtLoginEnabled WRITE setLaunchAtLoginEnabled NOTIFY launchAtLoginEnabledChanged)
  Q_PROPERTY(bool keepRunningInMenuBarWhenQuitting READ keepRunningInMenuBarWhenQuitting WRITE storeKeepRunningInMenuBarWhenQuitting NOTIFY keepRunningInMenuBarWhenQuittingChanged)
  Q_PROPERTY(QString launchAtLoginStatus READ launchAtLoginStatus WRITE setLaunchAtLoginStatus NOTIFY launchAtLoginStatusChanged)
  Q_PROPERTY(std::optional<vc::macos::app::ClientDraft> clientDraft READ clientDraft WRITE setClientDraft NOTIFY clientDraftChanged)
  Q_PROPERTY(vc::macos::app::DashboardSection selectedSection READ selectedSection WRITE setSelectedSection NOTIFY selectedSectionChanged)
  Q_PROPERTY(bool showOnboarding READ showOnboarding WRITE setShowOnboarding NOTIFY showOnboardingChanged)
  Q_PROPERTY(bool hasCompletedGuidedExperience READ hasCompletedGuidedExperience WRITE setHasCompletedGuidedExperience NOTIFY hasCompletedGuidedExperienceChanged)
  Q_PROPERTY(QString displayNameDraft READ displayNameDraft WRITE setDisplayNameDraft NOTIFY displayNameDraftChanged)
  Q_PROPERTY(QString onboardingDisplayNameDraft READ onboardingDisplayNameDraft WRITE setOnboardingDisplayNameDraft NOTIFY onboardingDisplayNameDraftChanged)
  Q_PROPERTY(bool onboardingLaunchAtLoginEnabled READ onboardingLaunchAtLoginEnabled WRITE setOnboardingLaunchAtLoginEnabled NOTIFY onboardingLaunchAtLoginEnabledChanged)
  Q_PROPERTY(std::optional<QString> onboardingErrorMessage READ onboardingErrorMessage WRITE setOnboardingErrorMessage NOTIFY onboardingErrorMessageChanged)
  Q_PROPERTY(bool isPairingOverlayPresented READ isPairingOverlayPresented WRITE setIsPairingOverlayPresented NOTIFY isPairingOverlayPresentedChanged)
  Q_PROPERTY(bool isCompletingOnboarding READ isCompletingOnboarding WRITE setIsCompletingOnboarding NOTIFY isCompletingOnboardingChanged)
  Q_PROPERTY(bool isBusy READ isBusy WRITE setIsBusy NOTIFY isBusyChanged)
  Q_PROPERTY(bool isRefreshing READ isRefreshing WRITE setIsRefreshing NOTIFY isRefreshingChanged)
  Q_PROPERTY(vc::macos::app::UpdateInstallState updateInstallState READ updateInstallState WRITE setUpdateInstallState NOTIFY updateInstallStateChanged)

 public:
  explicit CompanionAppModel(CompanionAppServices services, QObject* parent = nullptr);
  ~CompanionAppModel() override;

  // ---- Observed properties -------------------------------------------------
  const std::optional<model::RuntimeSnapshot>& runtime() const { return m_runtime; }
  const std::optional<model::HealthSummary>& health() const { return m_health; }
  const QList<model::DiagnosticEvent>& diagnostics() const { return m_diagnostics; }
  const ResolvedReleaseStatus& releaseStatus() const { return m_releaseStatus; }
  const std::optional<model::PairingLinkPayload>& pairingLink() const { return m_pairingLink; }
  // The QR image of pairingLink's web address, 220 x 220.
  const std::optional<QImage>& pairingQRCode() const { return m_pairingQRCode; }
  const std::optional<QString>& errorMessage() const { return m_errorMessage; }
  const std::optional<QString>& noticeMessage() const { return m_noticeMessage; }
  const std::optional<QDateTime>& lastUpdated() const { return m_lastUpdated; }
  bool launchAtLoginEnabled() const { return m_launchAtLoginEnabled; }
  bool keepRunningInMenuBarWhenQuitting() const { return m_keepRunningInMenuBarWhenQuitting; }
  const QString& launchAtLoginStatus() const { return m_launchAtLoginStatus; }
  const std::optional<ClientDraft>& clientDraft() const { return m_clientDraft; }
  DashboardSection selectedSection() const { return m_selectedSection; }
  bool showOnboarding() const { return m_showOnboarding; }
  bool hasCompletedGuidedExperience() const { return m_hasCompletedGuidedExperience; }
  const QString& displayNameDraft() const { return m_displayNameDraft; }
  const QString& onboardingDisplayNameDraft() const { return m_onboardingDisplayNameDraft; }
  bool onboardingLaunchAtLoginEnabled() const { return m_onboardingLaunchAtLoginEnabled; }
  const std::optional<QString>& onboardingErrorMessage() const { return m_onboardingErrorMessage; }
  bool isPairingOverlayPresented() const { return m_isPairingOverlayPresented; }
  bool isCompletingOnboarding() const { return m_isCompletingOnboarding; }
  bool isBusy() const { return m_isBusy; }
  bool isRefreshing() const { return m_isRefreshing; }
  const UpdateInstallState& updateInstallState() const { return m_updateInstallState; }

  void setRuntime(std::optional<model::RuntimeSnapshot> value);
  void setHealth(std::optional<model::HealthSummary> value);
  void setDiagnostics(QList<model::DiagnosticEvent> value);
  void setReleaseStatus(ResolvedReleaseStatus value);
  void setPairingLink(std::optional<model::PairingLinkPayload> value);
  void setPairingQRCode(std::optional<QImage> value);
  void setErrorMessage(std::optional<QString> value);
  // A non-blank notice disappears by itself after the notice duration (4.5 s).
  void setNoticeMessage(std::optional<QString> value);
  void setLastUpdated(std::optional<QDateTime> value);
  void setLaunchAtLoginEnabled(bool value);
  // Stores the preference on every write, changed or not.
  void storeKeepRunningInMenuBarWhenQuitting(bool value);
  void setLaunchAtLoginStatus(QString value);
  void setClientDraft(std::optional<ClientDraft> value);
  void setSelectedSection(DashboardSection value);
  void setShowOnboarding(bool value);
  void setHasCompletedGuidedExperience(bool value);
  void setDisplayNameDraft(QString value);
  void setOnboardingDisplayNameDraft(QString value);
  void setOnboardingLaunchAtLoginEnabled(bool value);
  void setOnboardingErrorMessage(std::optional<QString> value);
  void setIsPairingOverlayPresented(bool value);
  void setIsCompletingOnboarding(bool value);
  void setIsBusy(bool value);
  void setIsRefreshing(bool value);
  void setUpdateInstallState(UpdateInstallState value);

  // The settings name field: mark it on the user's first edit, so refreshes
  // leave the typed text alone; finishing with the stored name unchanged (or
  // saving) clears the mark.
  bool isEditingDisplayName() const { return m_isEditingDisplayName; }
  void displayNameEdited();
  void displayNameEditingFinished();

  // ---- Derived values ------------------------------------------------------
  bool isPaired() const;
  bool isPairingPending() const;
  // The snapshot's clients by label (stable, case-insensitive, the user's locale).
  QList<model::ClientConfig> currentClients() const;
  int completedSteps() const;
  // Position of selectedSection among the four steps, 0 to 3.
  int onboardingStepIndex() const;
  QString quickStatusTitle() const;
  StatusTint healthTint() const;
  StatusTint menuBarStatusTint() const;
  QString updateSummary() const;
  bool showsMenuBarUpdateIndicator() const;
  QString updateActionLabel() const;
  QString updateStatusDetail() const;
  QString dashboardSummaryText() const;
  QString connectionModeLabel() const;
  StatusTint connectionModeTint() const;
  QString connectionModeDescription() const;
  QString relayStatusLabel() const;
  StatusTint relayStatusTint() const;
  QString relayStatusDescription() const;
  std::optional<QString> relayStatusDetail() const;
  QString localAccessLabel() const;
  StatusTint localAccessTint() const;
  QString localAccessDescription() const;
  std::optional<QString> localAccessDetail() const;
  QString pairingStatusLabel() const;
  StatusTint pairingStatusTint() const;
  QString pairingStatusDescription() const;
  std::optional<QString> pairingStatusDetail() const;
  QString settingsDisplayNamePreview() const;
  // The agent version trimmed when a snapshot has one, else companionVersion().
  QString installedVersionForReleaseChecks() const;
  // The app's version: the bundle's short version when not blank (untrimmed), else "1.0.0".
  QString companionVersion() const;
  // The bundle's build number as stored, else "1".
  QString companionBuildNumber() const;
  // The locale and time zone the texts are formatted with; the clock and the
  // waits, so views (the pairing countdown) use the same injected ones.
  const platform::Region& region() const { return m_services->region; }
  const platform::Clock& clock() const;
  const platform::Timings& timings() const { return m_services->timings; }

  // ---- Start-up and refresh ------------------------------------------------
  // Only the first call starts the start-up sequence; windows call it on every show.
  void startIfNeeded();
  // Reads the companion's state and merges it. Yields the "/v1/runtime"
  // failure (after putting its text in the banner when showErrors); nothing
  // else changes then.
  QCoro::Task<platform::AppError> refresh(bool showErrors);

  // ---- Actions -------------------------------------------------------------
  QCoro::Task<void> refreshFromToolbar();
  QCoro::Task<void> beginPairing();
  QCoro::Task<void> cancelPairing();
  QCoro::Task<void> resetPairing();
  void copyPairingCode();
  void copyPairingLink();
  void openPairingLink();
  void presentPairingOverlay();

  QCoro::Task<void> saveClientDraft(ClientDraft draft);
  QCoro::Task<void> deleteClient(model::ClientConfig client);
  QCoro::Task<void> probeClient(model::ClientConfig client);
  QCoro::Task<void> probeAllClients();

  QCoro::Task<void> saveDisplayName();
  QCoro::Task<void> setLaunchAtLogin(bool enabled);
  void setKeepRunningInMenuBarWhenQuitting(bool value);
  QCoro::Task<void> restartCompanion();
  QCoro::Task<void> completeOnboarding();
  void goToPreviousStep();
  void finishGuidedExperience();
  void revealLogs();
  void revealDataDirectory();
  // Fixed addresses opened in the default browser; the outcome is ignored.
  // The browser dashboard is the companion's own admin address.
  void openBrowserDashboard();
  void openDownloadsPage();
  // Stops both loops and the notice timer, then the companion; once per run.
  QCoro::Task<void> shutdown();

  QCoro::Task<void> checkForUpdates();
  void openUpdateAction();

  void dismissNotice();
  void dismissError();

 Q_SIGNALS:
  void runtimeChanged();
  void healthChanged();
  void diagnosticsChanged();
  void releaseStatusChanged();
  void pairingLinkChanged();
  void pairingQRCodeChanged();
  void errorMessageChanged();
  void noticeMessageChanged();
  void lastUpdatedChanged();
  void launchAtLoginEnabledChanged();
  void keepRunningInMenuBarWhenQuittingChanged();
  void launchAtLoginStatusChanged();
  void clientDraftChanged();
  void selectedSectionChanged();
  void showOnboardingChanged();
  void hasCompletedGuidedExperienceChanged();
  void displayNameDraftChanged();
  void onboardingDisplayNameDraftChanged();
  void onboardingLaunchAtLoginEnabledChanged();
  void onboardingErrorMessageChanged();
  void isPairingOverlayPresentedChanged();
  void isCompletingOnboardingChanged();
  void isBusyChanged();
  void isRefreshingChanged();
  void updateInstallStateChanged();

  // The status item redraws its icon, tooltip and menu.
  void statusPresentationDidChange();
  // The app must quit for real (an update's installer waits for it); the
  // application delegate handles it, else the model quits the application.
  void fullTerminationRequested();

 private:
  QCoro::Task<void> bootstrap();
  // The action wrapper: busy flag, banners cleared, failure text or fallback.
  bool beginAction(const QString& fallback);
  void finishAction(const QString& fallback, const platform::AppError& error);
  QCoro::Task<platform::AppError> ensureCompanionRunning();
  QCoro::Task<platform::AppError> restartAfterWarmUp();
  void refreshLaunchAtLoginState();
  QCoro::Task<platform::AppError> prepareLocalNetworkAccessIfNeeded(QList<model::ClientConfig> clients);
  QCoro::Task<platform::AppError> prepareLocalNetworkAccessIfNeeded(ClientDraft draft);
  void consumePendingUpdateResultIfNeeded();
  void scheduleRefreshLoop();
  void scheduleUpdateLoop();
  QCoro::Task<void> refreshPairingArtifactsIfNeeded(model::PairingStatePayload pairing);
  void syncPairingOverlayPresentation(const model::PairingStatePayload& pairing);
  QCoro::Task<void> refreshReleaseStatus(QString installedVersion);
  void seedOnboardingStateIfNeeded(const model::RuntimeSnapshot& snapshot);
  void seedGuidedExperienceIfNeeded(const model::RuntimeSnapshot& snapshot);
  void reconcileSelectedSection();
  QCoro::Task<void> runUpdateCheck();
  QCoro::Task<void> installUpdate(QUrl url, QString version);
  void requestFullTermination();
  void restartNoticeTimer();
  QString computerName() const;

  // Awaits a service call inside one of the model's tasks. The services stay
  // alive until the call ends; when the model was destroyed meanwhile, the
  // task unwinds with CompanionAppModelDestroyed instead of resuming on it.
  template <typename T>
  QCoro::Task<T> whileAlive(QCoro::Task<T> call);

  // Shared with the calls in flight, which may end after the model.
  std::shared_ptr<CompanionAppServices> m_services;
  // Expires when the model is destroyed; the calls in flight check it.
  std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);

  std::optional<model::RuntimeSnapshot> m_runtime;
  std::optional<model::HealthSummary> m_health;
  QList<model::DiagnosticEvent> m_diagnostics;
  ResolvedReleaseStatus m_releaseStatus;
  std::optional<model::PairingLinkPayload> m_pairingLink;
  std::optional<QImage> m_pairingQRCode;
  std::optional<QString> m_errorMessage;
  std::optional<QString> m_noticeMessage;
  std::optional<QDateTime> m_lastUpdated;
  bool m_launchAtLoginEnabled = false;
  bool m_keepRunningInMenuBarWhenQuitting = true;
  QString m_launchAtLoginStatus;
  std::optional<ClientDraft> m_clientDraft;
  DashboardSection m_selectedSection = DashboardSection::Guide;
  bool m_showOnboarding = true;
  bool m_hasCompletedGuidedExperience = false;
  QString m_displayNameDraft;
  QString m_onboardingDisplayNameDraft;
  bool m_onboardingLaunchAtLoginEnabled = false;
  std::optional<QString> m_onboardingErrorMessage;
  bool m_isPairingOverlayPresented = false;
  bool m_isCompletingOnboarding = false;
  bool m_isBusy = false;
  bool m_isRefreshing = false;
  UpdateInstallState m_updateInstallState;

  // The running loops' and the notice timer's waits; cancelling one ends its task.
  std::shared_ptr<CancellableSleep> m_refreshLoop;
  std::shared_ptr<CancellableSleep> m_updateLoop;
  std::shared_ptr<CancellableSleep> m_noticeTimer;
  QList<QString> m_runningActions;
  bool m_hasStarted = false;
  bool m_hasSeededOnboardingState = false;
  bool m_hasInitializedSection = false;
  bool m_isEditingDisplayName = false;
  QString m_lastPairingCode;
  QString m_lastPresentedPairingCode;
  bool m_hasShutdown = false;
};

}  // namespace vc::macos::app

