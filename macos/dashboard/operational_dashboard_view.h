// The main window's page once the guided setup is finished: the hero card
// (name, health, version, summary, browser-dashboard and update buttons), a
// grid of the three route cards and the pairing card, and the clients card.
// It keeps nothing: every text comes from the state object.
#pragma once

#include <QWidget>

class QPushButton;

namespace vc::macos::app {
class CompanionAppModel;
}
namespace vc::macos::onboarding {
class AdaptiveBoxLayout;
class AdaptiveGridLayout;
class CompanionStatusPill;
class CompanionSurfaceCard;
class CompanionText;
}  // namespace vc::macos::onboarding

namespace vc::macos::windows {

class CompanionInfoCard;
class DashboardClientsSection;
class DashboardPairingCard;

class CompanionOperationalDashboardView : public QWidget {
  Q_OBJECT

 public:
  explicit CompanionOperationalDashboardView(app::CompanionAppModel& model, QWidget* parent = nullptr);
  void sync();

  onboarding::CompanionSurfaceCard* heroCard() const { return m_hero; }
  bool heroIsWide() const;
  onboarding::AdaptiveGridLayout* grid() const { return m_grid; }
  CompanionInfoCard* accessRouteCard() const { return m_accessRoute; }
  CompanionInfoCard* relayCard() const { return m_relay; }
  CompanionInfoCard* localAccessCard() const { return m_localAccess; }
  DashboardPairingCard* pairingCard() const { return m_pairing; }
  DashboardClientsSection* clientsSection() const { return m_clients; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  QWidget* makeHero();

  app::CompanionAppModel& m_model;
  onboarding::CompanionSurfaceCard* m_hero = nullptr;
  onboarding::AdaptiveBoxLayout* m_heroLayout = nullptr;
  onboarding::CompanionStatusPill* m_healthPill = nullptr;
  onboarding::CompanionStatusPill* m_versionPill = nullptr;
  onboarding::CompanionText* m_summary = nullptr;
  QPushButton* m_updateButton = nullptr;
  onboarding::AdaptiveGridLayout* m_grid = nullptr;
  CompanionInfoCard* m_accessRoute = nullptr;
  CompanionInfoCard* m_relay = nullptr;
  CompanionInfoCard* m_localAccess = nullptr;
  DashboardPairingCard* m_pairing = nullptr;
  DashboardClientsSection* m_clients = nullptr;
};

}  // namespace vc::macos::windows
