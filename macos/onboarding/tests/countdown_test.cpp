// The popup's countdown: seconds rounded up and floored at zero, then text and colour.
#include "macos/onboarding/pairing_countdown.h"

#include <gtest/gtest.h>

namespace vc::macos::onboarding {
namespace {

TEST(PairingCountdown, SecondsTextAndTone) {
  // A fixed instant keeps the results independent of the clock.
  const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
  struct Case {
    // Expiry minus now; a negative value lies in the past.
    qint64 aheadMillis;
    qint64 seconds;
    const char* text;
    CountdownTone tone;
  };
  // The rows sit on the boundaries. 59'200 ms rounds up to 60 s and is still ending, 60'500 ms
  // gives 61 s and is normal. At 3600 s an hour field appears, unpadded and not split into days:
  // 90061 s is 25 h, 1 min and 1 s.
  const Case cases[] = {
      {59'200, 60, "01:00 remaining", CountdownTone::ending},
      {60'500, 61, "01:01 remaining", CountdownTone::normal},
      {1, 1, "00:01 remaining", CountdownTone::ending},
      {0, 0, "Code expired", CountdownTone::expired},
      {-700, 0, "Code expired", CountdownTone::expired},
      {-90'000, 0, "Code expired", CountdownTone::expired},
      {3'599'000, 3599, "59:59 remaining", CountdownTone::normal},
      {3'600'000, 3600, "1:00:00 remaining", CountdownTone::normal},
      {7'200'000, 7200, "2:00:00 remaining", CountdownTone::normal},
      {90'061'000, 90061, "25:01:01 remaining", CountdownTone::normal},
  };
  for (const Case& c : cases) {
    const auto snapshot = countdownSnapshot(now.addMSecs(c.aheadMillis), now);
    // Stops here on an empty snapshot, which the next lines dereference.
    ASSERT_TRUE(snapshot) << c.aheadMillis;
    EXPECT_EQ(snapshot->remainingSeconds, c.seconds) << c.aheadMillis;
    EXPECT_EQ(snapshot->expiresAt, now.addMSecs(c.aheadMillis));
    EXPECT_EQ(countdownText(snapshot->remainingSeconds), QString::fromUtf8(c.text)) << c.aheadMillis;
    EXPECT_EQ(countdownTone(snapshot->remainingSeconds), c.tone) << c.aheadMillis;
  }
  // No expiry and an invalid one both give no snapshot, unlike a past expiry, which gives one with
  // 0 seconds.
  EXPECT_FALSE(countdownSnapshot(std::nullopt, now));
  EXPECT_FALSE(countdownSnapshot(QDateTime(), now));
}

TEST(PairingCountdown, ShortTimeHasNoSecondsAndNoDate) {
  // In May Berlin is two hours ahead of UTC, so 15:41 becomes 17:41. The 27 seconds must not show
  // up anywhere.
  const QDateTime moment(QDate(2026, 5, 1), QTime(15, 41, 27), Qt::UTC);
  const QTimeZone utc = QTimeZone::utc();
  EXPECT_EQ(shortTimeText(moment, QLocale::c(), utc), QStringLiteral("15:41"));
  EXPECT_EQ(shortTimeText(moment, QLocale::c(), QTimeZone("Europe/Berlin")), QStringLiteral("17:41"));
  const QString us = shortTimeText(moment, QLocale(QLocale::English, QLocale::UnitedStates), utc);
  // Compares the two ends only, since the kind of space before PM depends on the locale data.
  EXPECT_TRUE(us.startsWith(QStringLiteral("3:41"))) << qPrintable(us);
  EXPECT_TRUE(us.endsWith(QStringLiteral("PM"))) << qPrintable(us);
}

}  // namespace
}  // namespace vc::macos::onboarding
