#include "macos/model/companion_api.h"

#include "macos/model/api_log.h"
#include "macos/model/json_errors.h"
#include "macos/model/json_fields.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <functional>
#include <stop_token>

namespace vc::macos::model {

struct CompanionAPI::Session {
  QUrl baseUrl;
  CompanionApiLimits limits;
  QNetworkAccessManager manager;
};

namespace {

using SessionPtr = std::shared_ptr<CompanionAPI::Session>;

const char* const kTimedOut = "vcTimedOut";
const char* const kTooLarge = "vcTooLarge";
const char* const kCancelled = "vcCancelled";

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// The message of a refusal: the body as strict UTF-8, trimmed; none when that
// leaves nothing or the bytes are not UTF-8.
QString refusalMessage(const QByteArray& body) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(body);
  if (decoder.hasError()) return QString();
  return text.trimmed();
}

bool isTransportFailure(QNetworkReply::NetworkError error) {
  // Qt numbers network-layer and proxy failures below 200.
  return error != QNetworkReply::NoError && error < 200;
}

// Sends one request; the body of a 2xx reply, else the failure.
QCoro::Task<Result<QByteArray>> exchange(SessionPtr session, QString path, QByteArray method,
                                         std::optional<QByteArray> body, std::stop_token stop = {}) {
  const QUrl relative(path, QUrl::StrictMode);
  const QUrl url = session->baseUrl.resolved(relative);
  if (!relative.isValid() || !url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
    co_return CompanionAPIError::invalidResponse();

  QNetworkRequest request(url);
  request.setRawHeader("Accept", "application/json");
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setTransferTimeout(static_cast<int>(session->limits.inactivity.count()));
  if (body) request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));

  std::unique_ptr<QNetworkReply> reply(session->manager.sendCustomRequest(request, method, body.value_or(QByteArray())));
  // Qt's transfer timeout only measures silence; this bounds the whole exchange.
  QTimer::singleShot(session->limits.total, reply.get(), [r = reply.get()] {
    r->setProperty(kTimedOut, true);
    r->abort();
  });
  // Runs at once when the caller already gave up; released before the reply goes.
  std::optional<std::stop_callback<std::function<void()>>> cancelOnStop;
  cancelOnStop.emplace(stop, std::function<void()>([r = reply.get()] {
    r->setProperty(kCancelled, true);
    r->abort();
  }));
  const qint64 maxBytes = session->limits.maxReplyBytes;
  QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                   [r = reply.get(), maxBytes](qint64 received, qint64 total) {
                     if (received > maxBytes || total > maxBytes) {
                       r->setProperty(kTooLarge, true);
                       r->abort();
                     }
                   });
  if (!reply->isFinished()) co_await reply.get();
  cancelOnStop.reset();

  const QNetworkReply::NetworkError error = reply->error();
  const bool tooLarge = reply->property(kTooLarge).toBool();
  const bool cancelled = reply->property(kCancelled).toBool();
  // The only aborts are our own limits (Qt's silence limit aborts the same way).
  const bool timedOut = reply->property(kTimedOut).toBool() || error == QNetworkReply::OperationCanceledError;
  const QString errorText = reply->errorString();
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const bool answered = status.isValid() && !tooLarge && !timedOut && !cancelled && !isTransportFailure(error);
  const QByteArray content = answered ? reply->readAll() : QByteArray();
  // We were resumed inside the reply's finished signal; leave it before the
  // reply (or, through our caller, the whole session) can be deleted.
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  reply.reset();

  const auto failed = [&](AppError failure, const QString& cause) {
    qCWarning(lcApi).noquote() << method.constData() << path << "failed:" << cause;
    return failure;
  };
  if (cancelled) co_return AppError::cancelled();  // the caller gave up: nothing to report
  if (tooLarge) co_return failed(CompanionAPIError::invalidResponse(), QStringLiteral("the reply is too large"));
  if (timedOut)
    co_return failed(
        AppError(platform::ErrorDomain::System, platform::ErrorCode::TimedOut, QStringLiteral("The request timed out.")),
        QStringLiteral("timed out"));
  if (isTransportFailure(error))
    co_return failed(AppError::wrap(QString::fromLatin1(method) + QLatin1Char(' ') + path, AppError::system(errorText)),
                     errorText);
  // Qt flags some statuses (400 among them) as protocol errors too: a status decides.
  if (!status.isValid()) co_return failed(CompanionAPIError::invalidResponse(), QStringLiteral("no HTTP status"));
  const int code = status.toInt();
  if (code < 200 || code > 299) {
    const AppError refused = CompanionAPIError::requestFailed(code, refusalMessage(content));
    co_return failed(refused, QStringLiteral("HTTP %1: %2").arg(code).arg(refused.message()));
  }
  co_return content;
}

// Reads a 2xx body with read(json); passes a failed exchange on.
template <typename Read>
auto readReply(const Result<QByteArray>& raw, Read read) -> Result<decltype(read(QJsonValue()))> {
  if (!raw.ok()) return raw.error();
  try {
    return read(json::parseDocument(raw.value()));
  } catch (const JsonError& e) {
    const AppError error = e.toAppError();
    qCWarning(lcApi).noquote() << "a reply could not be read:" << error.message();
    return error;
  }
}

template <typename R>
Result<R> readRecord(const Result<QByteArray>& raw) {
  return readReply(raw, [](const QJsonValue& json) { return R::fromJson(json); });
}

template <typename R>
Result<QList<R>> readRecordList(const Result<QByteArray>& raw) {
  return readReply(raw, [](const QJsonValue& json) { return json::readList(json, QString(), json::recordReader<R>); });
}

// The small replies {ok, ts}, {ok} and {deleted}: read by their rules, then dropped.
AppError readAcknowledgement(const Result<QByteArray>& raw, void (*check)(const json::ObjectReader&)) {
  return readReply(raw, [check](const QJsonValue& json) {
           check(json::ObjectReader(json, QString()));
           return true;
         })
      .error();
}

QByteArray getMethod() { return QByteArrayLiteral("GET"); }
QByteArray postMethod() { return QByteArrayLiteral("POST"); }

// A small body record: one text field, or the empty object when absent.
QByteArray textBody(QStringView field, const std::optional<QString>& value) {
  json::ObjectWriter w;
  w.put(field, value);
  return compact(w.object());
}

}  // namespace

AppError CompanionAPIError::requestFailed(int statusCode, const QString& message) {
  return AppError(domain(), platform::ErrorCode::RequestFailed,
                  message.isEmpty() ? QStringLiteral("The companion returned HTTP %1.").arg(statusCode) : message);
}

AppError CompanionAPIError::invalidResponse() {
  return AppError(domain(), platform::ErrorCode::InvalidResponse, QStringLiteral("The companion returned an invalid response."));
}

QString pairingCodeQuery(const QString& code) {
  return QString::fromLatin1(QUrl::toPercentEncoding(code, QByteArrayLiteral("!$&'()*+,;=:@/?")));
}

CompanionAPI::CompanionAPI(QUrl baseUrl, CompanionApiLimits limits) : m_session(std::make_shared<Session>()) {
  m_session->baseUrl = std::move(baseUrl);
  m_session->limits = limits;
  // Loopback only: no proxy, no disk cache (none is set), cookies in memory.
  m_session->manager.setProxy(QNetworkProxy::NoProxy);
}

const QUrl& CompanionAPI::baseUrl() const { return m_session->baseUrl; }

// Each operation builds its path and body before its first wait, so its
// arguments and `this` are not used after it.

QCoro::Task<AppError> CompanionAPI::healthcheck() const {
  const auto raw = co_await exchange(m_session, QStringLiteral("/healthz"), getMethod(), std::nullopt);
  co_return readAcknowledgement(raw, [](const json::ObjectReader& r) {
    r.truth(u"ok");
    r.date(u"ts");
  });
}

QCoro::Task<Result<RuntimeSnapshot>> CompanionAPI::runtimeSnapshot() const {
  co_return readRecord<RuntimeSnapshot>(
      co_await exchange(m_session, QStringLiteral("/v1/runtime"), getMethod(), std::nullopt));
}

QCoro::Task<Result<HealthSummary>> CompanionAPI::healthSummary(std::stop_token stop) const {
  co_return readRecord<HealthSummary>(
      co_await exchange(m_session, QStringLiteral("/v1/health"), getMethod(), std::nullopt, std::move(stop)));
}

QCoro::Task<Result<QList<DiagnosticEvent>>> CompanionAPI::diagnostics(qint64 limit, std::stop_token stop) const {
  const QString path = QStringLiteral("/v1/diagnostics?limit=") + QString::number(std::max<qint64>(limit, 1));
  co_return readRecordList<DiagnosticEvent>(co_await exchange(m_session, path, getMethod(), std::nullopt, std::move(stop)));
}

QCoro::Task<Result<PairingLinkPayload>> CompanionAPI::pairingLink(const QString& code) const {
  const QString path = QStringLiteral("/v1/pairing/link?code=") + pairingCodeQuery(code);
  co_return readRecord<PairingLinkPayload>(co_await exchange(m_session, path, getMethod(), std::nullopt));
}

QCoro::Task<Result<PairingStatePayload>> CompanionAPI::beginPairing(const std::optional<QString>& displayName) const {
  std::optional<QString> name;
  if (displayName && !displayName->trimmed().isEmpty()) name = displayName->trimmed();
  co_return readRecord<PairingStatePayload>(
      co_await exchange(m_session, QStringLiteral("/v1/pairing/begin"), postMethod(), textBody(u"displayName", name)));
}

QCoro::Task<Result<PairingStatePayload>> CompanionAPI::resetPairing(const QString& reason) const {
  co_return readRecord<PairingStatePayload>(
      co_await exchange(m_session, QStringLiteral("/v1/pairing/reset"), postMethod(), textBody(u"reason", reason)));
}

QCoro::Task<Result<ClientConfig>> CompanionAPI::saveClient(const ClientConfig& client) const {
  QByteArray body;
  try {
    body = compact(client.toJson());
  } catch (const JsonError& e) {
    co_return e.toAppError();  // nothing is sent
  }
  co_return readRecord<ClientConfig>(co_await exchange(m_session, QStringLiteral("/v1/clients/save"), postMethod(), body));
}

QCoro::Task<AppError> CompanionAPI::deleteClient(const QString& id) const {
  const auto raw =
      co_await exchange(m_session, QStringLiteral("/v1/clients/delete"), postMethod(), textBody(u"clientID", id));
  // The id in the reply is not compared with the one sent.
  co_return readAcknowledgement(raw, [](const json::ObjectReader& r) { r.text(u"deleted"); });
}

QCoro::Task<Result<QList<ClientConfig>>> CompanionAPI::probeClients(const std::optional<QString>& clientID) const {
  co_return readRecordList<ClientConfig>(co_await exchange(m_session, QStringLiteral("/v1/clients/probe"), postMethod(),
                                                           textBody(u"clientID", clientID)));
}

QCoro::Task<AppError> CompanionAPI::updateDisplayName(const QString& name) const {
  const auto raw =
      co_await exchange(m_session, QStringLiteral("/v1/config/display-name"), postMethod(), textBody(u"name", name));
  co_return readAcknowledgement(raw, [](const json::ObjectReader& r) { r.truth(u"ok"); });
}

}  // namespace vc::macos::model
