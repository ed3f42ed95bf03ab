// The name this computer proposes for itself, and whether a stored companion
// name is only a placeholder or a host name that the computer name should replace.
#pragma once

#include <QString>

#include <optional>

namespace vc::macos::platform {
class SystemNames;
}

namespace vc::macos::app {

// The five readings of the system's names, taken afresh on every use.
struct SystemNameReadings {
  std::optional<QString> computerName;       // the user-chosen computer name
  std::optional<QString> localizedHostName;  // the host's localized name
  std::optional<QString> hostName;           // the host's name
  std::optional<QString> localHostName;      // the mDNS local host name
  QString processHostName;                   // the process's host name, always present
};

class MacDeviceName {
 public:
  // All five readings, taken now.
  static SystemNameReadings read(const platform::SystemNames& names);
  // The first non-blank of computer name, localized host name, host name and
  // process host name, trimmed; "My Mac" when all are blank.
  static QString computerName(const SystemNameReadings& names);
  // True when the stored name is blank, the placeholder "My Mac", or merely one
  // of this computer's host names.
  static bool shouldPreferComputerName(const QString& storedName, const SystemNameReadings& names);
  // Comparison form: trimmed, a leading ".local" removed, letters, marks and
  // digits only, lower-cased.
  static QString canonicalize(const std::optional<QString>& name);
};

}  // namespace vc::macos::app
