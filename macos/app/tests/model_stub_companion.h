// A scripted companion for the state object's tests: the admin API routes the
// model uses, answered on a free loopback port from a small mutable state,
// with failures and delays per route.
#pragma once

#include "companion/testing/daemons/stub_http_server.h"
#include "macos/model/health_records.h"
#include "macos/model/runtime_records.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

// Readable test failures for texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace vc::macos::testing {

// The JSON of a runtime snapshot with the given pairing and clients.
QJsonObject runtimeJson(const QString& pairingStatus, const QString& code, const QJsonArray& clients,
                        const QString& displayName = QStringLiteral("Studio"));
QJsonObject clientJson(const QString& id, const QString& label, const QString& host = QStringLiteral("127.0.0.1"),
                       const QString& hostKind = QStringLiteral("local"));
QJsonObject healthJson(const QString& status, const QString& mode);
model::RuntimeSnapshot runtimeSnapshot(const QString& pairingStatus, const QString& code = {},
                                       const QJsonArray& clients = {});
model::HealthSummary healthSummary(const QString& status, const QString& mode = QStringLiteral("local_ready"));

class StubCompanion {
 public:
  StubCompanion();
  QUrl url() const;

  // Everything below may change while the server runs.
  void setRuntime(QJsonObject runtime);
  QJsonObject runtime() const;
  // A route ("/v1/health", "/v1/pairing/link", ...) answers this status and body.
  void failRoute(const std::string& path, int status, std::string body);
  void clearFailures();
  // Requests so far as "METHOD target body".
  std::vector<std::string> log() const;
  int count(const std::string& pathPrefix) const;

 private:
  vc::testing::StubReply answer(const vc::testing::StubRequest& request);

  mutable std::mutex m_mu;
  QJsonObject m_runtime;
  std::map<std::string, std::pair<int, std::string>> m_failures;
  std::unique_ptr<vc::testing::StubHttpServer> m_server;
};

}  // namespace vc::macos::testing
