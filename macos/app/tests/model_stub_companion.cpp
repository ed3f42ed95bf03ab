/*
 * Answers the admin API from memory over a loopback HTTP server, so model tests can script what
 * the companion says. One runtime object is the state: the pairing, name and client routes change
 * it, and later runtime requests return the result. Tests replace that object or make a path fail,
 * under the same mutex the request handler takes, and read the server's request record to check
 * what was sent. The JSON builders also feed snapshots to tests that need no server.
 */
#include "macos/app/tests/model_stub_companion.h"

#include <QJsonDocument>
#include <QUrlQuery>

#include <stdexcept>

namespace vc::macos::testing {

// The client is a Transmission one on port 9091 that already counts as authenticated; only
// identity and address vary.
QJsonObject clientJson(const QString& id, const QString& label, const QString& host, const QString& hostKind) {
  return QJsonObject{{"id", id},     {"label", label},        {"type", "transmission"}, {"host_kind", hostKind},
                     {"host", host}, {"port", 9091},          {"use_tls", false},       {"insecure_skip_verify", false},
                     {"auth_state", "ok"}, {"capabilities", QJsonObject{}}};
}

QJsonObject runtimeJson(const QString& pairingStatus, const QString& code, const QJsonArray& clients,
                        const QString& displayName) {
  QJsonObject pairing{{"status", pairingStatus}};
  // A null string leaves the key out, while an empty one would still insert it, so pass QString()
  // for no code.
  if (!code.isNull()) pairing.insert("code", code);
  return QJsonObject{
      {"state", "running"},
      {"db_path", "/tmp/state.db"},
      {"schema_version", 1},
      {"default_config_created", false},
      {"identity", QJsonObject{{"display_name", displayName},
                               {"platform", "linux_desktop"},
                               {"agent_version", "2.0.0"},
                               {"pairing", pairing}}},
      {"backend", QJsonObject{{"api_base_url", "http://127.0.0.1:1"},
                              {"presence_url", "ws://127.0.0.1:1"},
                              {"jwks_url", "http://127.0.0.1:1/jwks"},
                              {"jwt_issuer", "i"},
                              {"jwt_audience", "a"},
                              {"stun_servers", QJsonArray{}},
                              {"relay_payload_cap_bytes", 1},
                              {"relay_stats_rate_cap_bps", 1}}},
      {"admin", QJsonObject{{"enabled", true}, {"listen_address", "127.0.0.1:46901"}}},
      {"diagnostics", QJsonObject{{"log_level", "info"}, {"log_format", "text"}, {"keep_diag_events", 100}}},
      {"clients", clients},
      {"backend_status", QJsonObject{{"pairing_status", pairingStatus},
                                     {"presence_state", "disconnected"},
                                     {"reconnect_attempts", 0}}},
  };
}

// Only the overall status and connection mode vary; the pairing part stays unpaired whatever the
// runtime says.
QJsonObject healthJson(const QString& status, const QString& mode) {
  return QJsonObject{{"status", status},
                     {"checked_at", "2026-05-01T15:41:00Z"},
                     {"connection", QJsonObject{{"mode", mode},
                                                {"presence_state", "disconnected"},
                                                {"local_listener_ready", true},
                                                {"local_candidate_count", 0}}},
                     {"pairing", QJsonObject{{"status", "unpaired"}, {"trust_owner_known", false}}},
                     {"clients", QJsonObject{}}};
}

// Built through the app's own parser, so a staged snapshot has the same form as one read from the
// server.
model::RuntimeSnapshot runtimeSnapshot(const QString& pairingStatus, const QString& code, const QJsonArray& clients) {
  return model::RuntimeSnapshot::fromJson(runtimeJson(pairingStatus, code, clients));
}

model::HealthSummary healthSummary(const QString& status, const QString& mode) {
  return model::HealthSummary::fromJson(healthJson(status, mode));
}

// The runtime is filled before the server starts, because a request may come in at once. The
// handler keeps this object's address, so the object has to stay where it is while the server
// runs.
StubCompanion::StubCompanion() : m_runtime(runtimeJson("unpaired", QString(), {})) {
  auto server = vc::testing::StubHttpServer::Start([this](const vc::testing::StubRequest& r) { return answer(r); });
  if (!server.ok()) throw std::runtime_error(server.error().Text());
  m_server = std::move(*server);
}

QUrl StubCompanion::url() const {
  return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server->port()));
}

void StubCompanion::setRuntime(QJsonObject runtime) {
  std::lock_guard lock(m_mu);
  m_runtime = std::move(runtime);
}

QJsonObject StubCompanion::runtime() const {
  std::lock_guard lock(m_mu);
  return m_runtime;
}

// Matches the exact path without its query, and setting a path again replaces its earlier failure.
// It lasts until clearFailures().
void StubCompanion::failRoute(const std::string& path, int status, std::string body) {
  std::lock_guard lock(m_mu);
  m_failures[path] = {status, std::move(body)};
}

void StubCompanion::clearFailures() {
  std::lock_guard lock(m_mu);
  m_failures.clear();
}

std::vector<std::string> StubCompanion::log() const {
  std::vector<std::string> out;
  // An entry reads like "GET /v1/runtime ", with a space at the end when the body is empty.
  for (const auto& r : m_server->Requests()) out.push_back(r.method + " " + r.target + " " + r.body);
  return out;
}

// The prefix is compared with the whole target, query included: "/v1/clients" counts saves,
// deletes and probes together.
int StubCompanion::count(const std::string& pathPrefix) const {
  int n = 0;
  for (const auto& r : m_server->Requests())
    if (r.target.rfind(pathPrefix, 0) == 0) ++n;
  return n;
}

vc::testing::StubReply StubCompanion::answer(const vc::testing::StubRequest& request) {
  // Without a question mark find() gives npos, and substr() then keeps the whole target.
  const std::string path = request.target.substr(0, request.target.find('?'));
  auto json = [](const QJsonValue& v) {
    const QByteArray body = v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                        : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
    return vc::testing::StubReply{200, {{"Content-Type", "application/json"}}, body.toStdString()};
  };
  // Held for the whole answer, so a route's read, change and write back of the runtime cannot mix
  // with a test's call. Calling runtime() or setRuntime() from here would lock the same mutex
  // twice.
  std::lock_guard lock(m_mu);
  // Checked before the routes, so a request made to fail leaves the runtime as it was.
  if (auto it = m_failures.find(path); it != m_failures.end())
    return {it->second.first, {{"Content-Type", "text/plain"}}, it->second.second};
  // A missing or unreadable body becomes an empty object rather than an error.
  const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
  if (path == "/healthz") return json(QJsonObject{{"ok", true}, {"ts", "2026-05-01T15:40:00Z"}});
  if (path == "/v1/runtime") return json(m_runtime);
  if (path == "/v1/health") return json(healthJson("setup_required", "setup_required"));
  if (path == "/v1/diagnostics")
    return json(QJsonArray{QJsonObject{{"id", 1}, {"level", "info"}, {"code", "started"}, {"message", "Started."},
                                       {"occurred_at", "2026-05-01T15:40:00Z"}}});
  if (path == "/v1/pairing/link") {
    // The code is echoed from the query and not compared with the runtime's: "?code=ABC-123" puts
    // ABC-123 into each address below.
    const QString code = QUrlQuery(QUrl(QString::fromStdString(request.target))).queryItemValue("code");
    return json(QJsonObject{{"code", code},
                            {"web_url", "https://velmarin.example/pair?code=" + code},
                            {"app_url", "velmarin://pair?code=" + code},
                            {"source", "macos_app"},
                            {"qr_image_url", "/v1/pairing/qr?code=" + code}});
  }
  if (path == "/v1/pairing/begin" || path == "/v1/pairing/reset") {
    const bool begin = path == "/v1/pairing/begin";
    // toObject() returns a copy, so every changed object has to be put back into the runtime.
    QJsonObject identity = m_runtime["identity"].toObject();
    // Started afresh instead of edited, which is how a reset gets rid of the earlier code.
    QJsonObject pairing{{"status", begin ? "pending" : "unpaired"}};
    if (begin) pairing.insert("code", "ABC-123");
    identity["pairing"] = pairing;
    m_runtime["identity"] = identity;
    QJsonObject backend = m_runtime["backend_status"].toObject();
    // The runtime holds the pairing status in two places, and both have to agree after a begin or
    // a reset.
    backend["pairing_status"] = pairing["status"];
    m_runtime["backend_status"] = backend;
    return json(pairing);
  }
  if (path == "/v1/config/display-name") {
    QJsonObject identity = m_runtime["identity"].toObject();
    identity["display_name"] = body["name"];
    m_runtime["identity"] = identity;
    return json(QJsonObject{{"ok", true}});
  }
  if (path == "/v1/clients/save") {
    QJsonObject saved = body;
    // A new client is numbered by the list's size, so with two present it becomes "c3"; an id that
    // was sent is kept.
    if (saved["id"].toString().isEmpty()) saved["id"] = "c" + QString::number(m_runtime["clients"].toArray().size() + 1);
    QJsonArray clients = m_runtime["clients"].toArray();
    clients.append(saved);
    m_runtime["clients"] = clients;
    return json(saved);
  }
  if (path == "/v1/clients/delete") {
    QJsonArray kept;
    for (const auto& c : m_runtime["clients"].toArray())
      if (c.toObject()["id"] != body["client_id"]) kept.append(c);
    m_runtime["clients"] = kept;
    return json(QJsonObject{{"deleted", body["client_id"]}});
  }
  // Returns the full client list unchanged, whichever client was asked about; stage a different
  // result through setRuntime().
  if (path == "/v1/clients/probe") return json(m_runtime["clients"].toArray());
  return {404, {{"Content-Type", "text/plain"}}, "not found\n"};
}

}  // namespace vc::macos::testing
