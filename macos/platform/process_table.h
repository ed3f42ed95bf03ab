// The system's process list and POSIX signals, as the process controller needs them.
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vc::macos::platform {

enum class ProcessSignal { Terminate, Kill };

class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  // Every process id the system lists, in its order.
  virtual QList<qint64> allPids() const = 0;
  // The executable a process runs; absent when it cannot be read. A file
  // replaced since the start still reads as its original path.
  virtual std::optional<QString> executablePath(qint64 pid) const = 0;
  // True while the process exists; a process that ended but was not yet
  // reaped counts as gone.
  virtual bool exists(qint64 pid) const = 0;
  virtual void sendSignal(qint64 pid, ProcessSignal signal) = 0;
  virtual qint64 currentPid() const = 0;
};

// Linux: /proc.
class LinuxProcessTable final : public ProcessTable {
 public:
  QList<qint64> allPids() const override;
  std::optional<QString> executablePath(qint64 pid) const override;
  bool exists(qint64 pid) const override;
  void sendSignal(qint64 pid, ProcessSignal signal) override;
  qint64 currentPid() const override;
};

}  // namespace vc::macos::platform
