/*
 * Runs small loopback servers that send raw HTTP bytes from Qt signal handlers in the thread that
 * owns them, so that thread's event loop must run for a client to get its answer. One server sends
 * a fixed reply per request; the other sends a head and then feeds body chunks until the
 * connection ends. Neither parses more of a request than the blank line after its headers.
 */
#include "macos/testing/raw_http_stub.h"

namespace vc::macos::testing {

RawHttpStub::RawHttpStub(QByteArray reply, bool holdOpen) : m_reply(std::move(reply)), m_holdOpen(holdOpen) {
  // No port is given, so the system picks a free one; tests read it through port().
  m_server.listen(QHostAddress::LocalHost);
  connect(&m_server, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
      // Collects one connection's bytes, since a request head may arrive in several reads. It is
      // freed when the socket disconnects.
      auto* seen = new QByteArray;
      connect(socket, &QTcpSocket::readyRead, socket, [this, socket, seen] {
        seen->append(socket->readAll());
        if (!seen->contains("\r\n\r\n") || seen->isEmpty()) return;
        // Emptied so that a further request on a held connection is counted and answered on its
        // own.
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

QList<HugeReplyHead> hugeReplyHeads() {
  return {{"announced", "HTTP/1.1 200 OK\r\nContent-Length: 3221225472\r\n\r\n"},
          {"endless", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"}};
}

EndlessHttpStub::EndlessHttpStub(QByteArray head, QByteArray chunk, std::chrono::milliseconds every)
    : m_head(std::move(head)), m_chunk(std::move(chunk)), m_every(every) {
  m_server.listen(QHostAddress::LocalHost);
  connect(&m_server, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        // The property marks the connection as answered, so later input cannot start a second feed
        // on it.
        if (!socket->readAll().contains("\r\n\r\n") || socket->property("answered").toBool()) return;
        socket->setProperty("answered", true);
        socket->write(m_head);
        if (m_every.count() == 0) {
          // Another chunk each time the last one has left: the peer sets the pace.
          connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] {
            // Waiting for an empty buffer keeps about one chunk queued, so a slow reader does not
            // make memory grow.
            if (socket->bytesToWrite() == 0) feed(socket);
          });
          feed(socket);
        } else {
          // A child of the socket, so the ticking ends when the socket is deleted.
          auto* tick = new QTimer(socket);
          connect(tick, &QTimer::timeout, socket, [this, socket] { feed(socket); });
          tick->start(m_every);
        }
      });
    }
  });
}

void EndlessHttpStub::feed(QTcpSocket* socket) {
  if (socket->state() != QAbstractSocket::ConnectedState) return;
  socket->write(m_chunk);
  // Counts body bytes when they are queued, without the head; the peer may have read fewer.
  m_sent += m_chunk.size();
}

}  // namespace vc::macos::testing
