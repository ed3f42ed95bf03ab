/*
 * Passes each staged value straight to the model, so a test reaches a state without a companion
 * producing it. The wrapper holds only a reference to the model: a call takes effect at once, a
 * temporary wrapper is enough, and the model must outlive it. Runtime and health also raise the
 * answering flag, which makes the order of staging calls matter.
 */
#include "macos/app/testing/model_test_access.h"

namespace vc::macos::app {
// A staged reading is one the companion answered with.
void CompanionAppModelTestAccess::setRuntime(std::optional<model::RuntimeSnapshot> value) {
  // Raised before the snapshot is stored, so whatever reacts to the new runtime already finds the
  // companion answering.
  m_model.setIsCompanionAnswering(true);
  m_model.setRuntime(std::move(value));
}
void CompanionAppModelTestAccess::setHealth(std::optional<model::HealthSummary> value) {
  // An empty value raises the flag too: it stands for an answer without a summary, not for
  // silence.
  m_model.setIsCompanionAnswering(true);
  m_model.setHealth(std::move(value));
}
// From here on the setters only forward; none of them raises the answering flag itself.
void CompanionAppModelTestAccess::setDiagnostics(QList<model::DiagnosticEvent> value) { m_model.setDiagnostics(std::move(value)); }
void CompanionAppModelTestAccess::setReleaseStatus(ResolvedReleaseStatus value) { m_model.setReleaseStatus(std::move(value)); }
void CompanionAppModelTestAccess::setPairingLink(std::optional<model::PairingLinkPayload> value) { m_model.setPairingLink(std::move(value)); }
void CompanionAppModelTestAccess::setPairingQRCode(std::optional<QImage> value) { m_model.setPairingQRCode(std::move(value)); }
void CompanionAppModelTestAccess::setErrorMessage(std::optional<QString> value) { m_model.setErrorMessage(std::move(value)); }
void CompanionAppModelTestAccess::setNoticeMessage(std::optional<QString> value) { m_model.setNoticeMessage(std::move(value)); }
void CompanionAppModelTestAccess::setLastUpdated(std::optional<QDateTime> value) { m_model.setLastUpdated(std::move(value)); }
void CompanionAppModelTestAccess::setLaunchAtLoginEnabled(bool value) { m_model.setLaunchAtLoginEnabled(value); }
void CompanionAppModelTestAccess::storeKeepRunningInMenuBarWhenQuitting(bool value) { m_model.storeKeepRunningInMenuBarWhenQuitting(value); }
void CompanionAppModelTestAccess::setLaunchAtLoginStatus(QString value) { m_model.setLaunchAtLoginStatus(std::move(value)); }
void CompanionAppModelTestAccess::setShowOnboarding(bool value) { m_model.setShowOnboarding(value); }
void CompanionAppModelTestAccess::setHasCompletedGuidedExperience(bool value) { m_model.setHasCompletedGuidedExperience(value); }
void CompanionAppModelTestAccess::setOnboardingErrorMessage(std::optional<QString> value) { m_model.setOnboardingErrorMessage(std::move(value)); }
void CompanionAppModelTestAccess::setIsCompletingOnboarding(bool value) { m_model.setIsCompletingOnboarding(value); }
void CompanionAppModelTestAccess::setIsBusy(bool value) { m_model.setIsBusy(value); }
void CompanionAppModelTestAccess::setIsRefreshing(bool value) { m_model.setIsRefreshing(value); }
void CompanionAppModelTestAccess::setUpdateInstallState(UpdateInstallState value) { m_model.setUpdateInstallState(std::move(value)); }
// For a silent companion with old data on screen, call this with false after setRuntime or
// setHealth, since either would turn the flag back on.
void CompanionAppModelTestAccess::setIsCompanionAnswering(bool value) { m_model.setIsCompanionAnswering(value); }

}  // namespace vc::macos::app
