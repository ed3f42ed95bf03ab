// The app's preference store: a few keys, each read back with the kind it was
// stored with (a bool stays a bool across processes).
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace vc::macos::platform {

class Preferences {
 public:
  virtual ~Preferences() = default;
  // The stored value with its kind; QJsonValue::Undefined when absent.
  virtual QJsonValue value(const QString& key) const = 0;
  bool has(const QString& key) const { return !value(key).isUndefined(); }
  virtual void setBool(const QString& key, bool value) = 0;
  // Writes what is pending to the store's medium.
  virtual void sync() = 0;
};

// Linux: one JSON object in "$XDG_CONFIG_HOME/Velmarin Connect/preferences.json",
// replaced whole on every write. A file that cannot be read counts as empty;
// before the first write replaces it, it is kept beside as
// "preferences.json.unreadable" (then "-2", "-3", ... when that name is taken).
class JsonFilePreferences final : public Preferences {
 public:
  explicit JsonFilePreferences(QString path = defaultPath());
  static QString defaultPath();

  QJsonValue value(const QString& key) const override;
  void setBool(const QString& key, bool value) override;
  void sync() override;

 private:
  void write();
  bool keepUnreadableFile();

  QString m_path;
  QJsonObject m_values;
  bool m_dirty = false;
  bool m_unreadable = false;
};

}  // namespace vc::macos::platform
