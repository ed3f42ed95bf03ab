// The locale and time zone the app formats with. Injected so tests fix both
// (the C locale gives code-unit sorting and seconds in short times).
#pragma once

#include <QLocale>
#include <QTimeZone>

namespace vc::macos::platform {

struct Region {
  QLocale locale;
  QTimeZone timeZone;

  // The system's settings; en_US where the system locale is C, so sorting and
  // times read as they do for a person.
  static Region system() {
    QLocale l = QLocale::system();
    if (l.language() == QLocale::C) l = QLocale(QLocale::English, QLocale::UnitedStates);
    return Region{l, QTimeZone::systemTimeZone()};
  }
};

}  // namespace vc::macos::platform
