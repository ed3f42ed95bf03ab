// The names the system gives this computer, read afresh on every call.
#pragma once

#include <QString>

#include <optional>

namespace vc::macos::platform {

class SystemNames {
 public:
  virtual ~SystemNames() = default;
  // The user-facing computer name; absent when the system has none.
  virtual std::optional<QString> computerName() const = 0;
  virtual std::optional<QString> localizedHostName() const = 0;
  virtual std::optional<QString> hostName() const = 0;
  // The name the computer announces on the local network (macOS's local host
  // name, Linux's static host name); absent when the system has none.
  virtual std::optional<QString> localHostName() const = 0;
  // The process's host name; always a text.
  virtual QString processHostName() const = 0;
};

// Linux: PRETTY_HOSTNAME of /etc/machine-info; no localized name; the
// machine's host name; the static host name of /etc/hostname, else the short
// kernel host name; the short name from gethostname().
class LinuxSystemNames final : public SystemNames {
 public:
  explicit LinuxSystemNames(QString machineInfoPath = QStringLiteral("/etc/machine-info"),
                            QString staticHostNamePath = QStringLiteral("/etc/hostname"));

  std::optional<QString> computerName() const override;
  std::optional<QString> localizedHostName() const override;
  std::optional<QString> hostName() const override;
  std::optional<QString> localHostName() const override;
  QString processHostName() const override;

 private:
  QString m_machineInfo;
  QString m_staticHostName;
};

}  // namespace vc::macos::platform
