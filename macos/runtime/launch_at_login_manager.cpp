/*
 * Switches the app's login item on or off and turns its status into a yes or no and a sentence. No
 * status is kept here: the instance readers ask the login items each time and pass the number to
 * their static counterparts.
 */
#include "macos/runtime/launch_at_login_manager.h"

namespace vc::macos::runtime {

platform::AppError LaunchAtLoginError::operationFailed(const QString& systemText) {
  return platform::AppError(domain, platform::ErrorCode::OperationFailed, systemText);
}

platform::AppError LaunchAtLoginError::unsupportedOS() {
  return platform::AppError(domain, platform::ErrorCode::UnsupportedOS,
                            QStringLiteral("Start at login needs macOS 13 or newer."));
}

platform::AppError LaunchAtLoginManager::setEnabled(bool enabled) {
  const platform::AppError error = enabled ? m_items.registerApp() : m_items.unregisterApp();
  if (!error) return {};
  // The error is rebuilt under this service's domain and code; only the message of the original is
  // carried over.
  return LaunchAtLoginError::operationFailed(error.message());
}

bool LaunchAtLoginManager::isEnabled() const { return isEnabled(m_items.status()); }

QString LaunchAtLoginManager::statusText() const { return statusText(m_items.status()); }

QString LaunchAtLoginManager::statusText(int status) {
  switch (status) {
    case platform::LoginItems::NotRegistered:
      return QStringLiteral("The app will stay manual until you enable start at login.");
    case platform::LoginItems::Enabled:
      return QStringLiteral("Velmarin Connect launches automatically when you log in.");
    case platform::LoginItems::RequiresApproval:
      return QStringLiteral("macOS still needs you to approve this app in Login Items.");
    case platform::LoginItems::NotFound:
      return QStringLiteral("Move the app into Applications before enabling start at login.");
    // The status is a plain int, so a number outside the four named ones ends here and still
    // yields a sentence.
    default:
      return QStringLiteral("Start at login availability is unknown.");
  }
}

}  // namespace vc::macos::runtime
