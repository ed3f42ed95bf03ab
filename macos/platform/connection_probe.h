// One TCP connection attempt with a time limit; nothing is sent.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace vc::macos::platform {

struct ProbeOutcome {
  enum class Kind { Ready, Failed, TimedOut };
  Kind kind = Kind::Failed;
  // For Failed: the platform's description of the failure.
  QString detail;

  friend bool operator==(const ProbeOutcome&, const ProbeOutcome&) = default;
};

class ConnectionProbe {
 public:
  virtual ~ConnectionProbe() = default;
  // Ends exactly once: ready, failed or timed out, whichever comes first.
  virtual QCoro::Task<ProbeOutcome> connect(QString host, quint16 port, std::chrono::milliseconds limit) = 0;
};

// Linux: QTcpSocket.
class TcpConnectionProbe final : public ConnectionProbe {
 public:
  QCoro::Task<ProbeOutcome> connect(QString host, quint16 port, std::chrono::milliseconds limit) override;
};

}  // namespace vc::macos::platform
