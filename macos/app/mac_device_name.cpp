/*
 * Picks a display name for this computer and decides whether a stored name should give way to it.
 * Names are gathered into SystemNameReadings first, and the other functions work on values alone,
 * so one set of readings can serve both the decision and the replacement. Host names are compared
 * in a reduced form that ignores case, spaces and punctuation.
 */
#include "macos/app/mac_device_name.h"

#include "macos/platform/system_names.h"

#include <QChar>
#include <QList>

namespace vc::macos::app {
namespace {

const QString kFallbackName = QStringLiteral("My Mac");

bool isLetterMarkOrDigit(char32_t ucs4) {
  switch (QChar::category(ucs4)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
      return true;
    default:
      return false;
  }
}

}  // namespace

SystemNameReadings MacDeviceName::read(const platform::SystemNames& names) {
  return {names.computerName(), names.localizedHostName(), names.hostName(), names.localHostName(),
          names.processHostName()};
}

QString MacDeviceName::computerName(const SystemNameReadings& names) {
  const std::optional<QString> candidates[] = {names.computerName, names.localizedHostName, names.hostName,
                                               names.processHostName};
  for (const auto& candidate : candidates) {
    if (!candidate) continue;
    QString trimmed = candidate->trimmed();
    if (!trimmed.isEmpty()) return trimmed;
  }
  return kFallbackName;
}

QString MacDeviceName::canonicalize(const std::optional<QString>& name) {
  QString text = name ? name->trimmed() : QString();
  // An anchored replace-all: each removal re-anchors where the last one ended.
  while (text.startsWith(QStringLiteral(".local"), Qt::CaseInsensitive)) text.remove(0, 6);
  QString kept;
  // Works on whole code points, since a character outside the Basic Multilingual Plane is a
  // surrogate pair in a QString and neither half alone would count as a letter. "Studio-Mac 2"
  // ends up as "studiomac2".
  for (uint code : text.toUcs4()) {
    const char32_t ucs4 = code;
    if (isLetterMarkOrDigit(ucs4)) kept += QString::fromUcs4(&ucs4, 1);
  }
  return kept.toLower();
}

bool MacDeviceName::shouldPreferComputerName(const QString& storedName, const SystemNameReadings& names) {
  const QString trimmed = storedName.trimmed();
  if (trimmed.isEmpty() || trimmed == kFallbackName) return true;
  const QString canonical = canonicalize(trimmed);
  // computerName is not among these, so a stored name that equals it alone gives false and is
  // kept, while a stored "studio-mac" against the host name "Studio Mac" gives true.
  const std::optional<QString> hostNames[] = {names.localizedHostName, names.hostName, names.processHostName,
                                              names.localHostName};
  for (const auto& host : hostNames)
    if (canonicalize(host) == canonical) return true;
  return false;
}

}  // namespace vc::macos::app
