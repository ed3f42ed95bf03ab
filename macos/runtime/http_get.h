// One GET with the app's limits: no bytes for `idle` or a transfer longer than
// `total` aborts it with "The request timed out."; a body announced or grown
// past `maxBytes` aborts it at once. The body is kept in memory or streamed
// into a sink.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace vc::macos::runtime {

struct HttpLimits {
  std::chrono::milliseconds idle{0};   // 0: none
  std::chrono::milliseconds total{0};  // 0: none
  qint64 maxBytes = 0;                 // required: every reader names its own
};

struct HttpReply {
  // Empty when the exchange completed; else the transport's (or the sink's) text.
  QString failure;
  // Why we ended the exchange ourselves, if we did.
  bool timedOut = false;
  bool tooLarge = false;
  // Absent when the answer was not HTTP (a file: address, for one).
  std::optional<int> status;
  // The body, unless it went to the sink.
  QByteArray body;
};

// A network access manager that keeps nothing on disk and uses no proxy.
QNetworkAccessManager* makeEphemeralNetworkManager(QObject* parent);

QCoro::Task<HttpReply> httpGet(QNetworkAccessManager& manager, QNetworkRequest request, HttpLimits limits,
                               QIODevice* sink = nullptr);

}  // namespace vc::macos::runtime
