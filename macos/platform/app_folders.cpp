/*
 * Works out folder paths from the environment on each call, falling back to the home folder; it
 * only builds strings and creates no folders.
 */
#include "macos/platform/app_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QtGlobal>

namespace vc::macos::platform {

namespace {

// cleanPath() drops a trailing slash, so "/data/cfg/" becomes "/data/cfg" and callers can append
// "/name". An unset, empty or relative variable leads to the fallback.
QString xdgFolder(const char* variable, const QString& fallbackUnderHome) {
  const QString value = qEnvironmentVariable(variable);
  // The XDG rules ignore relative values.
  if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
  return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + fallbackUnderHome);
}

}  // namespace

QString LinuxAppFolders::configHome() { return xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config")); }
QString LinuxAppFolders::dataHome() { return xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share")); }

QString LinuxAppFolders::companionDataDirectory() const { return configHome() + QStringLiteral("/velmarin-connect"); }
QString LinuxAppFolders::appDirectory() const { return dataHome() + QStringLiteral("/Velmarin Connect"); }
QString LinuxAppFolders::bundlePath() const { return QCoreApplication::applicationDirPath(); }

}  // namespace vc::macos::platform
