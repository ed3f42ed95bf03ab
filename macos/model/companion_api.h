// The client of the companion's local admin HTTP API. Every operation is a
// QCoro task that yields its record or an AppError (operations without a
// record yield an AppError that is empty on success):
//   domain CompanionAPI         the companion refused (status outside 2xx; its
//                               own sentence as text) or did not answer in HTTP;
//   domain Decoding             a 2xx reply that does not read as the record;
//   domain Encoding             the body could not be written (nothing sent);
//   domain System               nothing listens, the connection broke, or the
//                               time limit ran out (code TimedOut);
//   System, Cancelled           the caller stopped the request.
// No operation retries. Copies share one network session; use a client on the
// thread that made it.
#pragma once

#include "macos/model/companion_endpoint.h"
#include "macos/model/health_records.h"
#include "macos/model/runtime_records.h"
#include "macos/platform/app_error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

namespace vc::macos::model {

struct CompanionApiLimits {
  // The longest wait for further data of one exchange.
  std::chrono::milliseconds inactivity{5000};
  // The longest one exchange may take as a whole.
  std::chrono::milliseconds total{5000};
  // A larger reply ends as invalidResponse instead of filling memory.
  qint64 maxReplyBytes = 32 * 1024 * 1024;
};

using platform::AppError;
using platform::Result;

// The two errors of the client's own.
struct CompanionAPIError {
  static constexpr platform::ErrorDomain domain() { return platform::ErrorDomain::CompanionAPI; }
  // Code "requestFailed": the message, or "The companion returned HTTP <n>." without one.
  static AppError requestFailed(int statusCode, const QString& message);
  // Code "invalidResponse": "The companion returned an invalid response."
  static AppError invalidResponse();
};

class CompanionAPI {
 public:
  explicit CompanionAPI(QUrl baseUrl = CompanionEndpoint::production().baseUrl(), CompanionApiLimits limits = {});
  explicit CompanionAPI(const CompanionEndpoint& endpoint, CompanionApiLimits limits = {})
      : CompanionAPI(endpoint.baseUrl(), limits) {}

  const QUrl& baseUrl() const;

  // Succeeds on any readable reply, whatever its "ok" says.
  QCoro::Task<AppError> healthcheck() const;
  QCoro::Task<Result<RuntimeSnapshot>> runtimeSnapshot() const;
  // A stop requested through `stop` aborts the request; it yields the cancelled error.
  QCoro::Task<Result<HealthSummary>> healthSummary(std::stop_token stop = {}) const;
  // limit is raised to 1 when smaller.
  QCoro::Task<Result<QList<DiagnosticEvent>>> diagnostics(qint64 limit, std::stop_token stop = {}) const;
  QCoro::Task<Result<PairingLinkPayload>> pairingLink(const QString& code) const;
  // A blank name counts as none.
  QCoro::Task<Result<PairingStatePayload>> beginPairing(const std::optional<QString>& displayName) const;
  QCoro::Task<Result<PairingStatePayload>> resetPairing(const QString& reason) const;
  QCoro::Task<Result<ClientConfig>> saveClient(const ClientConfig& client) const;
  QCoro::Task<AppError> deleteClient(const QString& id) const;
  // No id tests every client; the reply lists every client either way.
  QCoro::Task<Result<QList<ClientConfig>>> probeClients(const std::optional<QString>& clientID) const;
  QCoro::Task<AppError> updateDisplayName(const QString& name) const;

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
