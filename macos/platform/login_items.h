// The system's start-at-login service for the app itself.
#pragma once

#include "macos/platform/app_error.h"

#include <QString>

namespace vc::macos::platform {

class LoginItems {
 public:
  // The statuses the service reports; any other value is possible.
  static constexpr int NotRegistered = 0;
  static constexpr int Enabled = 1;
  static constexpr int RequiresApproval = 2;
  static constexpr int NotFound = 3;

  virtual ~LoginItems() = default;
  virtual int status() const = 0;
  // A refusal carries the system's own sentence as its message.
  virtual AppError registerApp() = 0;
  virtual AppError unregisterApp() = 0;
};

// Linux: an XDG autostart entry, "$XDG_CONFIG_HOME/autostart/velmarin-connect.desktop".
// Present means enabled; there is no approval step.
class XdgAutostartLoginItems final : public LoginItems {
 public:
  // executable: the program the entry starts (the running app by default).
  explicit XdgAutostartLoginItems(QString executable = {});

  int status() const override;
  AppError registerApp() override;
  AppError unregisterApp() override;

  static QString entryPath();
  // The Exec line's value for a program path, quoted by the desktop-entry rules.
  static QString execValue(const QString& program);

 private:
  QString m_executable;
};

}  // namespace vc::macos::platform
