#include "macos/platform/system_names.h"

#include <QFile>
#include <QSysInfo>

#include <unistd.h>

namespace vc::macos::platform {

LinuxSystemNames::LinuxSystemNames(QString machineInfoPath) : m_machineInfo(std::move(machineInfoPath)) {}

std::optional<QString> LinuxSystemNames::computerName() const {
  QFile file(m_machineInfo);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (!line.startsWith(QLatin1String("PRETTY_HOSTNAME="))) continue;
    QString value = line.mid(16);
    // Shell-style quoting, as hostnamectl writes it.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
      value = value.mid(1, value.size() - 2);
    value.replace(QLatin1String("\\\""), QLatin1String("\""));
    return value;
  }
  return std::nullopt;
}

std::optional<QString> LinuxSystemNames::localizedHostName() const { return std::nullopt; }

std::optional<QString> LinuxSystemNames::hostName() const {
  const QString name = QSysInfo::machineHostName();
  if (name.isEmpty()) return std::nullopt;
  return name;
}

QString LinuxSystemNames::processHostName() const {
  char buffer[256] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return QString();
  return QString::fromLocal8Bit(buffer).section(u'.', 0, 0);
}

}  // namespace vc::macos::platform
