/*
 * Turns JSON scalars into a variant of integer, double, truth value or text, writes them back and
 * hashes them. Reading tries wholeNumber first, so 5 and 5.0 both become the integer 5 while 5.5
 * stays a double. A double 5.0 that is written and read again therefore returns as an integer and
 * no longer equals the original.
 */
#include "macos/model/any_codable.h"

#include "macos/model/json_errors.h"

#include <QVariant>

#include <cmath>

namespace vc::macos::model {

std::optional<qint64> wholeNumber(const QJsonValue& json) {
  if (!json.isDouble()) return std::nullopt;
  // Qt keeps integer literals exact; anything else arrives as a double.
  const QVariant v = json.toVariant();
  if (v.typeId() == QMetaType::LongLong) return v.toLongLong();
  const double d = json.toDouble();
  if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
  // The upper bound is exclusive: 2^63 is exact as a double but one above the largest qint64, and
  // casting it would be undefined. The lower bound, -2^63, fits.
  if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
  return static_cast<qint64>(d);
}

AnyCodable AnyCodable::fromJson(const QJsonValue& json) {
  AnyCodable out;  // null, objects and lists stay the empty text
  if (json.isDouble()) {
    if (auto whole = wholeNumber(json)) out.m_value.emplace<qint64>(*whole);
    else out.m_value.emplace<double>(json.toDouble());
  } else if (json.isBool()) {
    out.m_value.emplace<bool>(json.toBool());
  } else if (json.isString()) {
    out.m_value.emplace<QString>(json.toString());
  }
  return out;
}

QJsonValue AnyCodable::toJson(const QString& path) const {
  struct Visitor {
    const QString& path;
    QJsonValue operator()(qint64 v) const { return QJsonValue(v); }
    QJsonValue operator()(double v) const {
      if (!std::isfinite(v)) throw JsonWriteError(QStringLiteral("%1 is not a finite number.").arg(path), path);
      return QJsonValue(v);
    }
    QJsonValue operator()(bool v) const { return QJsonValue(v); }
    QJsonValue operator()(const QString& v) const { return QJsonValue(v); }
  };
  return std::visit(Visitor{path}, m_value);
}

size_t qHash(const AnyCodable& value, size_t seed) noexcept {
  // The held type is not mixed in, so values of different types may collide; equality still tells
  // them apart.
  return std::visit([seed](const auto& v) -> size_t { return ::qHash(v, seed); }, value.value());
}

size_t qHash(const AnyMap& map, size_t seed) noexcept {
  // QMap keeps its keys sorted, so the hash does not depend on insertion order.
  for (auto it = map.cbegin(); it != map.cend(); ++it) seed = qHashMulti(seed, it.key(), it.value());
  return seed;
}

}  // namespace vc::macos::model
