/*
 * Implements the reading and writing rules that the records share. A reply body goes through
 * parseDocument, and an ObjectReader then indexes one object's fields under camel case names; its
 * typed getters fetch a value and pass it to the free read functions with its path. Those
 * functions report trouble by throwing, mostly through fail. ObjectWriter goes the other way and
 * converts each field name back to snake_case as it stores it.
 */
#include "macos/model/json_fields.h"

#include "macos/model/key_case.h"
#include "macos/model/rfc3339.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace vc::macos::model::json {

// An empty path appears in the sentence as "the reply" but stays empty in the error. With path
// "connection.mode" and problem "is missing", the sentence ends in "connection.mode is missing."
void fail(platform::ErrorCode code, const QString& path, const QString& problem) {
  const QString where = path.isEmpty() ? QStringLiteral("the reply") : path;
  throw JsonReadError(code,
                      QStringLiteral("The companion's reply could not be read: %1 %2.").arg(where, problem), path);
}

QString enumProblem(const QString& text, const QString& known) {
  // Both texts go into one arg call, so a "%2" inside the companion's own text is not taken for a
  // placeholder.
  return QStringLiteral("holds \"%1\", which is not one of %2").arg(text, known);
}

QString readText(const QJsonValue& json, const QString& path) {
  if (!json.isString()) fail(platform::ErrorCode::TypeMismatch, path, QStringLiteral("is not a text"));
  return json.toString();
}

qint64 readInteger(const QJsonValue& json, const QString& path) {
  if (auto whole = wholeNumber(json)) return *whole;
  // The code tells two cases apart: a JSON number that does not fit is DataCorrupted, any other
  // kind of value is TypeMismatch.
  fail(json.isDouble() ? platform::ErrorCode::DataCorrupted : platform::ErrorCode::TypeMismatch, path, QStringLiteral("is not a whole number within 64 bits"));
}

bool readTruth(const QJsonValue& json, const QString& path) {
  if (!json.isBool()) fail(platform::ErrorCode::TypeMismatch, path, QStringLiteral("is not true or false"));
  return json.toBool();
}

QDateTime readDate(const QJsonValue& json, const QString& path) {
  if (!json.isString()) fail(platform::ErrorCode::TypeMismatch, path, QStringLiteral("is not a date text"));
  if (auto instant = parseRfc3339(json.toString())) return *instant;
  // Thrown directly because this message is a complete sentence of its own, which fail would wrap
  // in another.
  throw JsonReadError(platform::ErrorCode::DataCorrupted, unsupportedDateText(json.toString()), path);
}

PresenceState readPresenceState(const QJsonValue& json) {
  // A value that is not text, null included, is looked up as an empty text.
  return presenceStateFromText(json.isString() ? json.toString() : QString());
}

AnyMap readAnyMap(const QJsonValue& json, const QString& path) {
  if (!json.isObject()) fail(platform::ErrorCode::TypeMismatch, path, QStringLiteral("is not an object"));
  // The keys are the companion's own words: never converted.
  const QJsonObject object = json.toObject();
  AnyMap out;
  for (auto it = object.begin(); it != object.end(); ++it) out.insert(it.key(), AnyCodable::fromJson(it.value()));
  return out;
}

ObjectReader::ObjectReader(const QJsonValue& json, QString path) : m_path(std::move(path)) {
  // Checks m_path, not path, which has already been moved from.
  if (!json.isObject()) fail(platform::ErrorCode::TypeMismatch, m_path, QStringLiteral("is not an object"));
  const QJsonObject object = json.toObject();
  // Keys are converted once here, so each later lookup is a plain hash search. If two keys convert
  // to the same name, such as "last_ok_at" and "lastOkAt", the one visited later replaces the
  // other.
  for (auto it = object.begin(); it != object.end(); ++it) m_fields.insert(camelFromSnakeCase(it.key()), it.value());
}

// Errors name the key in its wire spelling: field lastOkAt under "clients[0]" gives
// "clients[0].last_ok_at".
QString ObjectReader::path(QStringView field) const {
  const QString key = snakeFromCamelCase(field.toString());
  return m_path.isEmpty() ? key : m_path + u'.' + key;
}

std::optional<QJsonValue> ObjectReader::present(QStringView field) const {
  const auto it = m_fields.constFind(field.toString());
  if (it == m_fields.cend() || it->isNull()) return std::nullopt;
  return *it;
}

// Unlike present(), keeps a missing key and a null apart, so that each gets its own error code.
QJsonValue ObjectReader::required(QStringView field) const {
  const auto it = m_fields.constFind(field.toString());
  if (it == m_fields.cend()) fail(platform::ErrorCode::KeyNotFound, path(field), QStringLiteral("is missing"));
  if (it->isNull()) fail(platform::ErrorCode::ValueNotFound, path(field), QStringLiteral("is null"));
  return *it;
}

// Does not go through required(), which would reject the null that readPresenceState accepts.
PresenceState ObjectReader::presenceState(QStringView field) const {
  const auto it = m_fields.constFind(field.toString());
  if (it == m_fields.cend()) fail(platform::ErrorCode::KeyNotFound, path(field), QStringLiteral("is missing"));
  return readPresenceState(*it);
}

QString ObjectWriter::path(QStringView field) const {
  const QString key = snakeFromCamelCase(field.toString());
  return m_path.isEmpty() ? key : m_path + u'.' + key;
}

// Every put and putList ends here. Writing the same field twice keeps the last value.
void ObjectWriter::set(QStringView field, const QJsonValue& v) { m_object.insert(snakeFromCamelCase(field.toString()), v); }

void ObjectWriter::put(QStringView field, const QDateTime& v) { set(field, formatRfc3339(v)); }

void ObjectWriter::put(QStringView field, const AnyMap& v) {
  QJsonObject object;
  // Inner keys are written unconverted, matching readAnyMap, so a map survives a round trip. Each
  // value receives its own path, such as "details.reason".
  for (auto it = v.cbegin(); it != v.cend(); ++it) object.insert(it.key(), it.value().toJson(path(field) + u'.' + it.key()));
  set(field, object);
}

QJsonValue parseDocument(const QByteArray& body) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError)
    throw JsonReadError(platform::ErrorCode::DataCorrupted, QStringLiteral("The companion's reply is not valid JSON (%1 at byte %2).")
                            .arg(error.errorString())
                            .arg(error.offset),
                        QString());
  // The root kind is preserved, so an array given to a record reader fails with "the reply is not
  // an object".
  return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

}  // namespace vc::macos::model::json
