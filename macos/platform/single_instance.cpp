#include "macos/platform/single_instance.h"

#include "macos/platform/platform_log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vc::macos::platform {
namespace {

const QString kLockName = QStringLiteral("velmarin-connect-app.lock");
const QString kSocketName = QStringLiteral("velmarin-connect-app.socket");
const QByteArray kShowRequest = QByteArrayLiteral("show\n");
// A request is one short line; a peer that sends more is cut off.
constexpr qint64 kRequestLimit = 16;
constexpr int kSocketWaitMs = 500;
constexpr unsigned long kRetryPauseMs = 50;

}  // namespace

LocalSocketSingleInstance::LocalSocketSingleInstance(QString folder, std::chrono::milliseconds handOverLimit)
    : m_folder(std::move(folder)), m_handOverLimit(handOverLimit) {}

LocalSocketSingleInstance::~LocalSocketSingleInstance() {
  m_server.reset();
  if (m_lockFd >= 0) ::close(m_lockFd);
}

QString LocalSocketSingleInstance::defaultFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

LocalSocketSingleInstance::Claim LocalSocketSingleInstance::claim() {
  // The first app takes the lock before it listens: a launch that finds the
  // lock held but nobody listening yet tries again for a while.
  const QDeadlineTimer deadline(m_handOverLimit);
  for (;;) {
    switch (tryLock()) {
      case Lock::Taken:
        listen();
        return Claim::First;
      case Lock::Unavailable:
        // Without the lock nothing can be coordinated: better one more app
        // than none.
        return Claim::First;
      case Lock::HeldElsewhere:
        break;
    }
    if (sendShow()) return Claim::HandedOver;
    if (deadline.hasExpired()) {
      qCWarning(lcPlatform).noquote() << "another app holds" << QDir(m_folder).filePath(kLockName)
                                      << "but does not answer on" << QDir(m_folder).filePath(kSocketName);
      return Claim::Unreachable;
    }
    QThread::msleep(kRetryPauseMs);
  }
}

void LocalSocketSingleInstance::setShowRequestHandler(std::function<void()> handler) { m_onShow = std::move(handler); }

LocalSocketSingleInstance::Lock LocalSocketSingleInstance::tryLock() {
  if (m_lockFd < 0) {
    QDir().mkpath(m_folder);
    const QByteArray path = QFile::encodeName(QDir(m_folder).filePath(kLockName));
    // Close-on-exec: the companion and the installer started later must not
    // inherit the lock and keep the session claimed after the app ends.
    m_lockFd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lockFd < 0) {
      qCWarning(lcPlatform).noquote() << "cannot open" << path
                                      << "to keep one app per session:" << QString::fromLocal8Bit(std::strerror(errno));
      return Lock::Unavailable;
    }
  }
  if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0) return Lock::Taken;
  if (errno == EWOULDBLOCK) return Lock::HeldElsewhere;
  qCWarning(lcPlatform).noquote() << QStringLiteral("cannot lock %1: %2")
                                         .arg(QDir(m_folder).filePath(kLockName),
                                              QString::fromLocal8Bit(std::strerror(errno)));
  return Lock::Unavailable;
}

bool LocalSocketSingleInstance::sendShow() const {
  QLocalSocket socket;
  socket.connectToServer(QDir(m_folder).filePath(kSocketName));
  if (!socket.waitForConnected(kSocketWaitMs)) return false;
  socket.write(kShowRequest);
  if (!socket.waitForBytesWritten(kSocketWaitMs)) return false;
  socket.disconnectFromServer();
  return true;
}

void LocalSocketSingleInstance::listen() {
  const QString path = QDir(m_folder).filePath(kSocketName);
  // We hold the lock, so a socket file still there is a crashed app's leftover.
  QLocalServer::removeServer(path);
  m_server = std::make_unique<QLocalServer>();
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!m_server->listen(path)) {
    qCWarning(lcPlatform).noquote() << "later launches cannot reach this app: listening on" << path
                                    << "failed:" << m_server->errorString();
    return;
  }
  QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this] { serveConnection(); });
}

void LocalSocketSingleInstance::serveConnection() {
  while (QLocalSocket* socket = m_server->nextPendingConnection()) {
    socket->setReadBufferSize(kRequestLimit);
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
      const QByteArray got = socket->peek(kRequestLimit);
      if (!got.contains('\n') && got.size() < kRequestLimit) return;
      socket->abort();
      socket->deleteLater();
      if (got.startsWith(kShowRequest) && m_onShow) m_onShow();
    });
  }
}

}  // namespace vc::macos::platform
