// ActionRunner: the user's actions behind the state object's public face.
//
// Every action that calls the companion runs through one wrapper: busy flag
// set, both banners cleared, then the action's own success notice or the
// failure's text (trimmed), else the action's fallback sentence. The wrapper
// keys a running action by what it is and what it acts on (a client's id, a
// draft's id), so the same action on the same target started again while it
// runs (a double click) is not sent twice; a restart is never held back.
// Owned by the model; its tasks end at their next step once the model is gone.
#pragma once

#include "macos/app/client_draft.h"
#include "macos/app/companion_app_services.h"
#include "macos/model/runtime_records.h"
#include "macos/platform/app_error.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace vc::macos::app {

class CompanionAppModel;
class RefreshCoordinator;

enum class ActionKind {
  RefreshFromToolbar,
  BeginPairing,
  CancelPairing,
  ResetPairing,
  SaveClient,
  DeleteClient,
  ProbeClient,
  ProbeAllClients,
  SaveDisplayName,
  RestartCompanion,
};

// One wrapped action: what it is, what it acts on (empty for the companion as
// a whole) and the sentence shown when it fails without a text of its own.
struct ActionKey {
  ActionKind kind;
  QString target;
  QString fallback;
};

class ActionRunner {
 public:
  ActionRunner(CompanionAppModel& model, RefreshCoordinator& refresher, std::shared_ptr<CompanionAppServices> services);

  QCoro::Task<void> refreshFromToolbar();
  QCoro::Task<void> beginPairing();
  QCoro::Task<void> cancelPairing();
  QCoro::Task<void> resetPairing();
  void copyPairingCode();
  void copyPairingLink();
  void openPairingLink();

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
  void openBrowserDashboard();
  void openDownloadsPage();
  QCoro::Task<void> shutdown();

 private:
  // The wrapper's two halves around each action's steps; begin refuses an
  // action already running on the same target.
  bool beginAction(const ActionKey& action);
  // Both pairing resets; a notice (and the pairing step) only for unpairing.
  QCoro::Task<void> resetPairingOnCompanion(ActionKey action, QString reason, std::optional<QString> notice);
  void finishAction(const ActionKey& action, const platform::AppError& error);
  // After a successful test: the Part's notice, or the same sentence in the
  // error banner with the cause when the test left a client needing attention.
  void reportTestOutcome(const QString& sentence, const QList<model::ClientConfig>& tested);

  CompanionAppModel& m_model;
  RefreshCoordinator& m_refresher;
  std::shared_ptr<CompanionAppServices> m_services;
  QList<ActionKey> m_running;
  bool m_hasShutdown = false;
};

}  // namespace vc::macos::app
