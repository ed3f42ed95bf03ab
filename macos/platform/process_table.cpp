#include "macos/platform/process_table.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

namespace vc::macos::platform {

QList<qint64> LinuxProcessTable::allPids() const {
  QList<qint64> pids;
  const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& name : names) {
    bool ok = false;
    const qint64 pid = name.toLongLong(&ok);
    if (ok && pid > 0) pids.append(pid);
  }
  return pids;
}

std::optional<QString> LinuxProcessTable::executablePath(qint64 pid) const {
  const QByteArray link = QStringLiteral("/proc/%1/exe").arg(pid).toLocal8Bit();
  char buffer[4096];
  const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer)) return std::nullopt;
  QString path = QString::fromUtf8(buffer, static_cast<qsizetype>(n));
  // After an upgrade replaced the file, the old process still runs it: the
  // kernel marks the link, and that process must still be found by its path.
  static const QString deleted = QStringLiteral(" (deleted)");
  if (path.endsWith(deleted)) path.chop(deleted.size());
  return path;
}

bool LinuxProcessTable::exists(qint64 pid) const {
  if (pid <= 0) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
  // A zombie answers signal 0 but has ended: its state follows the last ')' of stat.
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray text = stat.readAll();
  const qsizetype close = text.lastIndexOf(')');
  if (close >= 0 && close + 2 < text.size() && text.at(close + 2) == 'Z') return false;
  return true;
}

void LinuxProcessTable::sendSignal(qint64 pid, ProcessSignal signal) {
  if (pid <= 0) return;
  ::kill(static_cast<pid_t>(pid), signal == ProcessSignal::Kill ? SIGKILL : SIGTERM);
}

qint64 LinuxProcessTable::currentPid() const { return ::getpid(); }

}  // namespace vc::macos::platform
