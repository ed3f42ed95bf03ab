// The two date forms of the admin API: RFC 3339 with or without a fraction of
// a second, a "Z" or numeric offset. Qt's own ISO reader also takes a bare date
// ("2024-05-01"), which the companion never sends, so the reader is our own.
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace vc::macos::model {

// The instant in UTC (milliseconds kept, finer digits dropped), or nothing.
std::optional<QDateTime> parseRfc3339(const QString& text);

// UTC, exactly three fraction digits and "Z": "2024-05-01T10:00:00.250Z".
QString formatRfc3339(const QDateTime& instant);

// The error text for a date neither form reads.
QString unsupportedDateText(const QString& text);

}  // namespace vc::macos::model
