/*
 * Decides which torrent-client addresses lie on the local network and opens a TCP connection to
 * them one after another until one succeeds. A success sets a flag that makes later calls for the
 * client list return at once, while failures leave it unset so that a later call tries again.
 * Probe outcomes become errors whose text names the address.
 */
#include "macos/runtime/local_network_access.h"

#include "macos/platform/desktop_words.h"
#include "macos/runtime/runtime_log.h"

#include <arpa/inet.h>

#include <algorithm>

namespace vc::macos::runtime {

using platform::AppError;

namespace {

// Shared by the timeout and failed-probe messages; an invalid target does not get this advice.
const QString kAdvice = platform::onDesktop(QStringLiteral(
    "If macOS asks for Local Network access, allow it and try again. If you already denied it, enable Velmarin "
    "Connect in System Settings > Privacy & Security > Local Network."));

QString target(const QString& host, qint64 port) { return host + u':' + QString::number(port); }

}  // namespace

AppError LocalNetworkAccessError::invalidTarget(const QString& host, qint64 port) {
  return AppError(domain, platform::ErrorCode::InvalidTarget,
                  QStringLiteral("The local torrent-client address %1 is not valid.").arg(target(host, port)));
}

AppError LocalNetworkAccessError::timedOut(const QString& host, qint64 port) {
  return AppError(domain, platform::ErrorCode::TimedOut,
                  QStringLiteral("Velmarin Connect could not open a LAN connection to %1. %2")
                      .arg(target(host, port), kAdvice));
}

AppError LocalNetworkAccessError::probeFailed(const QString& host, qint64 port, const QString& underlying) {
  return AppError(domain, platform::ErrorCode::ProbeFailed,
                  QStringLiteral("Velmarin Connect could not open a LAN connection to %1. %2 Details: %3")
                      .arg(target(host, port), kAdvice, underlying));
}

bool isLoopbackHost(const QString& host) {
  const QString h = host.trimmed().toLower();
  return h == u"localhost" || h == u"::1" || h == u"0.0.0.0" || h.startsWith(u"127.");
}

bool isLikelyLANHost(const QString& host) {
  const QString h = host.trimmed().toLower();
  // Names are settled before numeric parsing: nas.local and the single label nas both count as
  // local.
  if (h.endsWith(u".local")) return true;
  if (!h.contains(u'.')) return true;
  const QByteArray text = h.toUtf8();
  unsigned char v4[4];
  if (inet_pton(AF_INET, text.constData(), v4) == 1) {
    if (v4[0] == 10) return true;
    // The mask keeps the upper four bits, which covers 172.16 to 172.31: 20 is 0x14 and gives
    // 0x10, while 32 is 0x20 and does not match.
    if (v4[0] == 172 && (v4[1] & 0xF0) == 0x10) return true;
    if (v4[0] == 192 && v4[1] == 168) return true;
    if (v4[0] == 169 && v4[1] == 254) return true;
    return false;
  }
  unsigned char v6[16];
  if (inet_pton(AF_INET6, text.constData(), v6) == 1) {
    if ((v6[0] & 0xFE) == 0xFC) return true;
    if (v6[0] == 0xFE && v6[1] >= 0x80 && v6[1] <= 0xBF) return true;
    return false;
  }
  return false;
}

bool LANProbeTarget::requiresLocalNetworkAccess() const {
  const QString trimmed = host.trimmed();
  // Tested before the host kind, so a loopback address marked "lan" still needs no permission.
  if (trimmed.isEmpty() || isLoopbackHost(trimmed)) return false;
  if (hostKind == u"lan") return true;
  return isLikelyLANHost(trimmed);
}

QCoro::Task<platform::Result<bool>> LocalNetworkAccessCoordinator::prepareIfNeededForClients(
    QList<LANProbeTarget> clients) {
  if (m_didWarm) co_return false;
  QList<LANProbeTarget> targets;
  // Equality takes in host text, port and kind, so one host on two ports is probed twice. If no
  // client qualifies, the empty list gives false, not an error.
  for (const LANProbeTarget& t : clients)
    if (t.requiresLocalNetworkAccess() && !targets.contains(t)) targets.append(t);
  const platform::Result<bool> warmed = co_await prepareIfNeeded(targets);
  co_return warmed;
}

QCoro::Task<platform::Result<bool>> LocalNetworkAccessCoordinator::prepareIfNeeded(QList<LANProbeTarget> targets) {
  AppError firstFailure;
  for (const LANProbeTarget& t : targets) {
    const AppError error = co_await probe(t.host, t.port);
    if (error) qCWarning(lcRuntime).noquote() << "local network warm-up:" << error.message();
    if (!error) {
      m_didWarm = true;
      co_return true;
    }
    // Later failures are only logged; the caller gets the one for the earliest target.
    if (!firstFailure) firstFailure = error;
  }
  if (firstFailure) co_return firstFailure;
  co_return false;
}

QCoro::Task<AppError> LocalNetworkAccessCoordinator::probe(QString host, qint64 port) {
  if (port < 1) co_return LocalNetworkAccessError::invalidTarget(host, port);
  // Clamped before narrowing: 70000 is dialled as 65535, where a bare cast would wrap it to 4464.
  const auto dialled = static_cast<quint16>(std::min<qint64>(port, 65535));
  const platform::ProbeOutcome outcome = co_await m_probe.connect(host, dialled, m_timings.lanProbeLimit);
  switch (outcome.kind) {
    case platform::ProbeOutcome::Kind::Ready:
      co_return AppError();
    case platform::ProbeOutcome::Kind::Failed:
      co_return LocalNetworkAccessError::probeFailed(host, port, outcome.detail);
    case platform::ProbeOutcome::Kind::TimedOut:
      // A timeout leaves the switch for the final return, so the coroutine has a result on every
      // path.
      break;
  }
  co_return LocalNetworkAccessError::timedOut(host, port);
}

}  // namespace vc::macos::runtime
