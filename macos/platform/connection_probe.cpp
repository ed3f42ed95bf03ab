/*
 * Tries one TCP connection and reports the first of three outcomes: connected, failed or out of
 * time. The signal handlers share one finish step, which stores the outcome and wakes the waiting
 * coroutine.
 */
#include "macos/platform/connection_probe.h"

#include <QTcpSocket>
#include <QTimer>

#include <qcoro/qcorosignal.h>

namespace vc::macos::platform {

namespace {

// Raised once, by whichever of connected, failed and time limit comes first.
class Settled : public QObject {
  Q_OBJECT
 public:
  Q_SIGNAL void done();
};

}  // namespace

QCoro::Task<ProbeOutcome> TcpConnectionProbe::connect(QString host, quint16 port, std::chrono::milliseconds limit) {
  QTcpSocket socket;
  QTimer timer;
  timer.setSingleShot(true);
  Settled settled;
  ProbeOutcome outcome;
  // Also tells whether waiting is still needed: once done has been emitted, a later wait for it
  // would never end.
  bool finished = false;
  auto finish = [&](ProbeOutcome result) {
    if (finished) return;
    finished = true;
    outcome = std::move(result);
    timer.stop();
    Q_EMIT settled.done();
  };
  QObject::connect(&socket, &QTcpSocket::connected, &settled, [&] { finish({ProbeOutcome::Kind::Ready, {}}); });
  QObject::connect(&socket, &QTcpSocket::errorOccurred, &settled,
                   [&](QAbstractSocket::SocketError) { finish({ProbeOutcome::Kind::Failed, socket.errorString()}); });
  QObject::connect(&timer, &QTimer::timeout, &settled, [&] { finish({ProbeOutcome::Kind::TimedOut, {}}); });

  // Started before connecting, so the limit covers the host name lookup as well.
  timer.start(limit);
  socket.connectToHost(host, port);
  // A failure can be reported inside connectToHost already.
  if (!finished) co_await qCoro(&settled, &Settled::done);
  // Cut first, so that nothing abort() emits reaches finish.
  QObject::disconnect(&socket, nullptr, &settled, nullptr);
  socket.abort();
  co_return outcome;
}

}  // namespace vc::macos::platform

#include "connection_probe.moc"
