/*
 * Decides what counts as blank, shortens long text for display and vets web addresses. The blank
 * test has one source: isBlank and the optional overload both end in the trimming nilIfEmpty, so
 * they agree on which input counts as absent. readableExcerpt builds its line one code point at a
 * time and leaves the loop once the outcome is settled. The functions keep no state, so they can
 * be called in any order.
 */
#include "macos/app/text_utils.h"

namespace vc::macos::app {

std::optional<QString> nilIfEmpty(const QString& text) {
  QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

std::optional<QString> nilIfEmpty(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return nilIfEmpty(*text);
}

bool isBlank(const std::optional<QString>& text) { return !nilIfEmpty(text); }

namespace {

// Embeddings, overrides and isolates: one unclosed in a label reorders the
// text shown after it. Marks (U+200E, U+200F) only steer and stay.
bool isDirectionControl(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

bool isLineBreak(char32_t c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029 || c == 0x85; }

}  // namespace

QString readableExcerpt(QStringView text, qsizetype maxCharacters) {
  QString line;
  bool cut = false;
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n) {
    char32_t c = text.at(i).unicode();
    qsizetype width = 1;
    // A lone surrogate half fails this test and is handled as a single unit.
    if (QChar::isHighSurrogate(c) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
      width = 2;
    }
    i += width;
    if (isLineBreak(c)) {
      if (!line.trimmed().isEmpty()) {
        // Only blanks may follow: anything else is more than the line shown.
        cut = !text.mid(i).trimmed().isEmpty();
        break;
      }
      line.clear();
      continue;
    }
    // A tab is a control character too, so without this step the next one would drop it and join
    // the words on either side.
    if (c == u'\t') c = u' ';
    if (QChar::category(c) == QChar::Other_Control || isDirectionControl(c)) continue;
    if (line.isEmpty() && QChar::isSpace(c)) continue;
    if (line.size() + width > maxCharacters + 1) {  // one more: a trailing blank is trimmed below
      cut = true;
      break;
    }
    if (width == 2) {
      line.append(QChar::highSurrogate(c));
      line.append(QChar::lowSurrogate(c));
    } else {
      line.append(QChar(c));
    }
  }
  line = line.trimmed();
  if (line.size() > maxCharacters) {
    qsizetype end = maxCharacters;
    // A cut between the halves of a surrogate pair would leave half a character, so the whole pair
    // goes. The index needs a limit of at least 1.
    if (line.at(end - 1).isHighSurrogate()) --end;
    line.truncate(end);
    cut = true;
  }
  // The second trim keeps a blank at the cut from standing before the ellipsis.
  if (cut) line = line.trimmed() + u'…';
  return line;
}

QString plainToolTip(const QString& text) {
  return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

std::optional<QUrl> webAddress(const QString& text) {
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
  return url;
}

}  // namespace vc::macos::app
