// The pairing code's countdown: whole seconds left (rounded up, never below
// zero) and the text and colour the popup shows for them.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <QString>

#include <optional>

namespace vc::macos::onboarding {

struct PairingCountdownSnapshot {
  QDateTime expiresAt;
  qint64 remainingSeconds = 0;
};

enum class CountdownTone { expired, ending, normal };

// Nothing without an expiry time.
std::optional<PairingCountdownSnapshot> countdownSnapshot(const std::optional<QDateTime>& expiresAt,
                                                          const QDateTime& now);
QString countdownText(qint64 remainingSeconds);
CountdownTone countdownTone(qint64 remainingSeconds);
QColor countdownColour(CountdownTone tone);

// Hours and minutes in the locale's short time style, in the given time zone;
// the C locale's short style carries seconds, so it gets "H:mm".
QString shortTimeText(const QDateTime& moment, const QLocale& locale, const QTimeZone& timeZone);

}  // namespace vc::macos::onboarding
