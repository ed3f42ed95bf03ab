// The four-step guided setup the dashboard window shows until the setup is
// finished: a header with the step pill, then one emphasised card with the
// progress and the current step.
#pragma once

#include "macos/app/dashboard_section.h"

#include <QWidget>

#include <optional>

namespace vc::macos::app {
class CompanionAppModel;
}

namespace vc::macos::components {
class CompanionStatusPill;
}  // namespace vc::macos::components

namespace vc::macos::onboarding {

class ClientsStep;
class CompanionOnboardingProgressView;
class NamingStep;
class PairingStep;
class ReadyStep;

class CompanionGuidedOnboardingView : public QWidget {
  Q_OBJECT

 public:
  // installedInApplications: where the app runs from, shown by the naming step.
  CompanionGuidedOnboardingView(app::CompanionAppModel& model, bool installedInApplications,
                                QWidget* parent = nullptr);
  // The app bundle's path names an Applications folder.
  static bool runsFromApplications();

  void sync();
  QWidget* currentStep() const;

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  app::CompanionAppModel& m_model;
  components::CompanionStatusPill* m_stepPill;
  CompanionOnboardingProgressView* m_progress;
  NamingStep* m_guideStep;
  PairingStep* m_pairingStep;
  ClientsStep* m_clientsStep;
  ReadyStep* m_readyStep;
  std::optional<app::DashboardSection> m_shownSection;

  void focusCurrentStep();
};

}  // namespace vc::macos::onboarding
