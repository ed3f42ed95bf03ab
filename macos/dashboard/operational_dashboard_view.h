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
namespace vc::macos::components {
class AdaptiveBoxLayout;
class AdaptiveGridLayout;
class CompanionStatusPill;
class CompanionSurfaceCard;
class CompanionText;
}  // namespace vc::macos::components

namespace vc::macos::dashboard {

class CompanionInfoCard;
class DashboardClientsSection;
class DashboardPairingCard;

class CompanionOperationalDashboardView : public QWidget {
  Q_OBJECT

 public:
  explicit CompanionOperationalDashboardView(app::CompanionAppModel& model, QWidget* parent = nullptr);
  void sync();

  components::CompanionSurfaceCard* heroCard() const { return m_hero; }
  bool heroIsWide() const;
  components::AdaptiveGridLayout* grid() const { return m_grid; }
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
  components::CompanionSurfaceCard* m_hero = nullptr;
  components::AdaptiveBoxLayout* m_heroLayout = nullptr;
  components::CompanionStatusPill* m_healthPill = nullptr;
  components::CompanionStatusPill* m_versionPill = nullptr;
  components::CompanionText* m_summary = nullptr;
  QPushButton* m_updateButton = nullptr;
  components::AdaptiveGridLayout* m_grid = nullptr;
  CompanionInfoCard* m_accessRoute = nullptr;
  CompanionInfoCard* m_relay = nullptr;
  CompanionInfoCard* m_localAccess = nullptr;
  DashboardPairingCard* m_pairing = nullptr;
  DashboardClientsSection* m_clients = nullptr;
};

}  // namespace vc::macos::dashboard
