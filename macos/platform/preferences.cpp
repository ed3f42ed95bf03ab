#include "macos/platform/preferences.h"

#include "macos/platform/app_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

namespace vc::macos::platform {

JsonFilePreferences::JsonFilePreferences(QString path) : m_path(std::move(path)) {
  QFile file(m_path);
  if (!file.open(QIODevice::ReadOnly)) return;
  // An unreadable store starts empty; the next write replaces it.
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
  if (doc.isObject()) m_values = doc.object();
}

QString JsonFilePreferences::defaultPath() {
  return LinuxAppFolders::configHome() + QStringLiteral("/Velmarin Connect/preferences.json");
}

QJsonValue JsonFilePreferences::value(const QString& key) const {
  const auto it = m_values.constFind(key);
  return it == m_values.constEnd() ? QJsonValue(QJsonValue::Undefined) : it.value();
}

void JsonFilePreferences::setBool(const QString& key, bool value) {
  m_values.insert(key, value);
  m_dirty = true;
  write();
}

void JsonFilePreferences::sync() {
  if (m_dirty) write();
}

void JsonFilePreferences::write() {
  QDir().mkpath(QFileInfo(m_path).absolutePath());
  QSaveFile file(m_path);
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(QJsonDocument(m_values).toJson(QJsonDocument::Indented));
  if (file.commit()) m_dirty = false;
}

}  // namespace vc::macos::platform
