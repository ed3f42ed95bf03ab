/*
 * Looks up the computer's names in two small files, through Qt and from the kernel, opening the
 * files anew on each call. The static host name falls back to the short kernel name when its file
 * yields nothing; the other lookups try one source and report nullopt or an empty text.
 */
#include "macos/platform/system_names.h"

#include <QFile>
#include <QSysInfo>

#include <unistd.h>

namespace vc::macos::platform {

LinuxSystemNames::LinuxSystemNames(QString machineInfoPath, QString staticHostNamePath)
    : m_machineInfo(std::move(machineInfoPath)), m_staticHostName(std::move(staticHostNamePath)) {}

std::optional<QString> LinuxSystemNames::computerName() const {
  QFile file(m_machineInfo);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (!line.startsWith(QLatin1String("PRETTY_HOSTNAME="))) continue;
    // 16 is the length of the PRETTY_HOSTNAME= prefix, so what remains may still carry its outer
    // quotes.
    QString value = line.mid(16);
    // Shell-style quoting, as hostnamectl writes it.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
      value = value.mid(1, value.size() - 2);
    // Runs once the outer quotes are gone, so an escaped quote inside the name is not taken for
    // the closing one.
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

std::optional<QString> LinuxSystemNames::localHostName() const {
  QFile file(m_staticHostName);
  if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    // hostname(5): the first line is the name; comments are allowed.
    while (!file.atEnd()) {
      const QString line = QString::fromUtf8(file.readLine(256)).trimmed();
      if (line.isEmpty() || line.startsWith(u'#')) continue;
      return line;
    }
  }
  const QString shortName = processHostName();
  if (shortName.isEmpty()) return std::nullopt;
  return shortName;
}

QString LinuxSystemNames::processHostName() const {
  char buffer[256] = {};
  // One byte is held back, so the zeroed buffer stays terminated even if a long name is cut.
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return QString();
  // Keeps the part before the first dot: studio.lan gives studio.
  return QString::fromLocal8Bit(buffer).section(u'.', 0, 0);
}

}  // namespace vc::macos::platform
