/*
 * Maps typed preference keys to the names used in the store, and picks the value to use when
 * nothing suitable is stored.
 */
#include "macos/app/app_preferences.h"

#include "macos/platform/preferences.h"

namespace vc::macos::app {

// These strings are the storage format: changing one makes values saved under the old name read as
// absent.
QString storedName(PreferenceKey key) {
  switch (key) {
    case PreferenceKey::KeepRunningInMenuBarWhenQuitting: return QStringLiteral("keepRunningInMenuBarWhenQuitting");
    case PreferenceKey::DidCompleteInitialSetup: return QStringLiteral("didCompleteInitialSetup");
    case PreferenceKey::DidCompleteGuidedExperience: return QStringLiteral("didCompleteGuidedExperience");
  }
  return QString();
}

bool AppPreferences::keepRunningInMenuBarWhenQuitting() const {
  const QJsonValue stored = m_store.value(storedName(PreferenceKey::KeepRunningInMenuBarWhenQuitting));
  // Checked by kind, so a stored false counts while a number or string falls back to true.
  return stored.isBool() ? stored.toBool() : true;
}

bool AppPreferences::didCompleteInitialSetup() const {
  return m_store.value(storedName(PreferenceKey::DidCompleteInitialSetup)).toBool(false);
}

bool AppPreferences::didCompleteGuidedExperience() const {
  return m_store.value(storedName(PreferenceKey::DidCompleteGuidedExperience)).toBool(false);
}

bool AppPreferences::has(PreferenceKey key) const { return m_store.has(storedName(key)); }

void AppPreferences::set(PreferenceKey key, bool value) { m_store.setBool(storedName(key), value); }

}  // namespace vc::macos::app
