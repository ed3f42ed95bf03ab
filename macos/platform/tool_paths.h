// The absolute paths of every tool the update installer script calls. The
// script is rendered from one template with one of these tables.
#pragma once

#include <QString>

namespace vc::macos::platform {

struct ToolPaths {
  QString mkdir, dirname, date, seq, kill, sleep, mktemp, hdiutil, mount, grep, find, basename, ditto, codesign, xattr,
      rm, mv, osascript, open, ps, zsh;

  // The macOS system tools.
  static ToolPaths macOS() {
    return ToolPaths{
        QStringLiteral("/bin/mkdir"),        QStringLiteral("/usr/bin/dirname"), QStringLiteral("/bin/date"),
        QStringLiteral("/usr/bin/seq"),      QStringLiteral("/bin/kill"),        QStringLiteral("/bin/sleep"),
        QStringLiteral("/usr/bin/mktemp"),   QStringLiteral("/usr/bin/hdiutil"), QStringLiteral("/sbin/mount"),
        QStringLiteral("/usr/bin/grep"),     QStringLiteral("/usr/bin/find"),    QStringLiteral("/usr/bin/basename"),
        QStringLiteral("/usr/bin/ditto"),    QStringLiteral("/usr/bin/codesign"), QStringLiteral("/usr/bin/xattr"),
        QStringLiteral("/bin/rm"),           QStringLiteral("/bin/mv"),          QStringLiteral("/usr/bin/osascript"),
        QStringLiteral("/usr/bin/open"),     QStringLiteral("/bin/ps"),          QStringLiteral("/bin/zsh"),
    };
  }
};

}  // namespace vc::macos::platform
