/*
 * Runs one GET as a coroutine: the reply's signals move bytes into a body or a sink while two
 * timers and a byte count can end the transfer early, and the finished signal resumes the
 * coroutine to build the result. The lambdas share the coroutine's locals by reference, so they
 * must be cut off before those locals go. An HTTP error status counts as an answer and leaves the
 * failure text empty.
 */
#include "macos/runtime/http_get.h"

#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorosignal.h>

namespace vc::macos::runtime {

namespace {

// Errors Qt derives from an HTTP status: answers, not transport failures.
bool isStatusError(QNetworkReply::NetworkError e) {
  // Relies on Qt numbering its errors in blocks: a 404 gives ContentNotFoundError, inside the
  // first range. ProtocolInvalidOperationError is tested by itself because Qt reports a 400 that
  // way, outside both ranges.
  return (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError) ||
         e == QNetworkReply::ProtocolInvalidOperationError ||
         (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError);
}

}  // namespace

QNetworkAccessManager* makeEphemeralNetworkManager(QObject* parent) {
  auto* manager = new QNetworkAccessManager(parent);
  manager->setCookieJar(new QNetworkCookieJar(manager));  // in memory only
  manager->setCache(nullptr);
  manager->setProxy(QNetworkProxy::NoProxy);
  // Redirects may go from http to https but not back to http.
  manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
  return manager;
}

QCoro::Task<HttpReply> httpGet(QNetworkAccessManager& manager, QNetworkRequest request, HttpLimits limits,
                               QIODevice* sink) {
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  QNetworkReply* reply = manager.get(request);
  HttpReply result;
  QString sinkFailure;
  qint64 received = 0;

  QTimer idle;
  idle.setSingleShot(true);
  QTimer total;
  total.setSingleShot(true);
  // Aborted from the event loop, so the timers are not destroyed while they signal.
  auto expire = [&] {
    result.timedOut = true;
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
  };
  // Nothing past the limit is kept: the announced length or the bytes so far decide.
  auto refuseIfTooLarge = [&](qint64 announced) {
    // An unknown length arrives as -1 and passes, and a body of exactly maxBytes is accepted. The
    // flag is set before abort(), which can emit signals at once, so a nested call returns early.
    if (result.tooLarge || (announced <= limits.maxBytes && received <= limits.maxBytes)) return false;
    result.tooLarge = true;
    reply->abort();
    return true;
  };
  QObject::connect(&idle, &QTimer::timeout, reply, expire);
  QObject::connect(&total, &QTimer::timeout, reply, expire);
  // Started before the first byte, so a server that never answers also runs into the idle limit.
  if (limits.idle.count() > 0) idle.start(limits.idle);
  if (limits.total.count() > 0) total.start(limits.total);

  auto drain = [&] {
    if (limits.idle.count() > 0) idle.start(limits.idle);
    if (result.tooLarge) return;
    const QByteArray chunk = reply->readAll();
    // Counted before it is stored: with a limit of 100 and 90 bytes received, a chunk of 20 makes
    // 110 and is dropped whole.
    received += chunk.size();
    if (refuseIfTooLarge(0)) return;
    if (!sink) {
      result.body += chunk;
    } else if (sinkFailure.isEmpty() && sink->write(chunk) != chunk.size()) {
      sinkFailure = sink->errorString();
      reply->abort();
    }
  };
  QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64, qint64 announced) {
    if (limits.idle.count() > 0) idle.start(limits.idle);
    refuseIfTooLarge(announced);
  });

  // A reply that has already finished will not signal again, so waiting for it would never end.
  if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
  idle.stop();
  total.stop();
  QObject::disconnect(reply, nullptr, nullptr, nullptr);
  if (!result.tooLarge && (!sinkFailure.isEmpty() || reply->bytesAvailable() > 0)) drain();

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // Only an HTTP exchange has a status; Qt gives file: and data: replies none or a made-up one.
  const QString scheme = reply->url().scheme();
  if (status.isValid() && (scheme == u"http" || scheme == u"https")) result.status = status.toInt();
  // Our own reasons come first, because abort() leaves a cancellation error on the reply that
  // would otherwise become the text.
  if (result.timedOut) {
    result.failure = QStringLiteral("The request timed out.");
  } else if (result.tooLarge) {
    result.body.clear();
    result.failure = QStringLiteral("The reply was larger than expected.");
  } else if (!sinkFailure.isEmpty()) {
    result.failure = sinkFailure;
  } else if (reply->error() != QNetworkReply::NoError && !(status.isValid() && isStatusError(reply->error()))) {
    result.failure = reply->errorString();
  }
  reply->deleteLater();
  co_return result;
}

}  // namespace vc::macos::runtime
