/*
 * Classifies free text into enum cases, ignoring surrounding spaces and letter case.
 */
#include "macos/model/enums.h"

namespace vc::macos::model {

PresenceState presenceStateFromText(const QString& text) {
  return fromRawValue<PresenceState>(text.trimmed().toLower()).value_or(PresenceState::disconnected);
}

bool isLoopbackHost(const QString& host) {
  const QString h = host.trimmed().toLower();
  return h == u"localhost" || h == u"::1" || h == u"0.0.0.0" || h.startsWith(u"127.");
}

HostKind inferredHostKind(const QString& host, HostKind fallback) {
  // Checked first because isLoopbackHost is false for blank text, which would otherwise come out
  // as lan.
  if (host.trimmed().isEmpty()) return fallback;
  return isLoopbackHost(host) ? HostKind::local : HostKind::lan;
}

}  // namespace vc::macos::model
