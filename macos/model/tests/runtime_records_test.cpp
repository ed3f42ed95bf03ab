// The runtime snapshot and its parts: a valid reply, then single mutations.
#include "macos/model/json_errors.h"
#include "macos/model/runtime_records.h"
#include "macos/model/rfc3339.h"
#include "macos/model/tests/json_edit.h"

#include <gtest/gtest.h>

#include <functional>

namespace vc::macos::model {
namespace {

using testing::edited;
using testing::kNull;
using testing::Mutation;
using testing::parsed;

// Checks the app's reading of the runtime snapshot, and the JSON that client and pairing records
// write back. One full snapshot is the base: the table tests change a single value in it through
// edited and read the whole reply again, expecting either an error at an exact path or a default.
// Later tests cut the client or pairing object out of the same text to check duplicates, writing,
// equality and hashing. Its values are repeated in many expectations, so they have to be changed
// together.
const char* const kSnapshot = R"({
  "state": "running",
  "db_path": "/home/u/.config/velmarin-connect/velmarin-connect.db",
  "schema_version": 1,
  "default_config_created": false,
  "started_at": "2024-05-01T10:00:00.123456789Z",
  "stopped_at": "0001-01-01T00:00:00Z",
  "last_error": "",
  "admin_address": "127.0.0.1:46901",
  "identity": {
    "companion_id": "cmp_1", "trust_owner_id": "usr_1", "display_name": "Studio Mac",
    "platform": "linux_desktop", "agent_version": "1.4.0",
    "pairing": {"status": "pending", "pairing_id": "p1", "code": "ABC-123",
                "expires_at": "2024-05-01T10:10:00Z", "private_key_pem": "secret"}
  },
  "backend": {
    "api_base_url": "https://api.velmarin.example", "presence_url": "wss://api.velmarin.example/v1/presence/ws",
    "jwks_url": "https://api.velmarin.example/.well-known/jwks.json", "jwt_issuer": "iss", "jwt_audience": "aud",
    "stun_servers": ["stun.velmarin.example:3478"], "relay_payload_cap_bytes": 1048576, "relay_stats_rate_cap_bps": 4
  },
  "admin": {"enabled": true, "listen_address": "127.0.0.1:46901", "allowed_origins": ["http://127.0.0.1:46901"]},
  "diagnostics": {"log_level": "info", "log_format": "json", "keep_diag_events": 500},
  "clients": [{
    "id": "c1", "label": "NAS", "type": "qbittorrent", "host_kind": "lan", "host": "192.168.1.50", "port": 8080,
    "username": "admin", "use_tls": false, "insecure_skip_verify": false, "auth_state": "ok",
    "capabilities": {"add_magnet": true, "api_version": 2, "speed_limit": 1.5, "name": "qb"},
    "last_ok_at": "2024-05-01T10:00:01Z"
  }],
  "registered_adapters": ["qbittorrent", "transmission", "deluge"],
  "local_network": {
    "listen_port": 50321, "lan_nonce": "n", "last_refreshed_at": "2024-05-01T10:00:00Z",
    "candidates": [{"host": "192.168.1.20", "port": 50321, "family": "ipv4"}],
    "interfaces": [{"name": "en0", "host": "192.168.1.20", "cidr": "192.168.1.20/24", "family": "ipv4"}]
  },
  "backend_status": {
    "pairing_status": "pending", "presence_state": "connected", "presence_session_id": "s1",
    "heartbeat_interval_s": 25, "last_connect_at": "2024-05-01T10:00:02Z", "reconnect_attempts": 3
  }
})";

RuntimeSnapshot readSnapshot(const QJsonValue& json) { return RuntimeSnapshot::fromJson(json); }

TEST(RuntimeSnapshotTest, ReadsAValidReply) {
  const RuntimeSnapshot s = readSnapshot(parsed(kSnapshot));
  EXPECT_EQ(s.state, "running");
  EXPECT_EQ(s.schemaVersion, 1);
  // The fixture has nine fractional digits; the reader keeps three, so .123456789 equals .123
  // here.
  EXPECT_EQ(s.startedAt, parseRfc3339("2024-05-01T10:00:00.123Z"));
  ASSERT_TRUE(s.stoppedAt);  // the companion's zero time is a present date
  EXPECT_EQ(s.stoppedAt->date().year(), 1);
  EXPECT_EQ(s.lastError, QString(""));
  EXPECT_EQ(s.identity.displayName, "Studio Mac");
  EXPECT_EQ(s.identity.pairing.status, PairingStatus::pending);
  EXPECT_EQ(s.identity.pairing.code, QString("ABC-123"));
  // The fixture has no such key, and an optional date that is missing reads as nullopt.
  EXPECT_EQ(s.identity.pairing.accessTokenExpiresAt, std::nullopt);
  EXPECT_EQ(s.backend.stunServers, QList<QString>{"stun.velmarin.example:3478"});
  EXPECT_EQ(s.admin.allowedOrigins.size(), 1);
  EXPECT_EQ(s.diagnostics.keepDiagEvents, 500);
  ASSERT_EQ(s.clients.size(), 1);
  const ClientConfig& c = s.clients[0];
  EXPECT_EQ(c.type, ClientType::qbittorrent);
  EXPECT_EQ(c.hostKind, HostKind::lan);
  EXPECT_EQ(c.port, 8080);
  EXPECT_EQ(c.username, QString("admin"));
  // The fixture's client carries no password, and that is kept apart from an empty one.
  EXPECT_EQ(c.password, std::nullopt);
  // Capability keys stay as the companion wrote them.
  EXPECT_EQ(c.capabilities.value("add_magnet"), AnyCodable(true));
  // A whole JSON number compares equal to an integer value and 1.5 to a floating one, so both
  // kinds survive in the same map.
  EXPECT_EQ(c.capabilities.value("api_version"), AnyCodable(qint64(2)));
  EXPECT_EQ(c.capabilities.value("speed_limit"), AnyCodable(1.5));
  // The names are turned into enum values and keep the order of the reply.
  EXPECT_EQ(s.registeredAdapters, (QList{ClientType::qbittorrent, ClientType::transmission, ClientType::deluge}));
  EXPECT_EQ(s.localNetwork.candidates.at(0).id(), "ipv4-192.168.1.20-50321");
  // An interface id is name, family and host; the cidr takes no part in it.
  EXPECT_EQ(s.localNetwork.interfaces.at(0).id(), "en0-ipv4-192.168.1.20");
  EXPECT_EQ(s.backendStatus.presenceState, PresenceState::connected);
  EXPECT_EQ(s.backendStatus.heartbeatIntervalS, 25);
  EXPECT_EQ(s.backendStatus.reconnectAttempts, 3);
}

TEST(RuntimeSnapshotTest, OneBrokenValueFailsTheWholeReply) {
  // Rows that are easy to misjudge: 1e19 is a whole number but exceeds the 64-bit signed maximum
  // of about 9.22e18. It is wrapped in an array because parsed only yields arrays or objects.
  // "Paired" and "LAN" fail because those enums are case sensitive. A null stun_servers fails
  // although a null allowed_origins reads as empty. A missing presence_state fails although a null
  // one reads as disconnected. The time "2024-05-01T10:00:01" fails for want of a zone.
  const Mutation cases[] = {
      {"state", std::nullopt, "state"},
      {"state", kNull, "state"},
      {"state", QJsonValue(1), "state"},
      {"db_path", std::nullopt, "db_path"},
      {"schema_version", QJsonValue(1.5), "schema_version"},
      {"schema_version", QJsonValue("1"), "schema_version"},
      {"schema_version", parsed("[1e19]").toArray().at(0), "schema_version"},
      {"default_config_created", QJsonValue(1), "default_config_created"},
      {"started_at", QJsonValue("2024-05-01"), "started_at"},
      {"started_at", QJsonValue(1714557600), "started_at"},
      {"identity", std::nullopt, "identity"},
      {"identity", kNull, "identity"},
      {"identity", QJsonValue("x"), "identity"},
      {"identity.display_name", std::nullopt, "identity.display_name"},
      {"identity.pairing", std::nullopt, "identity.pairing"},
      {"identity.pairing.status", QJsonValue("Paired"), "identity.pairing.status"},
      {"identity.pairing.expires_at", QJsonValue("soon"), "identity.pairing.expires_at"},
      {"backend.stun_servers", kNull, "backend.stun_servers"},
      {"backend.stun_servers", QJsonValue(QJsonArray{1}), "backend.stun_servers[0]"},
      {"backend.relay_payload_cap_bytes", QJsonValue(8080.5), "backend.relay_payload_cap_bytes"},
      {"admin.enabled", QJsonValue("true"), "admin.enabled"},
      {"admin.allowed_origins", QJsonValue("x"), "admin.allowed_origins"},
      {"diagnostics.keep_diag_events", std::nullopt, "diagnostics.keep_diag_events"},
      {"clients", QJsonValue("x"), "clients"},
      {"clients[0].id", kNull, "clients[0].id"},
      {"clients[0].type", QJsonValue("rtorrent"), "clients[0].type"},
      {"clients[0].host_kind", QJsonValue("LAN"), "clients[0].host_kind"},
      {"clients[0].port", QJsonValue(8080.5), "clients[0].port"},
      {"clients[0].use_tls", QJsonValue(1), "clients[0].use_tls"},
      {"clients[0].auth_state", QJsonValue(false), "clients[0].auth_state"},
      {"clients[0].capabilities", QJsonValue(QJsonArray()), "clients[0].capabilities"},
      {"clients[0].last_ok_at", QJsonValue("2024-05-01T10:00:01"), "clients[0].last_ok_at"},
      {"registered_adapters[1]", QJsonValue("rtorrent"), "registered_adapters[1]"},
      {"local_network", QJsonValue(QJsonArray()), "local_network"},
      {"local_network.listen_port", QJsonValue("50321"), "local_network.listen_port"},
      {"local_network.candidates[0].port", std::nullopt, "local_network.candidates[0].port"},
      {"local_network.interfaces[0].cidr", kNull, "local_network.interfaces[0].cidr"},
      {"backend_status", std::nullopt, "backend_status"},
      {"backend_status.pairing_status", QJsonValue(""), "backend_status.pairing_status"},
      {"backend_status.presence_state", std::nullopt, "backend_status.presence_state"},
      {"backend_status.reconnect_attempts", kNull, "backend_status.reconnect_attempts"},
      {"backend_status.heartbeat_interval_s", QJsonValue(true), "backend_status.heartbeat_interval_s"},
  };
  for (const Mutation& m : cases) {
    try {
      // The fixture is parsed again for each row, so a row is judged on its own change only.
      readSnapshot(edited(parsed(kSnapshot), QString::fromLatin1(m.path), m.value));
      // Runs only when the broken value was accepted.
      ADD_FAILURE() << m.path << " read";
    } catch (const JsonReadError& e) {
      // The expected path can be deeper than the edited one: replacing stun_servers with [1] must
      // be reported at backend.stun_servers[0].
      EXPECT_EQ(e.path(), m.failsAt) << m.path << ": " << e.what();
    }
  }
}

TEST(RuntimeSnapshotTest, DefaultsAndOptionalsAbsorbMissingAndNull) {
  struct Case {
    const char* path;
    std::optional<QJsonValue> value;
    std::function<void(const RuntimeSnapshot&)> check;
  };
  // A missing auth_state becomes "unknown", but an empty one stays empty, so the default covers
  // absence only. The username likewise keeps "" and nullopt apart. The port has no range check:
  // 70000 is read as it is, and code that opens a connection cannot rely on this reader for a
  // limit. Keys the record does not know are ignored, even when they hold an object.
  const Case cases[] = {
      {"clients", std::nullopt, [](const RuntimeSnapshot& s) { EXPECT_TRUE(s.clients.isEmpty()); }},
      {"clients", kNull, [](const RuntimeSnapshot& s) { EXPECT_TRUE(s.clients.isEmpty()); }},
      {"registered_adapters", std::nullopt, [](const RuntimeSnapshot& s) { EXPECT_TRUE(s.registeredAdapters.isEmpty()); }},
      {"local_network", kNull,
       [](const RuntimeSnapshot& s) {
         // A null local_network gives the same defaults as an empty object: port 0, empty lists
         // and no nonce.
         EXPECT_EQ(s.localNetwork.listenPort, 0);
         EXPECT_TRUE(s.localNetwork.candidates.isEmpty());
         EXPECT_EQ(s.localNetwork.lanNonce, std::nullopt);
       }},
      {"local_network", QJsonValue(QJsonObject()),
       [](const RuntimeSnapshot& s) {
         EXPECT_EQ(s.localNetwork.listenPort, 0);
         EXPECT_TRUE(s.localNetwork.interfaces.isEmpty());
       }},
      {"local_network.listen_port", kNull, [](const RuntimeSnapshot& s) { EXPECT_EQ(s.localNetwork.listenPort, 0); }},
      {"admin.allowed_origins", kNull, [](const RuntimeSnapshot& s) { EXPECT_TRUE(s.admin.allowedOrigins.isEmpty()); }},
      {"started_at", kNull, [](const RuntimeSnapshot& s) { EXPECT_EQ(s.startedAt, std::nullopt); }},
      {"last_error", std::nullopt, [](const RuntimeSnapshot& s) { EXPECT_EQ(s.lastError, std::nullopt); }},
      {"backend_status.presence_state", QJsonValue(""),
       [](const RuntimeSnapshot& s) { EXPECT_EQ(s.backendStatus.presenceState, PresenceState::disconnected); }},
      {"backend_status.presence_state", kNull,
       [](const RuntimeSnapshot& s) { EXPECT_EQ(s.backendStatus.presenceState, PresenceState::disconnected); }},
      {"clients[0].auth_state", std::nullopt, [](const RuntimeSnapshot& s) { EXPECT_EQ(s.clients[0].authState, "unknown"); }},
      {"clients[0].auth_state", QJsonValue(""), [](const RuntimeSnapshot& s) { EXPECT_EQ(s.clients[0].authState, ""); }},
      {"clients[0].capabilities", kNull, [](const RuntimeSnapshot& s) { EXPECT_TRUE(s.clients[0].capabilities.isEmpty()); }},
      {"clients[0].username", QJsonValue(""), [](const RuntimeSnapshot& s) { EXPECT_EQ(s.clients[0].username, QString("")); }},
      {"clients[0].username", std::nullopt, [](const RuntimeSnapshot& s) { EXPECT_EQ(s.clients[0].username, std::nullopt); }},
      {"clients[0].port", QJsonValue(70000), [](const RuntimeSnapshot& s) { EXPECT_EQ(s.clients[0].port, 70000); }},
      {"identity.pairing.unknown_key", QJsonValue(QJsonObject{{"a", 1}}),
       [](const RuntimeSnapshot& s) { EXPECT_EQ(s.identity.pairing.status, PairingStatus::pending); }},
  };
  for (const Case& c : cases) {
    const QJsonValue json = edited(parsed(kSnapshot), QString::fromLatin1(c.path), c.value);
    // Names the row in failures raised by the check lambda.
    SCOPED_TRACE(c.path);
    try {
      c.check(readSnapshot(json));
    } catch (const JsonError& e) {
      // Covers the opposite mistake to the table above: a value that should be absorbed was
      // refused.
      ADD_FAILURE() << e.what();
    }
  }
}

TEST(RuntimeSnapshotTest, KeysWithoutAnInnerUnderscoreMatchAsTheyStand) {
  // Without this removal the original db_path would remain and the test could not tell which key
  // supplied the value.
  QJsonValue json = edited(parsed(kSnapshot), u"db_path", std::nullopt);
  // The key dbPath has no underscore to convert, so it reaches the same field as db_path.
  json = edited(json, u"dbPath", QJsonValue("/x.db"));
  EXPECT_EQ(readSnapshot(json).dbPath, "/x.db");
}

// Another program on the port may list an id twice; the app shows each client once.
TEST(RuntimeSnapshotTest, ARepeatedClientIdKeepsItsFirstRecordInListOrder) {
  // A complete client record taken from the fixture, so the copies made below satisfy every
  // required field.
  const QJsonObject c1 = parsed(kSnapshot).toObject().value("clients").toArray().at(0).toObject();
  // Works on a copy of c1 and changes only id and label. The label then tells which of several
  // records with the same id was kept.
  const auto withId = [&c1](const char* id, const char* label) {
    QJsonObject c = c1;
    c["id"] = id;
    c["label"] = label;
    return c;
  };
  struct Case {
    const char* name;
    QJsonArray clients;
    QStringList labels;
  };
  // In the interleaved case the ids arrive as a, b, a, c, b. The second a and the second b are
  // dropped, which leaves a1, b1, c1. Keeping the last record would give a2 and b2 instead, and
  // sorting or regrouping could disturb the order.
  const Case cases[] = {
      {"pair", {withId("c1", "first"), withId("c1", "second")}, {"first"}},
      {"interleaved",
       {withId("a", "a1"), withId("b", "b1"), withId("a", "a2"), withId("c", "c1"), withId("b", "b2")},
       {"a1", "b1", "c1"}},
  };
  for (const Case& c : cases) {
    const RuntimeSnapshot s = readSnapshot(edited(parsed(kSnapshot), u"clients", QJsonValue(c.clients)));
    QStringList labels;
    for (const ClientConfig& client : s.clients) labels.append(client.label);
    // Compares labels as an ordered list, so a change of order fails as well as a wrong survivor.
    EXPECT_EQ(labels, c.labels) << c.name;
  }
}

TEST(ClientConfigTest, WritesTheSaveBodyOfANewClient) {
  ClientConfig c;
  c.label = "Home";
  c.type = ClientType::transmission;
  c.hostKind = HostKind::local;
  c.host = "127.0.0.1";
  c.port = 9091;
  const QJsonObject body = c.toJson();
  // QJsonObject returns its keys sorted, so the expected list is alphabetical. Optional fields
  // that were not set, such as username, password and last_ok_at, are left out instead of being
  // written as null.
  EXPECT_EQ(body.keys(), (QStringList{"auth_state", "capabilities", "host", "host_kind", "id", "insecure_skip_verify",
                                      "label", "port", "type", "use_tls"}));
  // A new client has no id yet, but the key is still written, with empty text.
  EXPECT_EQ(body.value("id"), QJsonValue(""));
  EXPECT_EQ(body.value("type"), QJsonValue("transmission"));
  // Nothing above sets this field; the text comes from the record's own default.
  EXPECT_EQ(body.value("auth_state"), QJsonValue("unknown"));
  EXPECT_EQ(body.value("capabilities"), QJsonValue(QJsonObject()));

  // An empty username is a set value and must be written, unlike one that was never assigned.
  c.username = "";
  // 12:00:00.5 at +02:00 is 10:00:00.5 in UTC. The writer converts to UTC and prints three
  // fractional digits, giving 10:00:00.500Z.
  c.lastOkAt = parseRfc3339("2024-05-01T12:00:00.5+02:00");
  c.capabilities.insert("api_version", AnyCodable(qint64(2)));
  const QJsonObject more = c.toJson();
  EXPECT_EQ(more.value("username"), QJsonValue(""));
  EXPECT_EQ(more.value("last_ok_at"), QJsonValue("2024-05-01T10:00:00.500Z"));
  EXPECT_EQ(more.value("capabilities"), QJsonValue(QJsonObject{{"api_version", 2}}));
  // The password is still unset after the other optional fields were filled in, so its key stays
  // out.
  EXPECT_FALSE(more.contains("password"));
}

TEST(ClientConfigTest, EqualityAndHashCoverEveryField) {
  const QJsonValue json = parsed(kSnapshot).toObject().value("clients").toArray().at(0);
  // Two separate reads of the same JSON, so equality has to come from the values and not from
  // shared data.
  const ClientConfig a = ClientConfig::fromJson(json);
  const ClientConfig b = ClientConfig::fromJson(json);
  EXPECT_EQ(a, b);
  EXPECT_EQ(qHash(a), qHash(b));
  // The written form must lose nothing: if toJson dropped a field set in this client, or fromJson
  // read it differently, the records would differ.
  EXPECT_EQ(ClientConfig::fromJson(a.toJson()), a);  // written and read back unchanged

  ClientConfig otherCapability = a;
  // Changes one value inside the map and leaves its keys alone, so comparing sizes or keys would
  // not be enough.
  otherCapability.capabilities["api_version"] = AnyCodable(qint64(3));
  EXPECT_NE(otherCapability, a);
  ClientConfig otherTime = a;
  // One millisecond is the finest step QDateTime holds, so the comparison must not round to
  // seconds.
  otherTime.lastOkAt = otherTime.lastOkAt->addMSecs(1);
  EXPECT_NE(otherTime, a);
  ClientConfig noUser = a;
  noUser.username.reset();
  ClientConfig emptyUser = a;
  emptyUser.username = "";
  EXPECT_NE(noUser, emptyUser);
  // Unequal values may share a hash in general, but this pair must not: the hash has to mix in
  // whether the username is present and not treat a missing one as empty text.
  EXPECT_NE(qHash(noUser), qHash(emptyUser));
}

TEST(PairingStatePayloadTest, WritesOnlyItsOwnPresentKeys) {
  const QJsonValue json = parsed(kSnapshot).toObject().value("identity").toObject().value("pairing");
  const QJsonObject written = PairingStatePayload::fromJson(json).toJson();
  // The fixture's pairing also holds private_key_pem. The record does not carry it through, so it
  // is gone from the written object, while the four known keys that were present come back in
  // sorted order.
  EXPECT_EQ(written.keys(), (QStringList{"code", "expires_at", "pairing_id", "status"}));
  // Times are written with three fractional digits even when the input had none.
  EXPECT_EQ(written.value("expires_at"), QJsonValue("2024-05-01T10:10:00.000Z"));
  PairingStatePayload bare;
  // The status is written even for a default record; the optional fields are unset and leave no
  // key.
  EXPECT_EQ(bare.toJson().keys(), QStringList{"status"});
}

}  // namespace
}  // namespace vc::macos::model
