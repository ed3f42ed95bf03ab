// CompanionAppModel: the desktop app's one state object and its public face.
// It holds what the app last learned from the companion and the release feed,
// the user's unsaved input and the screen state the views share, and it
// derives every status text from them. The work behind its actions lives in
// three collaborators: RefreshCoordinator (start-up, refresh, both loops),
// ActionRunner (the user's actions) and UpdateFlow (checks and installs).
//
// Publication: every observed property has a NOTIFY signal. Comparable values
// announce only real changes; runtime, health, diagnostics, releaseStatus and
// pairingLink announce every write. statusPresentationDidChange() follows
// every write of runtime, health, releaseStatus, errorMessage, noticeMessage,
// launchAtLoginEnabled, keepRunningInMenuBarWhenQuitting, updateInstallState
// and isCompanionAnswering.
//
// Views read the properties and the derived texts, write the user's own input
// (drafts, the chosen step, the popup) and start the actions; every other
// property changes only through the model's own work (tests stage it through
// CompanionAppModelTestAccess). The asynchronous actions return a task that a
// view may drop (it still runs to its end); none of them fails towards its
// caller. A task still waiting when the model is destroyed ends at its next
// step without touching anything. Everything runs on the thread that made the
// model (the GUI thread).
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
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcAppModel)

namespace vc::macos::app {

class ActionRunner;
class AppPreferences;
class CancellableSleep;
class RefreshCoordinator;
class UpdateFlow;

class CompanionAppModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(std::optional<vc::macos::model::RuntimeSnapshot> runtime READ runtime NOTIFY runtimeChanged)
  Q_PROPERTY(std::optional<vc::macos::model::HealthSummary> health READ health NOTIFY healthChanged)
  Q_PROPERTY(QList<vc::macos::model::DiagnosticEvent> diagnostics READ diagnostics NOTIFY diagnosticsChanged)
  Q_PROPERTY(vc::macos::runtime::ResolvedReleaseStatus releaseStatus READ releaseStatus NOTIFY releaseStatusChanged)
  Q_PROPERTY(std::optional<vc::macos::model::PairingLinkPayload> pairingLink READ pairingLink NOTIFY pairingLinkChanged)
  Q_PROPERTY(std::optional<QImage> pairingQRCode READ pairingQRCode NOTIFY pairingQRCodeChanged)
  Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY errorMessageChanged)
  Q_PROPERTY(std::optional<QString> noticeMessage READ noticeMessage NOTIFY noticeMessageChanged)
  Q_PROPERTY(std::optional<QDateTime> lastUpdated READ lastUpdated NOTIFY lastUpdatedChanged)
  Q_PROPERTY(bool launchAtLoginEnabled READ launchAtLoginEnabled NOTIFY launchAtLoginEnabledChanged)
  Q_PROPERTY(bool keepRunningInMenuBarWhenQuitting READ keepRunningInMenuBarWhenQuitting NOTIFY keepRunningInMenuBarWhenQuittingChanged)
  Q_PROPERTY(QString launchAtLoginStatus READ launchAtLoginStatus NOTIFY launchAtLoginStatusChanged)
  Q_PROPERTY(std::optional<vc::macos::app::ClientDraft> clientDraft READ clientDraft WRITE setClientDraft NOTIFY clientDraftChanged)
  Q_PROPERTY(vc::macos::app::DashboardSection selectedSection READ selectedSection WRITE setSelectedSection NOTIFY selectedSectionChanged)
  Q_PROPERTY(bool showOnboarding READ showOnboarding NOTIFY showOnboardingChanged)
  Q_PROPERTY(bool hasCompletedGuidedExperience READ hasCompletedGuidedExperience NOTIFY hasCompletedGuidedExperienceChanged)
  Q_PROPERTY(QString displayNameDraft READ displayNameDraft WRITE setDisplayNameDraft NOTIFY displayNameDraftChanged)
  Q_PROPERTY(QString onboardingDisplayNameDraft READ onboardingDisplayNameDraft WRITE setOnboardingDisplayNameDraft NOTIFY onboardingDisplayNameDraftChanged)
  Q_PROPERTY(bool onboardingLaunchAtLoginEnabled READ onboardingLaunchAtLoginEnabled WRITE setOnboardingLaunchAtLoginEnabled NOTIFY onboardingLaunchAtLoginEnabledChanged)
  Q_PROPERTY(std::optional<QString> onboardingErrorMessage READ onboardingErrorMessage NOTIFY onboardingErrorMessageChanged)
  Q_PROPERTY(bool isPairingOverlayPresented READ isPairingOverlayPresented WRITE setIsPairingOverlayPresented NOTIFY isPairingOverlayPresentedChanged)
  Q_PROPERTY(bool isCompletingOnboarding READ isCompletingOnboarding NOTIFY isCompletingOnboardingChanged)
  Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
  Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
  Q_PROPERTY(vc::macos::app::UpdateInstallState updateInstallState READ updateInstallState NOTIFY updateInstallStateChanged)
  Q_PROPERTY(bool isCompanionAnswering READ isCompanionAnswering NOTIFY isCompanionAnsweringChanged)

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
  // False once a read of the companion failed in transport (refused, reset,
  // timed out) until the next read it answers: nothing it reported earlier
  // is shown as current meanwhile.
  bool isCompanionAnswering() const { return m_isCompanionAnswering; }

  // The user's own input, written by the views.
  void setClientDraft(std::optional<ClientDraft> value);
  void setSelectedSection(DashboardSection value);
  void setDisplayNameDraft(QString value);
  void setOnboardingDisplayNameDraft(QString value);
  void setOnboardingLaunchAtLoginEnabled(bool value);
  void setIsPairingOverlayPresented(bool value);

  // The settings name field: mark it on the user's first edit, so refreshes
  // leave the typed text alone; finishing with the stored name unchanged (or
  // saving) clears the mark.
  bool isEditingDisplayName() const { return m_isEditingDisplayName; }
  void displayNameEdited();
  void displayNameEditingFinished();

  // ---- Derived values ------------------------------------------------------
  bool isPaired() const;
  bool isPairingPending() const;
  // The snapshot's clients by label (stable, case-insensitive, the user's
  // locale). While the companion does not answer, their test results read
  // as unknown: nobody vouches for them.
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
  // The error banner offers the toolbar refresh, which starts the companion
  // again: the banner tells that the companion stopped answering.
  bool errorOffersRestart() const;
  // The agent version trimmed when a snapshot has one, else companionVersion().
  QString installedVersionForReleaseChecks() const;
  // The app's version: the bundle's short version when not blank (untrimmed), else "1.0.0".
  QString companionVersion() const;
  // The bundle's build number as stored, else "1".
  QString companionBuildNumber() const;
  // The locale and time zone the texts are formatted with; the clock, the
  // waits and the timers, so views (the pairing countdown) use the same ones.
  const platform::Region& region() const { return m_services->region; }
  const platform::Clock& clock() const;
  const platform::Timings& timings() const { return m_services->timings; }
  platform::TimerMaker& timers() const { return *m_services->timers; }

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
  void isCompanionAnsweringChanged();

  // The status item redraws its icon, tooltip and menu.
  void statusPresentationDidChange();
  // The app must quit for real (an update's installer waits for it); the
  // application delegate handles it, else the model quits the application.
  void fullTerminationRequested();

 private:
  friend class ActionRunner;
  friend class RefreshCoordinator;
  friend class UpdateFlow;
  friend class CompanionAppModelTestAccess;

  // Who put the error in the banner: a refresh's error goes with the next
  // successful refresh; an action's stays until read (dismissed) or replaced
  // by another action's outcome.
  enum class ErrorSource { Refresh, Action };

  void setRuntime(std::optional<model::RuntimeSnapshot> value);
  void setHealth(std::optional<model::HealthSummary> value);
  void setDiagnostics(QList<model::DiagnosticEvent> value);
  void setReleaseStatus(ResolvedReleaseStatus value);
  void setPairingLink(std::optional<model::PairingLinkPayload> value);
  void setPairingQRCode(std::optional<QImage> value);
  void setErrorMessage(std::optional<QString> value, ErrorSource source = ErrorSource::Action);
  // Clears the banner when a refresh put it there.
  void clearRefreshError();
  // A non-blank notice disappears by itself after the notice duration (4.5 s).
  void setNoticeMessage(std::optional<QString> value);
  void setLastUpdated(std::optional<QDateTime> value);
  void setLaunchAtLoginEnabled(bool value);
  // Stores the preference on every write, changed or not.
  void storeKeepRunningInMenuBarWhenQuitting(bool value);
  void setLaunchAtLoginStatus(QString value);
  void setShowOnboarding(bool value);
  void setHasCompletedGuidedExperience(bool value);
  void setOnboardingErrorMessage(std::optional<QString> value);
  void setIsCompletingOnboarding(bool value);
  void setIsBusy(bool value);
  void setIsRefreshing(bool value);
  void setUpdateInstallState(UpdateInstallState value);
  void setIsCompanionAnswering(bool value);

  const std::optional<model::HealthSummary>& liveHealth() const;
  const std::optional<model::RuntimeSnapshot>& liveRuntime() const;
  void restartNoticeTimer();
  void stopNoticeTimer();
  QString computerName() const;

  // Shared with the calls in flight, which may end after the model.
  std::shared_ptr<CompanionAppServices> m_services;
  std::unique_ptr<AppPreferences> m_preferences;

  std::optional<model::RuntimeSnapshot> m_runtime;
  std::optional<model::HealthSummary> m_health;
  QList<model::DiagnosticEvent> m_diagnostics;
  ResolvedReleaseStatus m_releaseStatus;
  std::optional<model::PairingLinkPayload> m_pairingLink;
  std::optional<QImage> m_pairingQRCode;
  std::optional<QString> m_errorMessage;
  ErrorSource m_errorSource = ErrorSource::Action;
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
  bool m_isCompanionAnswering = true;
  bool m_isEditingDisplayName = false;

  std::shared_ptr<CancellableSleep> m_noticeTimer;

  std::unique_ptr<RefreshCoordinator> m_refresher;
  std::unique_ptr<ActionRunner> m_actions;
  std::unique_ptr<UpdateFlow> m_updates;
};

}  // namespace vc::macos::app
