// Stages any state of the app's state object without a companion, for the
// model's and the views' tests:
//
//   stage(*model).setRuntime(snapshot);
//   stage(*model).setErrorMessage(QStringLiteral("Connection refused"));
//
// Each setter is the model's own, with its publication rules.
#pragma once

#include "macos/app/companion_app_model.h"

namespace vc::macos::app {

class CompanionAppModelTestAccess {
 public:
  explicit CompanionAppModelTestAccess(CompanionAppModel& model) : m_model(model) {}

  // Both count as an answer of the companion (isCompanionAnswering true).
  void setRuntime(std::optional<model::RuntimeSnapshot> value);
  void setHealth(std::optional<model::HealthSummary> value);
  void setDiagnostics(QList<model::DiagnosticEvent> value);
  void setReleaseStatus(ResolvedReleaseStatus value);
  void setPairingLink(std::optional<model::PairingLinkPayload> value);
  void setPairingQRCode(std::optional<QImage> value);
  // As a user's action would set it: it stays until dismissed.
  void setErrorMessage(std::optional<QString> value);
  void setNoticeMessage(std::optional<QString> value);
  void setLastUpdated(std::optional<QDateTime> value);
  void setLaunchAtLoginEnabled(bool value);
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

 private:
  CompanionAppModel& m_model;
};

inline CompanionAppModelTestAccess stage(CompanionAppModel& model) { return CompanionAppModelTestAccess(model); }

}  // namespace vc::macos::app
