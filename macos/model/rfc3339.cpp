/*
 * Reads a date text by one strict pattern into a UTC instant, and writes instants back in a single
 * fixed form.
 */
#include "macos/model/rfc3339.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

namespace vc::macos::model {

std::optional<QDateTime> parseRfc3339(const QString& text) {
  static const QRegularExpression form(QStringLiteral(
      R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:(Z)|([+-])(\d{2}):(\d{2}))$)"));
  const QRegularExpressionMatch m = form.match(text);
  if (!m.hasMatch()) return std::nullopt;
  auto number = [&m](int group) { return m.capturedView(group).toInt(); };
  const QDate date(number(1), number(2), number(3));
  int millis = 0;
  // Pads or cuts the fraction to three digits: "5" becomes 500 and "123456" becomes 123, without
  // rounding.
  if (m.capturedLength(7) > 0) millis = m.capturedView(7).left(3).toString().leftJustified(3, u'0').toInt();
  const QTime time(number(4), number(5), number(6), millis);
  // The pattern only checks digit counts; this rejects dates such as February 30 and a seconds
  // value of 60.
  if (!date.isValid() || !time.isValid() || number(4) > 23) return std::nullopt;
  qint64 offsetSeconds = 0;
  if (m.capturedLength(8) == 0) {
    const int hours = number(10), minutes = number(11);
    if (hours > 23 || minutes > 59) return std::nullopt;
    offsetSeconds = (hours * 60 + minutes) * 60 * (m.capturedView(9) == u"-" ? -1 : 1);
  }
  // The offset is how far local time runs ahead of UTC, so it is subtracted: 12:00 at +02:00 has
  // an offset of 7200 seconds and becomes 10:00 UTC.
  return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

// Expects a valid instant; one in another time zone is converted first, so the trailing Z holds.
QString formatRfc3339(const QDateTime& instant) {
  const QDateTime utc = instant.toUTC();
  const QDate d = utc.date();
  const QTime t = utc.time();
  return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                           t.second(), t.msec());
}

QString unsupportedDateText(const QString& text) { return QStringLiteral("Unsupported ISO-8601 date: ") + text; }

}  // namespace vc::macos::model
