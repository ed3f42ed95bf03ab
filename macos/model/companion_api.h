// The client of the companion's local admin HTTP API. Every operation is a
// QCoro task that either yields its record or throws an AppError:
//   CompanionApiError  the companion refused (status outside 2xx, its own
//                      sentence as text) or did not answer in HTTP;
//   JsonReadError      a 2xx reply that does not read as the record;
//   TransportError     nothing listens, the time limits ran out, the
//                      connection broke.
// Copies share one network session. Use a client on the thread that made it.
#pragma once

#include "macos/model/companion_endpoint.h"
#include "macos/model/health_records.h"
#include "macos/model/runtime_records.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace vc::macos::model {

struct CompanionApiLimits {
  // The longest wait for further data of one exchange.
  std::chrono::milliseconds inactivity{5000};
  // The longest one exchange may take as a whole.
  std::chrono::milliseconds total{5000};
  // A larger reply is refused as invalid instead of filling memory.
  qint64 maxReplyBytes = 32 * 1024 * 1024;
};

class CompanionAPI {
 public:
  explicit CompanionAPI(QUrl baseUrl = CompanionEndpoint::production().baseUrl(), CompanionApiLimits limits = {});
  explicit CompanionAPI(const CompanionEndpoint& endpoint, CompanionApiLimits limits = {})
      : CompanionAPI(endpoint.baseUrl(), limits) {}

  const QUrl& baseUrl() const;

  // Succeeds on any readable reply, whatever its "ok" says.
  QCoro::Task<void> healthcheck() const;
  QCoro::Task<RuntimeSnapshot> runtimeSnapshot() const;
  QCoro::Task<HealthSummary> healthSummary() const;
  // limit is raised to 1 when smaller.
  QCoro::Task<QList<DiagnosticEvent>> diagnostics(qint64 limit) const;
  QCoro::Task<PairingLinkPayload> pairingLink(const QString& code) const;
  // A blank name counts as none.
  QCoro::Task<PairingStatePayload> beginPairing(const std::optional<QString>& displayName) const;
  QCoro::Task<PairingStatePayload> resetPairing(const QString& reason) const;
  QCoro::Task<ClientConfig> saveClient(const ClientConfig& client) const;
  QCoro::Task<void> deleteClient(const QString& id) const;
  // No id tests every client; the reply lists every client either way.
  QCoro::Task<QList<ClientConfig>> probeClients(const std::optional<QString>& clientID) const;
  QCoro::Task<void> updateDisplayName(const QString& name) const;

  struct Session;

 private:
  // Operations copy the session before their first wait, so a task may outlive
  // the client that started it.
  std::shared_ptr<Session> m_session;
};

// The query form of a pairing code: letters, digits and -._~!$&'()*+,;=:@/?
// stay, everything else is percent-encoded from UTF-8.
QString pairingCodeQuery(const QString& code);

}  // namespace vc::macos::model
