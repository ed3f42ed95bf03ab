/*
 * Asks a base address over HTTP whether the companion answers there, whether another program holds
 * the port, and which version the companion reports. The first two start from the same health
 * check and give a bool; the third reads the runtime snapshot and turns every failure into
 * nullopt. Arguments are taken by value so they last across each suspension.
 */
#include "macos/runtime/companion_health_probe.h"

#include "macos/runtime/http_get.h"
#include "macos/model/key_case.h"
#include "macos/platform/connection_probe.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <memory>

namespace vc::macos::runtime {

namespace {

QUrl route(const QUrl& base, const QString& path) {
  QUrl url = base;
  url.setPath(path);
  return url;
}

// Converts one level only; nested objects keep their wire keys, so fetchAgentVersion() converts
// again for identity.
QJsonObject convertedKeys(const QJsonObject& wire) {
  QJsonObject out;
  for (auto it = wire.begin(); it != wire.end(); ++it) out.insert(model::camelFromSnakeCase(it.key()), it.value());
  return out;
}

}  // namespace

QCoro::Task<bool> probeHealthz(QUrl baseURL, model::CompanionApiLimits limits) {
  const model::CompanionAPI api(baseURL, limits);
  const platform::AppError error = co_await api.healthcheck();
  co_return !error;
}

QCoro::Task<bool> probeForeignProgram(QUrl baseURL, model::CompanionApiLimits limits) {
  const model::CompanionAPI api(baseURL, limits);
  const platform::AppError error = co_await api.healthcheck();
  if (!error) co_return false;  // the companion itself
  // An HTTP answer that is not the companion's.
  if (!error.isTransport()) co_return true;
  // No HTTP answer: a refused connection means nothing listens there.
  platform::TcpConnectionProbe probe;
  const platform::ProbeOutcome outcome =
      co_await probe.connect(baseURL.host(), quint16(baseURL.port()), limits.inactivity);
  // Something that accepts a connection without a valid HTTP answer is a foreign program too; a
  // failed probe gives false.
  co_return outcome.kind == platform::ProbeOutcome::Kind::Ready;
}

QCoro::Task<std::optional<QString>> fetchAgentVersion(QUrl baseURL, std::chrono::milliseconds limit) {
  // Has no parent, so the coroutine owns it and keeps it alive until the reply is in.
  std::unique_ptr<QNetworkAccessManager> network(makeEphemeralNetworkManager(nullptr));
  QNetworkRequest request(route(baseURL, QStringLiteral("/v1/runtime")));
  request.setRawHeader("Accept", "application/json");
  // The reply is a whole snapshot: the admin client's limit for one.
  const HttpReply reply =
      co_await httpGet(*network, request, HttpLimits{limit, limit, model::CompanionApiLimits().maxReplyBytes});
  // The status may be absent, so it is tested before it is read; only 200 to 299 pass.
  if (!reply.failure.isEmpty() || !reply.status || *reply.status < 200 || *reply.status > 299)
    co_return std::nullopt;
  const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
  if (!doc.isObject()) co_return std::nullopt;
  const QJsonValue identity = convertedKeys(doc.object()).value(QStringLiteral("identity"));
  if (!identity.isObject()) co_return std::nullopt;
  const QJsonValue version = convertedKeys(identity.toObject()).value(QStringLiteral("agentVersion"));
  if (!version.isString()) co_return std::nullopt;
  const QString trimmed = version.toString().trimmed();
  if (trimmed.isEmpty()) co_return std::nullopt;
  co_return trimmed;
}

}  // namespace vc::macos::runtime
