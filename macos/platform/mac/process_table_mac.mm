#include "macos/platform/mac/mac_layers.h"

#include <libproc.h>
#include <signal.h>
#include <unistd.h>

#include <vector>

namespace vc::macos::platform::mac {

QList<qint64> MacProcessTable::allPids() const {
  const int count = proc_listallpids(nullptr, 0);
  if (count < 1) return {};
  std::vector<pid_t> buffer(static_cast<size_t>(count), 0);
  const int filled = proc_listallpids(buffer.data(), static_cast<int>(buffer.size() * sizeof(pid_t)));
  if (filled < 1) return {};
  QList<qint64> pids;
  for (size_t i = 0; i < std::min(buffer.size(), static_cast<size_t>(filled)); ++i) pids.append(buffer[i]);
  return pids;
}

std::optional<QString> MacProcessTable::executablePath(qint64 pid) const {
  char path[4096] = {};
  if (proc_pidpath(static_cast<pid_t>(pid), path, sizeof path) <= 0) return std::nullopt;
  return QString::fromUtf8(path);
}

bool MacProcessTable::exists(qint64 pid) const { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0; }

void MacProcessTable::sendSignal(qint64 pid, ProcessSignal signal) {
  if (pid > 0) ::kill(static_cast<pid_t>(pid), signal == ProcessSignal::Kill ? SIGKILL : SIGTERM);
}

qint64 MacProcessTable::currentPid() const { return ::getpid(); }

}  // namespace vc::macos::platform::mac
