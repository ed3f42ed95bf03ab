/*
 * Turns an expiry time and a clock reading into what the popup shows. countdownSnapshot() yields
 * the seconds left; countdownText() words that number, and countdownTone() sorts it into a tone
 * that countdownColour() maps to a palette colour. The functions keep no state: the caller
 * supplies the time, locale and time zone.
 */
#include "macos/onboarding/pairing_countdown.h"

#include "macos/components/companion_palette.h"

#include <QCoreApplication>
#include <QLocale>

namespace vc::macos::onboarding {

using components::CompanionPalette;

std::optional<PairingCountdownSnapshot> countdownSnapshot(const std::optional<QDateTime>& expiresAt,
                                                          const QDateTime& now) {
  if (!expiresAt || !expiresAt->isValid()) return std::nullopt;
  // Milliseconds, rounded up to whole seconds: 59.2 s left reads as 60.
  const qint64 millis = now.msecsTo(*expiresAt);
  qint64 seconds = millis / 1000;
  // Division truncates towards zero, so 59200 ms gives 59 with 200 over and steps up to 60, while
  // -500 ms gives 0 and stays there.
  if (millis % 1000 > 0) ++seconds;
  return PairingCountdownSnapshot{*expiresAt, std::max<qint64>(0, seconds)};
}

QString countdownText(qint64 r) {
  if (r <= 0) return QCoreApplication::translate("CompanionOnboarding", "Code expired");
  const qint64 hours = r / 3600;
  const qint64 minutes = (r % 3600) / 60;
  const qint64 seconds = r % 60;
  // 3725 reads "1:02:05 remaining"; below an hour, 125 reads "02:05 remaining".
  if (r >= 3600) return QString::asprintf("%lld:%02lld:%02lld remaining", hours, minutes, seconds);
  return QString::asprintf("%02lld:%02lld remaining", minutes, seconds);
}

CountdownTone countdownTone(qint64 r) {
  if (r <= 0) return CountdownTone::expired;
  // Exactly 60 already counts as ending; 61 is still normal.
  if (r <= 60) return CountdownTone::ending;
  return CountdownTone::normal;
}

QColor countdownColour(CountdownTone tone) {
  switch (tone) {
    case CountdownTone::expired: return CompanionPalette::systemRed();
    case CountdownTone::ending: return CompanionPalette::systemOrange();
    case CountdownTone::normal: break;
  }
  return CompanionPalette::primaryText();
}

QString shortTimeText(const QDateTime& moment, const QLocale& locale, const QTimeZone& timeZone) {
  const QTime time = moment.toTimeZone(timeZone).time();
  if (locale.language() == QLocale::C) return time.toString(QStringLiteral("H:mm"));
  return locale.toString(time, QLocale::ShortFormat);
}

}  // namespace vc::macos::onboarding
