/*
 * Opens URLs through the desktop and shows a file by asking the session's file manager over D-Bus.
 * When that call fails, the containing folder is opened through openUrl instead.
 */
#include "macos/platform/workspace.h"

#include "macos/platform/platform_log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>

namespace vc::macos::platform {

bool DesktopWorkspace::openUrl(const QUrl& url) {
  if (QDesktopServices::openUrl(url)) return true;
  qCWarning(lcPlatform).noquote() << "the desktop could not open" << url.toString();
  return false;
}

void DesktopWorkspace::revealFile(const QString& path) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
  // Blocks the calling thread for at most 2000 ms. A missing service, an error reply and a timeout
  // all give something other than a ReplyMessage, which leads to the fallback below.
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
  if (reply.type() == QDBusMessage::ReplyMessage) return;
  qCInfo(lcPlatform).noquote()
      << QStringLiteral("no file manager showed %1 (%2): opening its folder").arg(path, reply.errorMessage());
  openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

}  // namespace vc::macos::platform
