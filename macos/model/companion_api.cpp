#include "macos/model/companion_api.h"

#include "macos/model/app_error.h"
#include "macos/model/json_fields.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>

#include <algorithm>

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

bool isProtocolFailure(QNetworkReply::NetworkError error) { return error > 300 && error < 400; }

// Sends one request and returns the body of a 2xx reply.
QCoro::Task<QByteArray> exchange(SessionPtr session, QString path, QByteArray method, std::optional<QByteArray> body) {
  const QUrl relative(path, QUrl::StrictMode);
  const QUrl url = session->baseUrl.resolved(relative);
  if (!relative.isValid() || !url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
    throw CompanionApiError::invalidResponse();

  QNetworkRequest request(url);
  request.setRawHeader("Accept", "application/json");
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setTransferTimeout(static_cast<int>(session->limits.inactivity.count()));
  if (body) request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));

  std::unique_ptr<QNetworkReply> reply(
      session->manager.sendCustomRequest(request, method, body ? *body : QByteArray()));
  // Qt's transfer timeout only measures silence; this bounds the whole exchange.
  QTimer::singleShot(session->limits.total, reply.get(), [r = reply.get()] {
    r->setProperty(kTimedOut, true);
    r->abort();
  });
  const qint64 maxBytes = session->limits.maxReplyBytes;
  QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                   [r = reply.get(), maxBytes](qint64 received, qint64 total) {
                     if (received > maxBytes || total > maxBytes) {
                       r->setProperty(kTooLarge, true);
                       r->abort();
                     }
                   });
  if (!reply->isFinished()) co_await reply.get();

  const QNetworkReply::NetworkError error = reply->error();
  const bool tooLarge = reply->property(kTooLarge).toBool();
  const bool timedOut = reply->property(kTimedOut).toBool() || error == QNetworkReply::OperationCanceledError;
  const QString errorText = reply->errorString();
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const QByteArray content = reply->readAll();
  // We were resumed inside the reply's finished signal; leave it before the
  // reply (or, through our caller, the whole session) can be deleted.
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  reply.reset();

  if (tooLarge) throw CompanionApiError::invalidResponse();
  if (timedOut) throw TransportError(QStringLiteral("The companion did not answer in time."), true);
  if (isTransportFailure(error)) throw TransportError(errorText, false);
  if (!status.isValid() || isProtocolFailure(error)) throw CompanionApiError::invalidResponse();
  const int code = status.toInt();
  if (code < 200 || code > 299) throw CompanionApiError::requestFailed(code, refusalMessage(content));
  co_return content;
}

template <typename R>
R readRecord(const QByteArray& content) {
  return R::fromJson(json::parseDocument(content));
}

template <typename R>
QList<R> readRecordList(const QByteArray& content) {
  return json::readList(json::parseDocument(content), QString(), json::recordReader<R>);
}

QByteArray getMethod() { return QByteArrayLiteral("GET"); }
QByteArray postMethod() { return QByteArrayLiteral("POST"); }

// A small body record: one text field, or the empty object when absent.
QByteArray textBody(QStringView field, const std::optional<QString>& value) {
  json::ObjectWriter w;
  w.put(field, value);
  return compact(w.object());
}

// The small replies: {ok, ts}, {ok}, {deleted}; read, then dropped.
struct HealthcheckPayload {
  static HealthcheckPayload fromJson(const QJsonValue& json, const QString& path = {}) {
    const json::ObjectReader r(json, path);
    r.truth(u"ok");
    r.date(u"ts");
    return {};
  }
};
struct OKPayload {
  static OKPayload fromJson(const QJsonValue& json, const QString& path = {}) {
    json::ObjectReader(json, path).truth(u"ok");
    return {};
  }
};
struct DeletedPayload {
  static DeletedPayload fromJson(const QJsonValue& json, const QString& path = {}) {
    json::ObjectReader(json, path).text(u"deleted");
    return {};
  }
};

}  // namespace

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

QCoro::Task<void> CompanionAPI::healthcheck() const {
  const QByteArray content = co_await exchange(m_session, QStringLiteral("/healthz"), getMethod(), std::nullopt);
  readRecord<HealthcheckPayload>(content);
}

QCoro::Task<RuntimeSnapshot> CompanionAPI::runtimeSnapshot() const {
  co_return readRecord<RuntimeSnapshot>(
      co_await exchange(m_session, QStringLiteral("/v1/runtime"), getMethod(), std::nullopt));
}

QCoro::Task<HealthSummary> CompanionAPI::healthSummary() const {
  co_return readRecord<HealthSummary>(
      co_await exchange(m_session, QStringLiteral("/v1/health"), getMethod(), std::nullopt));
}

QCoro::Task<QList<DiagnosticEvent>> CompanionAPI::diagnostics(qint64 limit) const {
  const QString path = QStringLiteral("/v1/diagnostics?limit=") + QString::number(std::max<qint64>(limit, 1));
  co_return readRecordList<DiagnosticEvent>(co_await exchange(m_session, path, getMethod(), std::nullopt));
}

QCoro::Task<PairingLinkPayload> CompanionAPI::pairingLink(const QString& code) const {
  const QString path = QStringLiteral("/v1/pairing/link?code=") + pairingCodeQuery(code);
  co_return readRecord<PairingLinkPayload>(co_await exchange(m_session, path, getMethod(), std::nullopt));
}

QCoro::Task<PairingStatePayload> CompanionAPI::beginPairing(const std::optional<QString>& displayName) const {
  std::optional<QString> name;
  if (displayName && !displayName->trimmed().isEmpty()) name = displayName->trimmed();
  co_return readRecord<PairingStatePayload>(
      co_await exchange(m_session, QStringLiteral("/v1/pairing/begin"), postMethod(), textBody(u"displayName", name)));
}

QCoro::Task<PairingStatePayload> CompanionAPI::resetPairing(const QString& reason) const {
  co_return readRecord<PairingStatePayload>(
      co_await exchange(m_session, QStringLiteral("/v1/pairing/reset"), postMethod(), textBody(u"reason", reason)));
}

QCoro::Task<ClientConfig> CompanionAPI::saveClient(const ClientConfig& client) const {
  const QByteArray body = compact(client.toJson());  // a write failure is thrown before anything is sent
  co_return readRecord<ClientConfig>(
      co_await exchange(m_session, QStringLiteral("/v1/clients/save"), postMethod(), body));
}

QCoro::Task<void> CompanionAPI::deleteClient(const QString& id) const {
  const QByteArray content =
      co_await exchange(m_session, QStringLiteral("/v1/clients/delete"), postMethod(), textBody(u"clientID", id));
  readRecord<DeletedPayload>(content);
}

QCoro::Task<QList<ClientConfig>> CompanionAPI::probeClients(const std::optional<QString>& clientID) const {
  co_return readRecordList<ClientConfig>(co_await exchange(m_session, QStringLiteral("/v1/clients/probe"),
                                                           postMethod(), textBody(u"clientID", clientID)));
}

QCoro::Task<void> CompanionAPI::updateDisplayName(const QString& name) const {
  const QByteArray content =
      co_await exchange(m_session, QStringLiteral("/v1/config/display-name"), postMethod(), textBody(u"name", name));
  readRecord<OKPayload>(content);
}

}  // namespace vc::macos::model
