// Local-network warm-up: one short TCP connection from the app to a torrent
// client on the local network, so the system asks for (or applies) the
// app's Local Network permission before the app relies on it.
#pragma once

#include "macos/platform/app_error.h"
#include "macos/platform/connection_probe.h"
#include "macos/platform/timings.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

namespace vc::macos::runtime {

struct LANProbeTarget {
  QString host;  // untrimmed, as the client record holds it
  qint64 port = 0;
  QString hostKind;  // the client's host kind as sent: "local" or "lan"

  bool requiresLocalNetworkAccess() const;
  friend bool operator==(const LANProbeTarget&, const LANProbeTarget&) = default;
};

// Private-range, link-local, ".local" and single-label hosts.
bool isLikelyLANHost(const QString& host);
// "localhost", "::1", "0.0.0.0" and 127.x, after trimming and lower-casing.
bool isLoopbackHost(const QString& host);

// Errors of the warm-up: domain "LocalNetworkAccessError".
namespace LocalNetworkAccessError {
inline constexpr platform::ErrorDomain domain = platform::ErrorDomain::LocalNetworkAccess;
platform::AppError invalidTarget(const QString& host, qint64 port);
platform::AppError timedOut(const QString& host, qint64 port);
platform::AppError probeFailed(const QString& host, qint64 port, const QString& underlying);
}  // namespace LocalNetworkAccessError

class LocalNetworkAccessCoordinator {
 public:
  LocalNetworkAccessCoordinator(platform::ConnectionProbe& probe, const platform::Timings& timings)
      : m_probe(probe), m_timings(timings) {}

  // For the known clients, each given as its (host, port, kind): nothing once
  // a probe of this run has connected; else probes those that need the local
  // network, each once. True when a probe connected in this call.
  QCoro::Task<platform::Result<bool>> prepareIfNeededForClients(QList<LANProbeTarget> clients);
  // Probes the targets in order until one connects; all failing gives the
  // first failure. Does not look at didWarmLocalNetworkAccess.
  QCoro::Task<platform::Result<bool>> prepareIfNeeded(QList<LANProbeTarget> targets);

  bool didWarmLocalNetworkAccess() const { return m_didWarm; }

  // One probe: invalidTarget for a port below 1 (nothing dialled), a port
  // above 65535 dialled as 65535; errors carry the caller's host and port.
  QCoro::Task<platform::AppError> probe(QString host, qint64 port);

 private:
  platform::ConnectionProbe& m_probe;
  const platform::Timings& m_timings;
  bool m_didWarm = false;
};

}  // namespace vc::macos::runtime
