/*
 * Turns start at login on and off by writing or removing one desktop entry. The file itself is the
 * only state, so status, registration and removal all go through the same entryPath.
 */
#include "macos/platform/login_items.h"

#include "macos/platform/app_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vc::macos::platform {

XdgAutostartLoginItems::XdgAutostartLoginItems(QString executable) : m_executable(std::move(executable)) {}

QString XdgAutostartLoginItems::entryPath() {
  return LinuxAppFolders::configHome() + QStringLiteral("/autostart/velmarin-connect.desktop");
}

// For example, a$b becomes a\$b in the loop and a\\$b after the second escaping; a single
// backslash ends up as four. A folder named 50% becomes 50%%.
QString XdgAutostartLoginItems::execValue(const QString& program) {
  // Inside the quotes '"', '`', '$' and '\' take a backslash; then the value
  // as a whole escapes its backslashes once more, and '%' is doubled.
  QString quoted;
  for (const QChar c : program) {
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
    quoted += c;
  }
  // This must follow the loop, because the backslashes added there need doubling too.
  quoted.replace(u'\\', QStringLiteral("\\\\"));
  quoted.replace(u'%', QStringLiteral("%%"));
  return u'"' + quoted + u'"';
}

// Only the file's presence counts; its content is not read.
int XdgAutostartLoginItems::status() const { return QFileInfo::exists(entryPath()) ? Enabled : NotRegistered; }

AppError XdgAutostartLoginItems::registerApp() {
  const QString program = m_executable.isEmpty() ? QCoreApplication::applicationFilePath() : m_executable;
  const QString path = entryPath();
  if (!QDir().mkpath(QFileInfo(path).absolutePath()))
    return AppError::system(QStringLiteral("Could not create the folder %1.").arg(QFileInfo(path).absolutePath()));
  // QSaveFile writes to a temporary file and renames it on commit, so a failed save leaves an
  // earlier entry intact.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return AppError::system(file.errorString());
  const QString entry = QStringLiteral(
                            "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=Velmarin Connect\n"
                            "Exec=%1\n"
                            "Terminal=false\n"
                            "X-GNOME-Autostart-enabled=true\n")
                            .arg(execValue(program));
  file.write(entry.toUtf8());
  // A failed write above also makes commit fail, so this one check covers both.
  if (!file.commit()) return AppError::system(file.errorString());
  return {};
}

AppError XdgAutostartLoginItems::unregisterApp() {
  QFile file(entryPath());
  // Removing an entry that is not there counts as success.
  if (!file.exists()) return {};
  if (!file.remove()) return AppError::system(file.errorString());
  return {};
}

}  // namespace vc::macos::platform
