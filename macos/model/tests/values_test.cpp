// Enumerations, free-form values, the two date forms and the key conversions.
#include "macos/model/any_codable.h"
#include "macos/model/json_errors.h"
#include "macos/model/enums.h"
#include "macos/model/json_fields.h"
#include "macos/model/key_case.h"
#include "macos/model/rfc3339.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vc::macos::model {
namespace {

// Pins down how JSON values and text become model values and how they are written back. Strict
// readers throw JsonReadError on input they do not accept, while the presence reader falls back to
// disconnected and the raw-value and date parsers return an empty optional. Free-form values go
// through AnyCodable, whose equality and hash are checked along with its reading. The tests share
// no state, so each can run alone and in any order.
TEST(EnumerationTest, StrictReadingTakesOnlyTheExactRawText) {
  EXPECT_EQ(json::readStrict<PairingStatus>(QJsonValue("paired"), "s"), PairingStatus::paired);
  EXPECT_EQ(json::readStrict<CompanionHealthStatus>(QJsonValue("setup_required"), "s"),
            CompanionHealthStatus::setupRequired);
  // Wrong case, padding, empty text and other JSON types all throw: nothing is trimmed,
  // case-folded or converted on the way in.
  for (const QJsonValue& bad : {QJsonValue("Paired"), QJsonValue(" paired"), QJsonValue(""), QJsonValue(1),
                                QJsonValue(true), QJsonValue(QJsonValue::Null), QJsonValue(QJsonObject())}) {
    EXPECT_THROW(json::readStrict<PairingStatus>(bad, "s"), JsonReadError) << bad.toVariant().toString().toStdString();
  }
  // The enumerator is called setupRequired but its raw text is setup_required, and only the raw
  // text is read.
  EXPECT_THROW(json::readStrict<CompanionHealthStatus>(QJsonValue("setupRequired"), "s"), JsonReadError);
  EXPECT_EQ(fromRawValue<ClientType>(u"deluge"), ClientType::deluge);
  EXPECT_EQ(fromRawValue<ClientType>(u"Deluge"), std::nullopt);
  // List equality compares position by position, so this fixes the order of the cases as well as
  // their number.
  EXPECT_EQ(allCases<ClientType>(), (QList{ClientType::qbittorrent, ClientType::transmission, ClientType::deluge}));
  EXPECT_EQ(allCases<HostKind>(), (QList{HostKind::local, HostKind::lan}));
  EXPECT_EQ(rawValue(HostKind::lan), "lan");
}

TEST(EnumerationTest, PresenceStateIsLenient) {
  // Text is matched without regard to case or surrounding blanks, so "Connected\n" still gives
  // connected. Unknown text and values that are not text give disconnected instead of throwing.
  const std::pair<QJsonValue, PresenceState> cases[] = {
      {QJsonValue("Connected\n"), PresenceState::connected},
      {QJsonValue("CONNECTING"), PresenceState::connecting},
      {QJsonValue(" connected "), PresenceState::connected},
      {QJsonValue(""), PresenceState::disconnected},
      {QJsonValue("online"), PresenceState::disconnected},
      {QJsonValue(QJsonValue::Null), PresenceState::disconnected},
      {QJsonValue(1), PresenceState::disconnected},
      {QJsonValue(QJsonArray{"connected"}), PresenceState::disconnected},
  };
  for (const auto& [json, want] : cases) EXPECT_EQ(json::readPresenceState(json), want);
}

TEST(HostKindTest, InferredFromLoopbackOrNot) {
  // A blank host says nothing about where it is, so the second argument comes back unchanged.
  EXPECT_EQ(inferredHostKind("", HostKind::lan), HostKind::lan);
  EXPECT_EQ(inferredHostKind("   ", HostKind::local), HostKind::local);
  // The fallback passed below is the opposite of the expected kind, so a pass cannot come from the
  // fallback being returned.
  for (const char* host : {"localhost", "LocalHost", " 127.0.0.1 ", "127.1.2.3", "0.0.0.0", "::1"}) {
    EXPECT_EQ(inferredHostKind(host, HostKind::lan), HostKind::local) << host;
    EXPECT_TRUE(isLoopbackHost(host)) << host;
  }
  // Near misses count as lan: brackets around ::1, the IPv4-mapped form, and names that merely
  // contain localhost or 127.0.0.1.
  for (const char* host : {"[::1]", "192.168.1.50", "nas.local", "localhost.localdomain", "::ffff:127.0.0.1", "x127.0.0.1"}) {
    EXPECT_EQ(inferredHostKind(host, HostKind::local), HostKind::lan) << host;
    EXPECT_FALSE(isLoopbackHost(host)) << host;
  }
}

TEST(AnyCodableTest, ReadsIntegerDoubleTruthTextInThatOrder) {
  EXPECT_EQ(AnyCodable::fromJson(QJsonValue(42)).value(), AnyCodable::Value(qint64(42)));
  EXPECT_EQ(AnyCodable::fromJson(QJsonValue(4.5)).value(), AnyCodable::Value(4.5));
  EXPECT_EQ(AnyCodable::fromJson(QJsonValue(true)).value(), AnyCodable::Value(true));
  EXPECT_EQ(AnyCodable::fromJson(QJsonValue("x")).value(), AnyCodable::Value(QString("x")));
  // Too large for 64 bits: a double.
  const QJsonValue huge = json::parseDocument("[9223372036854775808]").toArray().at(0);
  EXPECT_TRUE(std::holds_alternative<double>(AnyCodable::fromJson(huge).value()));
  // This is 2^53 + 1, which a double cannot hold; passing through one would give 9007199254740992.
  // Equality here shows the digits stay an integer from parsing onwards.
  const QJsonValue exact = json::parseDocument("[9007199254740993]").toArray().at(0);
  EXPECT_EQ(AnyCodable::fromJson(exact).value(), AnyCodable::Value(qint64(9007199254740993)));
  // Null, objects and arrays have no form of their own here: they become empty text and are
  // written back as "", so the original is lost.
  for (const QJsonValue& other : {QJsonValue(QJsonValue::Null), QJsonValue(QJsonObject{{"a", 1}}), QJsonValue(QJsonArray{1})}) {
    const AnyCodable value = AnyCodable::fromJson(other);
    EXPECT_EQ(value.value(), AnyCodable::Value(QString()));
    EXPECT_EQ(value.toJson("k"), QJsonValue(""));
  }
  // The held type takes part in equality, so integer 1 and double 1.0 differ.
  EXPECT_NE(AnyCodable(qint64(1)), AnyCodable(1.0));
  EXPECT_EQ(qHash(AnyCodable(QString("a"))), qHash(AnyCodable(QString("a"))));
  // The two maps are filled in opposite orders. Equal maps need equal hashes, so the hash may not
  // depend on insertion order.
  AnyMap a{{"x", AnyCodable(qint64(1))}, {"y", AnyCodable(true)}};
  AnyMap b;
  b.insert("y", AnyCodable(true));
  b.insert("x", AnyCodable(qint64(1)));
  EXPECT_EQ(a, b);
  EXPECT_EQ(qHash(a), qHash(b));
  // JSON has no number for infinity, so writing it throws.
  EXPECT_THROW(AnyCodable(std::numeric_limits<double>::infinity()).toJson("k"), JsonWriteError);
}

TEST(DateTest, ReadsBothCompanionFormsAndRefusesOthers) {
  const QDateTime want(QDate(2024, 5, 1), QTime(10, 0, 0, 123), Qt::UTC);
  // 12:00 at +02:00 is 10:00 in UTC, and the nine fraction digits come down to 123 milliseconds.
  EXPECT_EQ(parseRfc3339("2024-05-01T12:00:00.123456789+02:00"), want);
  EXPECT_EQ(parseRfc3339("2024-05-01T10:00:00.123Z"), want);
  EXPECT_EQ(parseRfc3339("2024-05-01T10:00:00Z"), QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
  // A negative offset is added back: 05:30 plus 4:30 is 10:00 UTC.
  EXPECT_EQ(parseRfc3339("2024-05-01T05:30:00-04:30"), QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
  // The fraction is a decimal part of a second, so .5 means 500 milliseconds, not 5.
  EXPECT_EQ(parseRfc3339("2024-05-01T10:00:00.5Z"), QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0, 500), Qt::UTC));
  const auto yearOne = parseRfc3339("0001-01-01T00:00:00Z");
  // Stops the test on an empty result, because the next line dereferences it.
  ASSERT_TRUE(yearOne);
  EXPECT_EQ(yearOne->date(), QDate(1, 1, 1));
  // Impossible dates and hour 24 are refused, not rolled over to the next day or month. The offset
  // is required and needs its colon, T and Z must be capitals, and a dot needs digits after it.
  for (const char* bad : {"2024-05-01", "2024-05-01T10:00:00", "2024-05-01 10:00:00Z", "2024-13-01T10:00:00Z",
                          "2024-02-30T10:00:00Z", "2024-05-01T24:00:00Z", "2024-05-01T10:00:00.Z",
                          "2024-05-01T10:00:00+0200", "2024-05-01t10:00:00z", "", " 2024-05-01T10:00:00Z"}) {
    EXPECT_EQ(parseRfc3339(bad), std::nullopt) << bad;
  }
}

TEST(DateTest, ReaderErrorNamesTheTextAndWriterGivesMillisecondsInUtc) {
  try {
    json::readDate(QJsonValue("2024-05-01"), "started_at");
    // Reached only when readDate did not throw; without it that case would pass unnoticed.
    FAIL();
  } catch (const JsonReadError& e) {
    EXPECT_EQ(e.text(), "Unsupported ISO-8601 date: 2024-05-01");
    EXPECT_EQ(e.path(), "started_at");
  }
  EXPECT_THROW(json::readDate(QJsonValue(1714557600), "t"), JsonReadError);
  EXPECT_EQ(formatRfc3339(*parseRfc3339("2024-05-01T12:00:00.123456789+02:00")), "2024-05-01T10:00:00.123Z");
  // The writer gives three fraction digits even for a whole second and pads the year to four
  // digits.
  EXPECT_EQ(formatRfc3339(*parseRfc3339("0001-01-01T00:00:00Z")), "0001-01-01T00:00:00.000Z");
}

TEST(KeyCaseTest, ConvertsBothWays) {
  // Underscores at either end are kept and inner runs count as one break, so "__a_b__" gives
  // "__aB__" and "a__b" gives "aB". Text without a break, such as dbPath, keeps its capitals,
  // while the words of DISPLAY_NAME are lowered first.
  const std::pair<const char*, const char*> fromSnake[] = {
      {"last_ok_at", "lastOkAt"}, {"presence_session_id", "presenceSessionId"}, {"qr_image_url", "qrImageUrl"},
      {"dbPath", "dbPath"},       {"DISPLAY_NAME", "displayName"},              {"_private", "_private"},
      {"__a_b__", "__aB__"},      {"a__b", "aB"},                                {"___", "___"},
      {"", ""},                   {"heartbeat_interval_s", "heartbeatIntervalS"},
  };
  for (const auto& [in, want] : fromSnake) EXPECT_EQ(camelFromSnakeCase(in), want) << in;
  // A run of capitals is one word, and its last capital starts the next word when a small letter
  // follows: URLValue gives url_value. The way back is not exact, as clientID becomes client_id
  // and then clientId.
  const std::pair<const char*, const char*> toSnake[] = {
      {"displayName", "display_name"}, {"clientID", "client_id"},   {"insecureSkipVerify", "insecure_skip_verify"},
      {"qrImageUrl", "qr_image_url"},   {"heartbeatIntervalS", "heartbeat_interval_s"},
      {"URLValue", "url_value"},        {"_leading", "_leading"},  {"id", "id"},
  };
  for (const auto& [in, want] : toSnake) EXPECT_EQ(snakeFromCamelCase(in), want) << in;
}

TEST(JsonDocumentTest, BrokenBodiesFailAsReadErrors) {
  // The brackets balance, so only the depth of nesting makes this body fail.
  QByteArray deep(5000, '[');
  deep += QByteArray(5000, ']');
  for (const QByteArray& body : {QByteArray("{\"a\":"), QByteArray(), QByteArray("<html>oops</html>"),
                                 QByteArray("{\"a\":\"\xff\"}"), QByteArray("{\"a\":1e400}"), deep}) {
    // Only the first 40 bytes are printed, which keeps the 10000-byte body out of the failure
    // message.
    EXPECT_THROW(json::parseDocument(body), JsonReadError) << body.left(40).toStdString();
  }
}

}  // namespace
}  // namespace vc::macos::model
