// One free-form JSON scalar of the companion's open maps (client capabilities,
// event details): an integer, a double, a truth value or a text.
#pragma once

#include <QHashFunctions>
#include <QJsonValue>
#include <QMap>
#include <QString>

#include <cstdint>
#include <variant>

namespace vc::macos::model {

class AnyCodable {
 public:
  using Value = std::variant<qint64, double, bool, QString>;

  // The empty text.
  AnyCodable() { m_value.emplace<QString>(); }
  explicit AnyCodable(qint64 v) { m_value.emplace<qint64>(v); }
  explicit AnyCodable(double v) { m_value.emplace<double>(v); }
  explicit AnyCodable(bool v) { m_value.emplace<bool>(v); }
  explicit AnyCodable(const QString& v) { m_value.emplace<QString>(v); }

  // Never fails: a whole number within 64 bits is an integer, any other number
  // a double; null, objects and lists become the empty text.
  static AnyCodable fromJson(const QJsonValue& json);
  // Throws JsonWriteError for a non-finite double (JSON has no such number).
  QJsonValue toJson(const QString& path) const;

  const Value& value() const { return m_value; }

  // An integer and a double are never equal, even when they hold one number.
  bool operator==(const AnyCodable&) const = default;

 private:
  Value m_value;
};

using AnyMap = QMap<QString, AnyCodable>;

size_t qHash(const AnyCodable& value, size_t seed = 0) noexcept;
size_t qHash(const AnyMap& map, size_t seed = 0) noexcept;

// The whole-number reading shared with the records' integer fields: a JSON number
// whose value is whole and fits 64 bits.
std::optional<qint64> wholeNumber(const QJsonValue& json);

}  // namespace vc::macos::model
