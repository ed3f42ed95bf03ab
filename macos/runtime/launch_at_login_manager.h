// Start at login: changes the login item and reads its status into the two
// values the app shows.
#pragma once

#include "macos/platform/app_error.h"
#include "macos/platform/login_items.h"

#include <QString>

namespace vc::macos::runtime {

// Errors of this service: domain "LaunchAtLoginError".
namespace LaunchAtLoginError {
inline constexpr platform::ErrorDomain domain = platform::ErrorDomain::LaunchAtLogin;
// The system's own sentence, unchanged.
platform::AppError operationFailed(const QString& systemText);
platform::AppError unsupportedOS();
}  // namespace LaunchAtLoginError

class LaunchAtLoginManager {
 public:
  explicit LaunchAtLoginManager(platform::LoginItems& items) : m_items(items) {}

  // Registers (true) or unregisters (false) the app; a refusal is operationFailed.
  platform::AppError setEnabled(bool enabled);
  // True only for the enabled status; each call reads the status afresh.
  bool isEnabled() const;
  QString statusText() const;

  static bool isEnabled(int status) { return status == platform::LoginItems::Enabled; }
  static QString statusText(int status);

 private:
  platform::LoginItems& m_items;
};

}  // namespace vc::macos::runtime
