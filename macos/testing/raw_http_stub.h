// A loopback server in the test's thread that answers every request with
// fixed raw bytes, then closes the connection or holds it open: for replies
// a well-behaved server never gives (a body cut short, a stalled transfer).
#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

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

}  // namespace vc::macos::testing
