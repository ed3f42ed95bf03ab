/*
 * Makes the model over fake services for a test and supplies the records that tests stage into it.
 * The constructor sets the notice time before it makes the model, then turns to the light
 * appearance. The destructor lets running actions end before it lifts the appearance override. The
 * static builders touch no model, so a test can alter a record before staging it.
 */
#include "dashboard_fixture.h"

#include <QApplication>
#include <QTest>

namespace vc::macos::dashboard {

using components::Appearance;
using components::CompanionPalette;

DashboardFixture::DashboardFixture() {
  m_env.timings.noticeDuration = std::chrono::milliseconds(600000);  // notices stay to be read
  m_model = m_env.makeModel();
  setAppearance(Appearance::light);
}

DashboardFixture::~DashboardFixture() {
  // Members are destroyed after this body, so the actions end while the model and its fakes still
  // exist.
  waitForActions();
  CompanionPalette::setAppearanceOverride(std::nullopt);
}

// The wait's result is dropped: after ten seconds this returns even if the model is still busy.
void DashboardFixture::waitForActions() {
  (void)QTest::qWaitFor([this] { return !m_model->isBusy() && !m_model->isRefreshing(); }, 10000);
}

model::RuntimeSnapshot DashboardFixture::runtimeWith(model::PairingStatus status, QList<model::ClientConfig> clients) {
  model::RuntimeSnapshot runtime;
  runtime.state = QStringLiteral("running");
  runtime.identity.displayName = QStringLiteral("Studio Mac");
  runtime.identity.agentVersion = QStringLiteral("1.4.0");
  runtime.identity.pairing.status = status;
  // The same status goes into both places, so views that read either one agree.
  runtime.backendStatus.pairingStatus = status;
  runtime.clients = std::move(clients);
  return runtime;
}

model::HealthSummary DashboardFixture::healthyLocalAndRelay() {
  model::HealthSummary health;
  health.status = model::CompanionHealthStatus::healthy;
  health.connection.mode = QStringLiteral("local_and_relay_ready");
  health.connection.localListenerReady = true;
  // The counts match threeClients(): three records, two of them "ok".
  health.clients.total = 3;
  health.clients.healthy = 2;
  return health;
}

QList<model::ClientConfig> DashboardFixture::threeClients() {
  using model::ClientType;
  return {client("c1", "Living Room qBittorrent", ClientType::qbittorrent, "192.168.1.50", 8080, false, "ok"),
          client("c2", "Seedbox Transmission", ClientType::transmission, "seedbox.lan", 9091, true, "ok"),
          client("c3", "Attic Deluge", ClientType::deluge, "localhost", 8112, false, "auth_failed",
                 QStringLiteral("  connection refused\n"))};
}

}  // namespace vc::macos::dashboard
