#include "macos/dashboard/client_port_field.h"

#include <QChar>
#include <QList>

namespace vc::macos::dashboard::ClientPortField {

std::optional<quint16> parsedPort(const QString& text) {
  qsizetype at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
    negative = text[at] == u'-';
    ++at;
  }
  if (at == text.size()) return std::nullopt;
  qint64 value = 0;
  for (; at < text.size(); ++at) {
    const char16_t c = text[at].unicode();
    if (c < u'0' || c > u'9') return std::nullopt;
    // Past the port range the value can only fail; stop before it could overflow.
    if (value <= 65535) value = value * 10 + (c - u'0');
  }
  if (negative || value < 1 || value > 65535) return std::nullopt;
  return quint16(value);
}

QString filteredText(const QString& text) {
  // Whole code points, so a digit outside the basic plane is never cut in half.
  QList<uint> kept;
  for (const uint codePoint : text.toUcs4()) {
    if (kept.size() == 5) break;
    if (QChar::isNumber(char32_t(codePoint))) kept.append(codePoint);
  }
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(kept.constData()), kept.size());
}

}  // namespace vc::macos::dashboard::ClientPortField
