// The app's three stored preferences in one typed table: each key's stored
// name and how it reads back. Nothing is written until a setter runs.
#pragma once

#include <QString>

namespace vc::macos::platform {
class Preferences;
}

namespace vc::macos::app {

enum class PreferenceKey {
  // Cmd+Q closes the windows and keeps the app in the menu bar.
  KeepRunningInMenuBarWhenQuitting,
  // The naming step of the guided setup was finished.
  DidCompleteInitialSetup,
  // The guided setup was finished (or found unnecessary).
  DidCompleteGuidedExperience,
};

// The name the key is stored under.
QString storedName(PreferenceKey key);

class AppPreferences {
 public:
  explicit AppPreferences(platform::Preferences& store) : m_store(store) {}

  // A stored bool, else true.
  bool keepRunningInMenuBarWhenQuitting() const;
  // Stored bools; any other kind, or none, reads false.
  bool didCompleteInitialSetup() const;
  bool didCompleteGuidedExperience() const;
  // Whether the key was ever stored, whatever its value.
  bool has(PreferenceKey key) const;

  void set(PreferenceKey key, bool value);

 private:
  platform::Preferences& m_store;
};

}  // namespace vc::macos::app
