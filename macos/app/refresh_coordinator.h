// RefreshCoordinator: how the state object learns the companion's state.
// It runs the start-up sequence once, the refresh with everything hanging on
// a fresh snapshot (pairing link and QR image, the pairing popup, release
// status, login item, guided-setup seeding and step), the local-network
// warm-up with its restart, and the refresh and update-check loops.
//
// It writes the model's properties; it holds the bookkeeping nobody else
// reads (codes already fetched or presented, what was seeded, the facts the
// setup step was last chosen by). Owned by the model; its tasks end at their
// next step once the model is gone.
#pragma once

#include "macos/app/client_draft.h"
#include "macos/app/companion_app_services.h"
#include "macos/app/guided_setup.h"
#include "macos/model/runtime_records.h"
#include "macos/platform/app_error.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace vc::macos::app {

class CancellableSleep;
class CompanionAppModel;

class RefreshCoordinator {
 public:
  RefreshCoordinator(CompanionAppModel& model, std::shared_ptr<CompanionAppServices> services);
  ~RefreshCoordinator();

  // Only the first call starts the start-up sequence.
  void startIfNeeded();
  // Reads "/v1/runtime", "/v1/health" and "/v1/diagnostics" together and
  // merges them; yields the runtime read's failure (banner only with
  // showErrors). A failed runtime read cancels the other two.
  QCoro::Task<platform::AppError> refresh(bool showErrors);
  // A companion of the app's version answers afterwards, or the controller's error.
  QCoro::Task<platform::AppError> ensureCompanionRunning();
  // The warm-up for these clients, or for one target as typed in the
  // editor; the first warm-up of the run that connects restarts the companion.
  QCoro::Task<platform::AppError> prepareLocalNetworkAccessIfNeeded(QList<model::ClientConfig> clients);
  QCoro::Task<platform::AppError> prepareLocalNetworkAccessIfNeeded(ClientDraft draft);
  void refreshLaunchAtLoginState();
  void presentPairingOverlay();
  // The setup step was chosen by these facts (the naming step finished).
  void noteSectionChosen(const SetupFacts& facts);
  SetupFacts setupFacts() const;
  // Cancels both loops; each ends at its next step.
  void stopLoops();

 private:
  QCoro::Task<void> bootstrap();
  QCoro::Task<platform::AppError> restartAfterWarmUp();
  QCoro::Task<void> refreshPairingArtifactsIfNeeded(model::PairingStatePayload pairing);
  void syncPairingOverlayPresentation(const model::PairingStatePayload& pairing);
  QCoro::Task<void> refreshReleaseStatus(QString installedVersion);
  void consumePendingUpdateResultIfNeeded();
  void scheduleRefreshLoop();
  void scheduleUpdateLoop();
  void seedOnboardingStateIfNeeded(const model::RuntimeSnapshot& snapshot);
  void seedGuidedExperienceIfNeeded(const model::RuntimeSnapshot& snapshot);
  void reconcileSelectedSection();

  CompanionAppModel& m_model;
  std::shared_ptr<CompanionAppServices> m_services;
  std::shared_ptr<CancellableSleep> m_refreshLoop;
  std::shared_ptr<CancellableSleep> m_updateLoop;
  bool m_hasStarted = false;
  bool m_hasSeededOnboardingState = false;
  // The "already set up" check runs at the run's first successful refresh only.
  bool m_hasCheckedGuidedExperience = false;
  std::optional<SetupFacts> m_sectionFacts;
  QString m_lastPairingCode;
  QString m_lastPresentedPairingCode;
};

}  // namespace vc::macos::app
