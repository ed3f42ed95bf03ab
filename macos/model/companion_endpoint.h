// Where the companion's admin API listens: the client's base address and the
// controller's -admin-listen value come from this one value, so they agree.
#pragma once

#include <QString>
#include <QUrl>

namespace vc::macos::model {

struct CompanionEndpoint {
  QString host = QStringLiteral("127.0.0.1");
  quint16 port = 46901;

  // "http://127.0.0.1:46901"
  QUrl baseUrl() const;
  // "127.0.0.1:46901"
  QString listenAddress() const;

  static CompanionEndpoint production() { return {}; }
};

}  // namespace vc::macos::model
