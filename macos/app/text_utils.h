// Text helpers shared by the app's state and its derived texts.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace vc::macos::app {

// The text trimmed of white space and line breaks, or nothing when that leaves
// it empty. Blank input counts as absent throughout the app.
std::optional<QString> nilIfEmpty(const QString& text);
std::optional<QString> nilIfEmpty(const std::optional<QString>& text);

// The text as an http or https address with a host, else nothing. Addresses
// from the companion or the release feed open only as web pages: anything
// else could start a local program or open a local file.
std::optional<QUrl> webAddress(const QString& text);

// True when the text is absent or empty after trimming.
bool isBlank(const std::optional<QString>& text);

// What a person reads of a text from outside (a reply body, a stored error, a
// label): its first non-blank line, trimmed, without control characters or
// direction overrides, cut to `maxCharacters` with "…". Never lays out or
// copies more than that much of the input.
inline constexpr qsizetype kReadableCharacters = 300;
QString readableExcerpt(QStringView text, qsizetype maxCharacters = kReadableCharacters);

// A tool tip that shows the text exactly as written. Qt renders a tool tip that
// looks like markup as rich text, so one made from a user's or the companion's
// words is escaped inside an explicit rich-text envelope.
QString plainToolTip(const QString& text);

}  // namespace vc::macos::app
