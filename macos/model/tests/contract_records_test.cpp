// The companion's reply writers against the app's readers: each reply as the
// companion writes it reads back with the values it was written from, so the
// two sides of the admin API stay in step.
#include "companion/internal/adminapi/records.h"
#include "macos/model/health_records.h"
#include "macos/model/runtime_records.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vc::macos::model {
namespace {

namespace companion = ::vc::adminapi;
namespace stored = ::vc::config;

// Fills companion structs, turns them into reply text with WriteReply, and reads that text back
// through the app records' fromJson, comparing the result with the values put in. Text crosses
// between the sides through parsedReply, which accepts either an array or an object at the top
// level. A parse failure is recorded without stopping the test, and the reader is then handed an
// empty object. The client and pairing fixtures are shared by several tests, so changing a value
// there also means changing the expectations that repeat it.
QJsonValue parsedReply(const std::string& text) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
  return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

// The label carries angle brackets so that any escaping the writer applies has to be undone by
// parsing. The password is filled in on purpose: the snapshot test expects it to be absent after
// the round trip.
stored::ClientConfig companionClient() {
  stored::ClientConfig c;
  c.id = "c1";
  c.label = "NAS <Living room>";
  c.type = "transmission";
  c.host_kind = "lan";
  c.host = "192.168.1.50";
  c.port = 9091;
  c.username = "admin";
  c.password = "secret";
  c.auth_state = "ok";
  c.capabilities = base::Json{{"add_magnet", true}, {"api_version", 17}};
  // The second argument is nanoseconds, so this is 123 ms past the second.
  c.last_ok_at = base::Instant::FromUnix(1714557600, 123000000);
  return c;
}

stored::PairingState companionPairing() {
  stored::PairingState p;
  p.status = "pending";
  p.pairing_id = "p1";
  p.code = "ABC-123";
  p.expires_at = base::Instant::FromUnix(1714558200, 0);
  p.private_key_pem = "private";
  return p;
}

TEST(ContractRecords, RuntimeSnapshot) {
  companion::Snapshot s;
  s.state = companion::State::kRunning;
  s.db_path = "/home/u/state.db";
  s.schema_version = 2;
  s.started_at = base::Instant::FromUnix(1714557600, 500000000);
  s.admin_address = "127.0.0.1:46901";
  s.identity.companion_id = "cmp_1";
  s.identity.display_name = "Studio Mac";
  s.identity.platform = "linux_desktop";
  s.identity.agent_version = "1.4.0";
  s.identity.pairing = companionPairing();
  s.admin.enabled = true;
  s.admin.listen_address = "127.0.0.1:46901";
  s.clients = {companionClient()};
  s.registered_adapters = {"qbittorrent", "transmission", "deluge"};
  s.local_network.listen_port = 50321;
  s.local_network.lan_nonce = "nonce";
  s.backend_status.pairing_status = "pending";
  s.backend_status.presence_state = companion::PresenceState::kConnecting;
  s.backend_status.reconnect_attempts = 3;

  // The app's enums are read from the companion's text form, so a renamed state or type on either
  // side shows up here.
  const RuntimeSnapshot read = RuntimeSnapshot::fromJson(parsedReply(companion::WriteReply(s)));
  EXPECT_EQ(read.state, "running");
  EXPECT_EQ(read.schemaVersion, 2);
  // 1714557600 s plus 500000000 ns is 1714557600500 ms, so the fraction survives the text form.
  EXPECT_EQ(read.startedAt->toMSecsSinceEpoch(), 1714557600500);
  EXPECT_EQ(read.adminAddress, "127.0.0.1:46901");
  EXPECT_EQ(read.identity.displayName, "Studio Mac");
  EXPECT_EQ(read.identity.pairing.status, PairingStatus::pending);
  EXPECT_EQ(read.identity.pairing.code, "ABC-123");
  // Stops the test here when the list is empty, because the checks below index element 0.
  ASSERT_EQ(read.clients.size(), 1);
  EXPECT_EQ(read.clients[0].label, "NAS <Living room>");
  EXPECT_EQ(read.clients[0].type, ClientType::transmission);
  EXPECT_EQ(read.clients[0].hostKind, HostKind::lan);
  // The fixture sets a password and the snapshot sets a nonce; neither may come back through the
  // snapshot reply.
  EXPECT_FALSE(read.clients[0].password.has_value());
  EXPECT_EQ(read.clients[0].capabilities.size(), 2);
  EXPECT_EQ(read.registeredAdapters.size(), 3);
  EXPECT_EQ(read.localNetwork.listenPort, 50321);
  EXPECT_FALSE(read.localNetwork.lanNonce.has_value());
  EXPECT_EQ(read.backendStatus.presenceState, PresenceState::connecting);
  EXPECT_EQ(read.backendStatus.reconnectAttempts, 3);
}

TEST(ContractRecords, HealthAndEvents) {
  stored::DiagEvent event;
  event.id = 42;
  event.level = "warn";
  event.code = "client.probe";
  event.message = "client c1 is unreachable";
  event.details = base::Json{{"client_id", "c1"}};
  event.occurred_at = base::Instant::FromUnix(1714557601, 0);

  companion::HealthSummary h;
  h.status = "setup_required";
  h.checked_at = base::Instant::FromUnix(1714557602, 0);
  h.connection.mode = "setup_required";
  h.connection.presence_state = companion::PresenceState::kDisconnected;
  h.pairing.status = "unpaired";
  h.clients.total = 1;
  h.clients.degraded = 1;
  // Positional initialisation: the values follow the member order of the struct, and {} leaves the
  // fifth one at its default. Reordering the members would shift these values.
  h.clients.clients.push_back({"c1", "NAS", "deluge", "unreachable", {}, "refused"});
  h.recent_errors = {event};

  const HealthSummary health = HealthSummary::fromJson(parsedReply(companion::WriteReply(h)));
  EXPECT_EQ(health.status, CompanionHealthStatus::setupRequired);
  EXPECT_EQ(health.checkedAt.toSecsSinceEpoch(), 1714557602);
  EXPECT_EQ(health.clients.degraded, 1);
  ASSERT_EQ(health.clients.clients.size(), 1);
  EXPECT_EQ(health.clients.clients[0].type, ClientType::deluge);
  ASSERT_EQ(health.recentErrors.size(), 1);
  // The companion holds the id as the number 42, while the app keeps ids as text.
  EXPECT_EQ(health.recentErrors[0].id, "42");

  // An event list is a bare array at the top level. Had it been an object, toArray would give an
  // empty array and the size check would stop the test.
  const QJsonArray events = parsedReply(companion::WriteReply(companion::EventList::Of({event}))).toArray();
  ASSERT_EQ(events.size(), 1);
  const DiagnosticEvent read = DiagnosticEvent::fromJson(events.at(0));
  EXPECT_EQ(read.code, "client.probe");
  EXPECT_TRUE(read.details.has_value());
}

TEST(ContractRecords, PairingClientsBackendAndLink) {
  const PairingStatePayload pairing =
      PairingStatePayload::fromJson(parsedReply(companion::WriteReply(companionPairing())));
  EXPECT_EQ(pairing.status, PairingStatus::pending);
  EXPECT_EQ(pairing.pairingId, "p1");

  // The vector overload writes an array and the single-client overload an object; the same client
  // goes through both.
  const QJsonArray clients =
      parsedReply(companion::WriteReply(std::vector<stored::ClientConfig>{companionClient()})).toArray();
  ASSERT_EQ(clients.size(), 1);
  EXPECT_EQ(ClientConfig::fromJson(clients.at(0)).port, 9091);
  EXPECT_EQ(ClientConfig::fromJson(parsedReply(companion::WriteReply(companionClient()))).id, "c1");

  companion::BackendStatus b;
  b.pairing_status = "paired";
  b.presence_state = companion::PresenceState::kConnected;
  b.heartbeat_interval_s = 25;
  const BackendStatus backend = BackendStatus::fromJson(parsedReply(companion::WriteReply(b)));
  EXPECT_EQ(backend.pairingStatus, PairingStatus::paired);
  EXPECT_EQ(backend.heartbeatIntervalS, 25);

  auto link = companion::WriteReply(companion::PairingLink{
      "ABC-123", "https://velmarin.example/connect/pair?code=ABC-123&source=companion_pair_link",
      "velmarin://connect/pair?code=ABC-123&source=companion_pair_link", "companion_pair_link",
      "/v1/pairing/qr?code=ABC-123"});
  // Writing a link yields a result that can fail, unlike the replies above, so it is checked
  // before being dereferenced.
  ASSERT_TRUE(link.ok());
  const PairingLinkPayload read = PairingLinkPayload::fromJson(parsedReply(*link));
  EXPECT_EQ(read.webUrl, "https://velmarin.example/connect/pair?code=ABC-123&source=companion_pair_link");
}

}  // namespace
}  // namespace vc::macos::model
