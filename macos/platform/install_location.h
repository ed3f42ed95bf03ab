// Whether the app runs from where the desktop keeps installed programs: on
// macOS an Applications folder (the system's or the user's own); on Linux an
// install prefix of packages or of `cmake --install` (/usr, /opt, ~/.local).
#pragma once

#include "macos/platform/desktop_words.h"

#include <QDir>
#include <QString>

namespace vc::macos::platform {

inline bool isInstalledLocation(const QString& appPath, Desktop desktop = kThisDesktop,
                                const QString& home = QDir::homePath()) {
  if (desktop == Desktop::macos) return appPath.contains(QLatin1String("/Applications/"));
  const QString path = QDir::cleanPath(appPath) + u'/';
  for (const QString& prefix : {QStringLiteral("/usr/"), QStringLiteral("/opt/"), QDir::cleanPath(home) + "/.local/"})
    if (path.startsWith(prefix)) return true;
  return false;
}

}  // namespace vc::macos::platform
