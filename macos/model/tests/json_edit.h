// Single edits of a JSON fixture by path ("clients[0].type"), for the record
// tables: each case changes one value of a valid reply.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

namespace vc::macos::model::testing {

// Replaces (or, with nullopt, removes) the value at path.
inline QJsonValue edited(const QJsonValue& root, QStringView path, const std::optional<QJsonValue>& value) {
  static const QRegularExpression step(QStringLiteral(R"(^([^.\[]+)|^\[(\d+)\]|^\.([^.\[]+))"));
  const QRegularExpressionMatch m = step.match(path);
  if (!m.hasMatch()) return root;
  const QStringView rest = path.mid(m.capturedLength());
  if (m.capturedLength(2) > 0) {
    QJsonArray array = root.toArray();
    const qsizetype i = m.captured(2).toLongLong();
    if (rest.isEmpty()) {
      if (value) array[i] = *value;
      else array.removeAt(i);
    } else {
      array[i] = edited(array.at(i), rest, value);
    }
    return array;
  }
  const QString key = m.capturedLength(1) > 0 ? m.captured(1) : m.captured(3);
  QJsonObject object = root.toObject();
  if (rest.isEmpty()) {
    if (value) object.insert(key, *value);
    else object.remove(key);
  } else {
    object.insert(key, edited(object.value(key), rest, value));
  }
  return object;
}

inline QJsonValue parsed(const char* text) {
  const QJsonDocument d = QJsonDocument::fromJson(QByteArray(text));
  return d.isArray() ? QJsonValue(d.array()) : QJsonValue(d.object());
}

inline const QJsonValue kNull = QJsonValue(QJsonValue::Null);

// One mutation and, when the reply must fail, the path its error names.
struct Mutation {
  const char* path;
  std::optional<QJsonValue> value;  // nullopt removes the key
  const char* failsAt;              // nullptr: the record still reads
};

}  // namespace vc::macos::model::testing
