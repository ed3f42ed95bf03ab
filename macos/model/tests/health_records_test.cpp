// Health summary, diagnostic events and the pairing link: a valid reply, then
// single mutations.
#include "macos/model/json_errors.h"
#include "macos/model/health_records.h"
#include "macos/model/json_fields.h"
#include "macos/model/tests/json_edit.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

namespace vc::macos::model {
namespace {

using testing::edited;
using testing::kNull;
using testing::Mutation;
using testing::parsed;

// Checks how the app reads health summaries, diagnostic events and pairing links, starting from
// one valid JSON text for each. Every test parses its text afresh and changes it with edited, so
// no mutation leaks into the next case. Strict fields are expected to throw a JsonReadError that
// names the failing path, while defaulted and optional fields are expected to absorb a missing or
// null value. The tables spell out which field belongs to which group, so loosening or tightening
// a reader means moving its row.
const char* const kHealth = R"({
  "status": "degraded",
  "checked_at": "2024-05-01T10:00:00.5Z",
  "connection": {
    "mode": "local_and_relay_ready", "presence_state": "connecting", "presence_session_id": "s1",
    "local_listener_ready": true, "local_candidate_count": 2, "local_last_error": "",
    "last_connect_at": "0001-01-01T00:00:00Z", "last_disconnect_at": "0001-01-01T00:00:00Z"
  },
  "pairing": {"status": "paired", "companion_id": "cmp_1", "trust_owner_known": true},
  "clients": {
    "total": 2, "healthy": 1, "degraded": 1, "unknown": 0,
    "clients": [
      {"id": "c1", "label": "NAS", "type": "deluge", "auth_state": "ok", "last_ok_at": "2024-05-01T09:00:00Z"},
      {"id": "c2", "label": "Box", "type": "transmission", "auth_state": "unreachable",
       "last_ok_at": "0001-01-01T00:00:00Z", "last_error": "dial tcp: refused"}
    ]
  },
  "recent_errors": [
    {"id": 17, "level": "error", "code": "client.probe", "message": "refused",
     "details": {"client_id": "c2"}, "occurred_at": "2024-05-01T09:59:00Z"}
  ]
})";

HealthSummary readHealth(const QJsonValue& json) { return HealthSummary::fromJson(json); }

TEST(HealthSummaryTest, ReadsAValidReply) {
  const HealthSummary h = readHealth(parsed(kHealth));
  EXPECT_EQ(h.status, CompanionHealthStatus::degraded);
  // The fraction .5 is half a second, hence 500 ms.
  EXPECT_EQ(h.checkedAt.time().msec(), 500);
  EXPECT_EQ(h.connection.mode, "local_and_relay_ready");
  EXPECT_EQ(h.connection.presenceState, PresenceState::connecting);
  // A key that is present with empty text stays an empty string; backend_last_error is not in the
  // fixture at all and so reads as nullopt. The two must remain distinguishable.
  EXPECT_EQ(h.connection.localLastError, QString(""));
  EXPECT_EQ(h.connection.backendLastError, std::nullopt);
  // The year 1 time is kept as a real date and is not turned into nullopt, so code that shows it
  // has to look at the year.
  ASSERT_TRUE(h.connection.lastConnectAt);
  EXPECT_EQ(h.connection.lastConnectAt->date().year(), 1);
  EXPECT_EQ(h.pairing.status, PairingStatus::paired);
  EXPECT_TRUE(h.pairing.trustOwnerKnown);
  EXPECT_EQ(h.clients.total, 2);
  ASSERT_EQ(h.clients.clients.size(), 2);
  EXPECT_EQ(h.clients.clients[1].type, ClientType::transmission);
  EXPECT_EQ(h.clients.clients[1].lastError, QString("dial tcp: refused"));
  ASSERT_EQ(h.recentErrors.size(), 1);
  EXPECT_EQ(h.recentErrors[0].id, "17");
  // Keys inside details keep their underscore and are looked up exactly as they were sent.
  EXPECT_EQ(h.recentErrors[0].details->value("client_id"), AnyCodable(QString("c2")));
}

TEST(HealthSummaryTest, OneBrokenValueFailsTheWholeReply) {
  // Each row gives the path to change, the new value (nullopt removes the key) and the path the
  // error must name. Health status is matched exactly, so both "SETUP_REQUIRED" and "unknown"
  // fail. Numbers are not taken from text, and 2.5 is not rounded to a count. The clients object
  // is required, whereas a missing recent_errors is accepted and therefore sits in the next test's
  // table.
  const Mutation cases[] = {
      {"status", QJsonValue("SETUP_REQUIRED"), "status"},
      {"status", QJsonValue("unknown"), "status"},
      {"status", std::nullopt, "status"},
      {"checked_at", QJsonValue("2024-05-01"), "checked_at"},
      {"checked_at", kNull, "checked_at"},
      {"connection", std::nullopt, "connection"},
      {"connection.mode", QJsonValue(1), "connection.mode"},
      {"connection.presence_state", std::nullopt, "connection.presence_state"},
      {"connection.local_listener_ready", QJsonValue("true"), "connection.local_listener_ready"},
      {"connection.local_candidate_count", QJsonValue(2.5), "connection.local_candidate_count"},
      {"connection.last_connect_at", QJsonValue("never"), "connection.last_connect_at"},
      {"pairing.trust_owner_known", std::nullopt, "pairing.trust_owner_known"},
      {"pairing.status", QJsonValue(""), "pairing.status"},
      {"clients", std::nullopt, "clients"},
      {"clients", kNull, "clients"},
      {"clients.total", QJsonValue("2"), "clients.total"},
      {"clients.clients[0].type", QJsonValue("rtorrent"), "clients.clients[0].type"},
      {"clients.clients[1].auth_state", kNull, "clients.clients[1].auth_state"},
      {"clients.clients[1].last_ok_at", QJsonValue(0), "clients.clients[1].last_ok_at"},
      {"recent_errors", QJsonValue(QJsonObject()), "recent_errors"},
      {"recent_errors[0].id", QJsonValue(1.5), "recent_errors[0].id"},
      {"recent_errors[0].id", QJsonValue(true), "recent_errors[0].id"},
      {"recent_errors[0].level", std::nullopt, "recent_errors[0].level"},
      {"recent_errors[0].occurred_at", kNull, "recent_errors[0].occurred_at"},
      {"recent_errors[0].details", QJsonValue("x"), "recent_errors[0].details"},
  };
  for (const Mutation& m : cases) {
    try {
      readHealth(edited(parsed(kHealth), QString::fromLatin1(m.path), m.value));
      // Reached only when the read did not throw; it records the failure and lets the remaining
      // rows run.
      ADD_FAILURE() << m.path << " read";
    } catch (const JsonReadError& e) {
      // Comparing the path, and not merely that something threw, catches a reader that fails for
      // another reason or drops the list index from its error.
      EXPECT_EQ(e.path(), m.failsAt) << m.path << ": " << e.what();
    }
  }
}

TEST(HealthSummaryTest, DefaultsAndOptionalsAbsorbMissingAndNull) {
  struct Case {
    const char* path;
    std::optional<QJsonValue> value;
    std::function<void(const HealthSummary&)> check;
  };
  // An empty clients object is enough: its four counts become 0 and its list is empty. Counts have
  // no lower bound, so -4 is read as -4. Presence state is lenient where health status is strict:
  // " Connected " is trimmed and lowercased to connected, and an unrecognised word such as
  // "sleeping" becomes disconnected.
  const Case cases[] = {
      {"recent_errors", kNull, [](const HealthSummary& h) { EXPECT_TRUE(h.recentErrors.isEmpty()); }},
      {"recent_errors", std::nullopt, [](const HealthSummary& h) { EXPECT_TRUE(h.recentErrors.isEmpty()); }},
      {"clients", QJsonValue(QJsonObject()),
       [](const HealthSummary& h) {
         EXPECT_EQ(h.clients.total + h.clients.healthy + h.clients.degraded + h.clients.unknown, 0);
         EXPECT_TRUE(h.clients.clients.isEmpty());
       }},
      {"clients.clients", kNull, [](const HealthSummary& h) { EXPECT_TRUE(h.clients.clients.isEmpty()); }},
      {"clients.healthy", QJsonValue(-4), [](const HealthSummary& h) { EXPECT_EQ(h.clients.healthy, -4); }},
      {"connection.presence_state", QJsonValue(" Connected "),
       [](const HealthSummary& h) { EXPECT_EQ(h.connection.presenceState, PresenceState::connected); }},
      {"connection.presence_state", QJsonValue("sleeping"),
       [](const HealthSummary& h) { EXPECT_EQ(h.connection.presenceState, PresenceState::disconnected); }},
      {"connection.presence_session_id", std::nullopt,
       [](const HealthSummary& h) { EXPECT_EQ(h.connection.presenceSessionId, std::nullopt); }},
      {"connection.last_disconnect_at", kNull,
       [](const HealthSummary& h) { EXPECT_EQ(h.connection.lastDisconnectAt, std::nullopt); }},
      {"pairing.companion_id", std::nullopt, [](const HealthSummary& h) { EXPECT_EQ(h.pairing.companionId, std::nullopt); }},
      {"clients.clients[0].last_ok_at", std::nullopt,
       [](const HealthSummary& h) { EXPECT_EQ(h.clients.clients[0].lastOkAt, std::nullopt); }},
      {"status", QJsonValue("setup_required"),
       [](const HealthSummary& h) { EXPECT_EQ(h.status, CompanionHealthStatus::setupRequired); }},
  };
  for (const Case& c : cases) {
    // Adds the path to failures raised inside the check lambdas, which do not know which row they
    // belong to.
    SCOPED_TRACE(c.path);
    const QJsonValue json = edited(parsed(kHealth), QString::fromLatin1(c.path), c.value);
    try {
      c.check(readHealth(json));
    } catch (const JsonError& e) {
      // A throw here means a tolerated value was rejected; it is reported for this row and the
      // loop goes on.
      ADD_FAILURE() << e.what();
    }
  }
}

TEST(HealthSummaryTest, KeysWithoutAnInnerUnderscoreMatchAsTheyStand) {
  // The underscored key has to go first, otherwise the fixture's 10:00 value would still be there
  // beside the new one. The replacement uses 11:00, so the hour shows which key was read.
  QJsonValue json = edited(parsed(kHealth), u"checked_at", std::nullopt);
  json = edited(json, u"checkedAt", QJsonValue("2024-05-01T11:00:00Z"));
  EXPECT_EQ(readHealth(json).checkedAt.time().hour(), 11);
}

TEST(DiagnosticEventTest, IdsBecomeText) {
  const char* const event = R"({"id": 1, "level": "warn", "code": "c", "message": "m", "occurred_at": "2024-05-01T10:00:00Z"})";
  // Passing nullopt removes the id and passing kNull sets it to null; both are valid input to the
  // reader.
  auto idOf = [&](const std::optional<QJsonValue>& id) {
    return DiagnosticEvent::fromJson(edited(parsed(event), u"id", id)).id;
  };
  EXPECT_EQ(idOf(QJsonValue(17)), "17");
  EXPECT_EQ(idOf(QJsonValue(-3)), "-3");
  EXPECT_EQ(idOf(QJsonValue(0)), "0");
  EXPECT_EQ(idOf(QJsonValue("evt-9")), "evt-9");
  // With no usable id the reader makes one: an uppercase UUID of 32 hex digits and 4 hyphens, 36
  // characters in all.
  const QString a = idOf(std::nullopt), b = idOf(kNull);
  EXPECT_EQ(a.size(), 36);
  EXPECT_EQ(a, a.toUpper());
  EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$").match(a).hasMatch()) << a.toStdString();
  EXPECT_NE(a, b);
  // The id is fresh for each read, so reading the same event twice gives two ids. It cannot be
  // used to recognise an event across replies.
  EXPECT_NE(idOf(std::nullopt), idOf(std::nullopt));

  // Null details read as absent, while an empty object is a present, empty map.
  EXPECT_EQ(DiagnosticEvent::fromJson(edited(parsed(event), u"details", kNull)).details, std::nullopt);
  EXPECT_EQ(DiagnosticEvent::fromJson(edited(parsed(event), u"details", QJsonValue(QJsonObject()))).details, AnyMap());
  // One bad event fails the whole list.
  const QJsonArray list{parsed(event), edited(parsed(event), u"id", QJsonValue(1.5))};
  // The first element is valid and the second has the fractional id 1.5. The list reader throws
  // instead of skipping it and returning one event.
  EXPECT_THROW(json::readList(list, QString(), json::recordReader<DiagnosticEvent>), JsonReadError);
}

TEST(PairingLinkPayloadTest, EveryKeyIsRequired) {
  const char* const link = R"({"code": "ABC-123", "web_url": "https://velmarin.example/connect/pair?code=ABC-123",
    "app_url": "velmarin://connect/pair?code=ABC-123", "source": "companion_pair_link",
    "qr_image_url": "/v1/pairing/qr?code=ABC123"})";
  const PairingLinkPayload p = PairingLinkPayload::fromJson(parsed(link));
  // The code in this URL has no hyphen, unlike the code key, which shows the value is read from
  // its own key and not rebuilt from the code. It also stays a relative path.
  EXPECT_EQ(p.qrImageUrl, "/v1/pairing/qr?code=ABC123");
  EXPECT_EQ(p.webUrl, "https://velmarin.example/connect/pair?code=ABC-123");
  // Removes one key at a time from the full link, so each failure comes from that key alone.
  for (const char* key : {"code", "web_url", "app_url", "source", "qr_image_url"}) {
    EXPECT_THROW(PairingLinkPayload::fromJson(edited(parsed(link), QString::fromLatin1(key), std::nullopt)), JsonReadError)
        << key;
  }
}

}  // namespace
}  // namespace vc::macos::model
