// The whole content of the app's main window: the start-up screen until the
// companion first answers, then one scrolling page with at most one banner
// above the guided setup or the operational dashboard; the pairing popup over
// the blurred page, the toolbar (update button, Refresh) and the client editor
// sheet for the model's draft. It reads and changes the app's state object
// only, and starts it the first time it is shown.
#pragma once

#include <QPointer>
#include <QWidget>

class QScrollArea;
class QShortcut;
class QStackedWidget;
class QToolButton;

namespace vc::macos::app {
class CompanionAppModel;
}

namespace vc::macos::components {
class ActivitySpinner;
}  // namespace vc::macos::components
namespace vc::macos::onboarding {
class CompanionGuidedOnboardingView;
class CompanionPairingOverlay;
}  // namespace vc::macos::onboarding

namespace vc::macos::dashboard {

class ClientEditorSheet;
class CompanionBootstrapView;
class CompanionOperationalDashboardView;
class CompanionStatusBanner;

class DashboardWindowView : public QWidget {
  Q_OBJECT

 public:
  explicit DashboardWindowView(app::CompanionAppModel& model, QWidget* parent = nullptr);
  ~DashboardWindowView() override;

  // The start-up screen is shown only with no snapshot and no error (a blank one counts).
  bool showsBootstrap() const;
  CompanionStatusBanner* banner() const;
  QWidget* page() const;
  QWidget* content() const;
  onboarding::CompanionPairingOverlay* pairingOverlay() const;
  CompanionOperationalDashboardView* operationalDashboard() const;
  onboarding::CompanionGuidedOnboardingView* guidedOnboarding() const;
  ClientEditorSheet* editorSheet() const;
  QToolButton* refreshButton() const { return m_refresh; }
  QToolButton* updateButton() const { return m_update; }

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QWidget* makeToolbar();
  QWidget* makePage();
  void ensurePage();
  void syncPage();
  void sync();
  void syncToolbar();
  void syncBanner();
  void keepBannerRoom(bool keep);
  void syncOverlay();
  void syncEditorSheet();
  void closeEditorSheet();

  app::CompanionAppModel& m_model;
  QToolButton* m_update = nullptr;
  QToolButton* m_refresh = nullptr;
  components::ActivitySpinner* m_refreshSpinner = nullptr;
  QWidget* m_contentHost = nullptr;
  QStackedWidget* m_content = nullptr;
  QWidget* m_bootstrapHolder = nullptr;
  QScrollArea* m_scroll = nullptr;
  CompanionStatusBanner* m_banner = nullptr;
  onboarding::CompanionGuidedOnboardingView* m_guided = nullptr;
  CompanionOperationalDashboardView* m_dashboard = nullptr;
  onboarding::CompanionPairingOverlay* m_overlay = nullptr;
  QShortcut* m_closePopup = nullptr;
  bool m_pageQueued = false;
  QPointer<ClientEditorSheet> m_sheet;
};

}  // namespace vc::macos::dashboard
