#include "macos/testing/raw_http_stub.h"

namespace vc::macos::testing {

RawHttpStub::RawHttpStub(QByteArray reply, bool holdOpen) : m_reply(std::move(reply)), m_holdOpen(holdOpen) {
  m_server.listen(QHostAddress::LocalHost);
  connect(&m_server, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
      auto* seen = new QByteArray;
      connect(socket, &QTcpSocket::readyRead, socket, [this, socket, seen] {
        seen->append(socket->readAll());
        if (!seen->contains("\r\n\r\n") || seen->isEmpty()) return;
        seen->clear();
        ++m_requests;
        socket->write(m_reply);
        if (m_holdOpen) m_held.append(socket);
        else socket->disconnectFromHost();
      });
      connect(socket, &QTcpSocket::disconnected, socket, [socket, seen] {
        delete seen;
        socket->deleteLater();
      });
    }
  });
}

}  // namespace vc::macos::testing
