// Field-level reading and writing shared by every record. Reading follows one
// rule set: "required" fails on a missing key or null, defaults replace a
// missing key or null but never a wrong type, and the first failure ends the
// whole reply with a JsonReadError naming the value's path.
#pragma once

#include "macos/model/any_codable.h"
#include "macos/model/json_errors.h"
#include "macos/model/enums.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace vc::macos::model::json {

// Throws JsonReadError with code ("typeMismatch", ...) and a sentence naming path.
[[noreturn]] void fail(platform::ErrorCode code, const QString& path, const QString& problem);

QString readText(const QJsonValue& json, const QString& path);
qint64 readInteger(const QJsonValue& json, const QString& path);
bool readTruth(const QJsonValue& json, const QString& path);
QDateTime readDate(const QJsonValue& json, const QString& path);
PresenceState readPresenceState(const QJsonValue& json);  // never fails
AnyMap readAnyMap(const QJsonValue& json, const QString& path);
QString enumProblem(const QString& text, const QString& known);

template <typename E>
E readStrict(const QJsonValue& json, const QString& path) {
  if (!json.isString()) fail(platform::ErrorCode::TypeMismatch, path, QStringLiteral("is not a text"));
  if (auto value = fromRawValue<E>(json.toString())) return *value;
  QStringList known;
  for (E c : allCases<E>()) known.append(rawValue(c));
  fail(platform::ErrorCode::DataCorrupted, path, enumProblem(json.toString(), known.join(QStringLiteral(", "))));
}

template <typename ReadElement>
auto readList(const QJsonValue& json, const QString& path, ReadElement readElement) {
  using T = decltype(readElement(QJsonValue(), QString()));
  if (!json.isArray()) fail(platform::ErrorCode::TypeMismatch, path, QStringLiteral("is not a list"));
  const QJsonArray array = json.toArray();
  QList<T> out;
  out.reserve(array.size());
  for (qsizetype i = 0; i < array.size(); ++i)
    out.append(readElement(array.at(i), QStringLiteral("%1[%2]").arg(path).arg(i)));
  return out;
}

// Reads the fields of one JSON object by their lower camel case names; the
// object's snake_case keys are converted before they are matched.
class ObjectReader {
 public:
  ObjectReader(const QJsonValue& json, QString path);

  QString path(QStringView field) const;
  // The value, or nothing for a missing key or null.
  std::optional<QJsonValue> present(QStringView field) const;
  // The value; a missing key or null fails.
  QJsonValue required(QStringView field) const;
  bool has(QStringView field) const { return m_fields.contains(field.toString()); }

  QString text(QStringView f) const { return readText(required(f), path(f)); }
  qint64 integer(QStringView f) const { return readInteger(required(f), path(f)); }
  bool truth(QStringView f) const { return readTruth(required(f), path(f)); }
  QDateTime date(QStringView f) const { return readDate(required(f), path(f)); }
  template <typename E>
  E strict(QStringView f) const {
    return readStrict<E>(required(f), path(f));
  }
  // The key must be there; its value is read leniently.
  PresenceState presenceState(QStringView f) const;

  std::optional<QString> optionalText(QStringView f) const { return optional(f, readText); }
  std::optional<qint64> optionalInteger(QStringView f) const { return optional(f, readInteger); }
  std::optional<QDateTime> optionalDate(QStringView f) const { return optional(f, readDate); }

  template <typename Read>
  auto optional(QStringView f, Read read) const -> std::optional<decltype(read(QJsonValue(), QString()))> {
    if (auto v = present(f)) return read(*v, path(f));
    return std::nullopt;
  }
  template <typename T, typename Read>
  T valueOr(QStringView f, T fallback, Read read) const {
    if (auto v = present(f)) return read(*v, path(f));
    return fallback;
  }
  template <typename R>
  R record(QStringView f) const {
    return R::fromJson(required(f), path(f));
  }
  template <typename Read>
  auto list(QStringView f, Read readElement) const {
    return readList(required(f), path(f), readElement);
  }
  // Missing or null gives the empty list.
  template <typename Read>
  auto listOrEmpty(QStringView f, Read readElement) const -> decltype(readList(QJsonValue(), QString(), readElement)) {
    if (auto v = present(f)) return readList(*v, path(f), readElement);
    return {};
  }

 private:
  QHash<QString, QJsonValue> m_fields;
  QString m_path;
};

// Reads a record type's elements: for readList(…, recordReader<ClientConfig>).
template <typename R>
R recordReader(const QJsonValue& json, const QString& path) {
  return R::fromJson(json, path);
}

// Writes fields under their snake_case keys; absent optionals are left out.
class ObjectWriter {
 public:
  explicit ObjectWriter(QString path = QString()) : m_path(std::move(path)) {}

  void put(QStringView field, const QString& v) { set(field, v); }
  void put(QStringView field, const char16_t* v) { set(field, QString::fromUtf16(v)); }
  void put(QStringView field, qint64 v) { set(field, v); }
  void put(QStringView field, bool v) { set(field, v); }
  void put(QStringView field, const QDateTime& v);
  void put(QStringView field, const AnyMap& v);
  void put(QStringView field, const QJsonValue& v) { set(field, v); }
  template <typename E>
    requires std::is_enum_v<E>
  void put(QStringView field, E v) {
    set(field, rawValue(v));
  }
  template <typename T>
  void put(QStringView field, const std::optional<T>& v) {
    if (v) put(field, *v);
  }
  template <typename T>
  void putList(QStringView field, const QList<T>& list) {
    QJsonArray array;
    for (const T& element : list) array.append(elementJson(element));
    set(field, array);
  }

  QJsonObject object() const { return m_object; }
  QString path(QStringView field) const;

 private:
  template <typename T>
  static QJsonValue elementJson(const T& element) {
    if constexpr (std::is_enum_v<T>) return rawValue(element);
    else if constexpr (std::is_same_v<T, QString>) return element;
    else return element.toJson();
  }
  void set(QStringView field, const QJsonValue& v);
  QJsonObject m_object;
  QString m_path;
};

// Parses a whole reply body; not JSON (truncated, invalid UTF-8, too deep) fails.
QJsonValue parseDocument(const QByteArray& body);

}  // namespace vc::macos::model::json
