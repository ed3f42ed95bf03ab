// A loopback server in the test's thread that answers every request with
// fixed raw bytes, then closes the connection or holds it open: for replies
// a well-behaved server never gives (a body cut short, a stalled transfer).
#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>

namespace vc::macos::testing {

class RawHttpStub : public QObject {
  Q_OBJECT
 public:
  RawHttpStub(QByteArray reply, bool holdOpen);
  quint16 port() const { return m_server.serverPort(); }
  int requests() const { return m_requests; }

 private:
  QTcpServer m_server;
  QByteArray m_reply;
  bool m_holdOpen;
  int m_requests = 0;
  QList<QPointer<QTcpSocket>> m_held;
};

// The two ways a reply outgrows a reader's limit: a length announced up front
// (3 GiB) and a body without a length that never ends. Heads for EndlessHttpStub.
struct HugeReplyHead {
  const char* name;
  QByteArray head;
};
QList<HugeReplyHead> hugeReplyHeads();

// Answers every request with `head`, then sends `chunk` without end: as fast
// as the peer reads when `every` is zero, else one chunk per `every`. The
// body never ends; the client's limits must.
class EndlessHttpStub : public QObject {
  Q_OBJECT
 public:
  EndlessHttpStub(QByteArray head, QByteArray chunk, std::chrono::milliseconds every = {});
  quint16 port() const { return m_server.serverPort(); }
  // Body bytes handed to the connections so far.
  qint64 sent() const { return m_sent; }

 private:
  void feed(QTcpSocket* socket);

  QTcpServer m_server;
  QByteArray m_head;
  QByteArray m_chunk;
  std::chrono::milliseconds m_every;
  qint64 m_sent = 0;
};

}  // namespace vc::macos::testing
