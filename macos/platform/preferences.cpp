/*
 * Keeps all preferences in memory as one JSON object, loaded once in the constructor and saved
 * whole after each change. Two flags steer saving: m_dirty marks changes not yet on disk, and
 * m_unreadable holds back every write until the old file has been moved aside.
 */
#include "macos/platform/preferences.h"

#include "macos/platform/app_folders.h"
#include "macos/platform/platform_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

namespace vc::macos::platform {

JsonFilePreferences::JsonFilePreferences(QString path) : m_path(std::move(path)) {
  QFile file(m_path);
  if (!file.exists()) return;
  if (!file.open(QIODevice::ReadOnly)) {
    qCWarning(lcPlatform).noquote() << "preferences" << m_path
                                    << "cannot be read, starting empty:" << file.errorString();
    // Starting empty must not cost the user the old file: this flag makes the first write set it
    // aside.
    m_unreadable = true;
    return;
  }
  const QByteArray bytes = file.readAll();
  // An empty file holds nothing to keep.
  if (bytes.isEmpty()) return;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
  // Valid JSON of another shape, such as [1], also fails this test, without a parse error; the
  // warning then says so.
  if (doc.isObject()) {
    m_values = doc.object();
    return;
  }
  qCWarning(lcPlatform).noquote() << "preferences" << m_path << "are unreadable, starting empty:"
                                  << (error.error != QJsonParseError::NoError ? error.errorString()
                                                                              : QStringLiteral("not a JSON object"));
  m_unreadable = true;
}

QString JsonFilePreferences::defaultPath() {
  return LinuxAppFolders::configHome() + QStringLiteral("/Velmarin Connect/preferences.json");
}

QJsonValue JsonFilePreferences::value(const QString& key) const {
  const auto it = m_values.constFind(key);
  // Undefined keeps an absent key apart from a stored null, and has() relies on that.
  return it == m_values.constEnd() ? QJsonValue(QJsonValue::Undefined) : it.value();
}

void JsonFilePreferences::setBool(const QString& key, bool value) {
  m_values.insert(key, value);
  // Set before writing, so that a failed save stays pending and sync() or the next setBool() tries
  // it again.
  m_dirty = true;
  write();
}

void JsonFilePreferences::sync() {
  if (m_dirty) write();
}

// Moves the unreadable file aside (a rename works even where the file itself
// cannot be read). Until that succeeds nothing overwrites it.
bool JsonFilePreferences::keepUnreadableFile() {
  if (!m_unreadable) return true;
  QString kept = m_path + QStringLiteral(".unreadable");
  // Looks for a free name first, because QFile::rename does not overwrite an existing file.
  for (int n = 2; QFileInfo::exists(kept); ++n) kept = m_path + QStringLiteral(".unreadable-%1").arg(n);
  QFile file(m_path);
  if (file.exists()) {
    if (!file.rename(kept)) {
      qCWarning(lcPlatform).noquote() << QStringLiteral(
                                             "preferences not saved: the unreadable %1 could not be kept as %2: %3")
                                             .arg(m_path, kept, file.errorString());
      // The flag stays set, so the next write tries the move again.
      return false;
    }
    qCWarning(lcPlatform).noquote() << "kept the unreadable preferences as" << kept;
  }
  // Also reached when the file has vanished meanwhile, as nothing is left to keep.
  m_unreadable = false;
  return true;
}

void JsonFilePreferences::write() {
  if (!keepUnreadableFile()) return;
  // The result is not checked here; without the folder, the open below fails and logs the reason.
  QDir().mkpath(QFileInfo(m_path).absolutePath());
  QSaveFile file(m_path);
  if (!file.open(QIODevice::WriteOnly)) {
    qCWarning(lcPlatform).noquote() << "preferences" << m_path << "not saved:" << file.errorString();
    return;
  }
  file.write(QJsonDocument(m_values).toJson(QJsonDocument::Indented));
  // Commit swaps the finished file in by a rename, so a failure leaves the previous preferences in
  // place and m_dirty set.
  if (file.commit())
    m_dirty = false;
  else
    qCWarning(lcPlatform).noquote() << "preferences" << m_path << "not saved:" << file.errorString();
}

}  // namespace vc::macos::platform
