// The first guided-setup step: the companion's name, start at login, a live
// preview, and "Save and Continue" (the model's completeOnboarding).
#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;

namespace vc::macos::app {
class CompanionAppModel;
}

namespace vc::macos::components {
class CompanionMetricTile;
class CompanionStatusPill;
class CompanionText;
}  // namespace vc::macos::components

namespace vc::macos::onboarding {

class CompanionStepFooter;

class NamingStep : public QWidget {
  Q_OBJECT

 public:
  NamingStep(app::CompanionAppModel& model, bool installedInApplications, QWidget* parent = nullptr);
  // Copies the model's state into the widgets; repeated calls with the same state change nothing.
  void sync();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  // Fills the widget pointers below from the name field to the error line; the preview pair is set
  // by makePreviewCard().
  QWidget* makeOverviewForm();
  QWidget* makePreviewCard();

  // Held by reference, so the model must outlive this step.
  app::CompanionAppModel& m_model;
  bool m_installedInApplications;
  // This and the pointers below are null only while the constructor runs; the Qt parent owns the
  // widgets.
  QLineEdit* m_nameField = nullptr;
  QCheckBox* m_loginToggle = nullptr;
  QWidget* m_runtimeTiles = nullptr;
  components::CompanionMetricTile* m_versionTile = nullptr;
  components::CompanionMetricTile* m_locationTile = nullptr;
  QWidget* m_spinnerRow = nullptr;
  components::CompanionText* m_errorLine = nullptr;
  components::CompanionText* m_previewName = nullptr;
  components::CompanionStatusPill* m_previewPill = nullptr;
  CompanionStepFooter* m_footer = nullptr;
};

}  // namespace vc::macos::onboarding
