// One GET with the app's limits: no bytes for `idle` or a transfer longer than
// `total` aborts it with "The request timed out.". The body is kept in memory
// or streamed into a sink.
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
};

struct HttpReply {
  // Empty when the exchange completed; else the transport's (or the sink's) text.
  QString failure;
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
