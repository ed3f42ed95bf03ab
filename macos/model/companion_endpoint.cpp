/*
 * Builds the URL and the listen text from the same host and port; the URL's path stays empty.
 */
#include "macos/model/companion_endpoint.h"

namespace vc::macos::model {

QUrl CompanionEndpoint::baseUrl() const {
  QUrl url;
  url.setScheme(QStringLiteral("http"));
  url.setHost(host);
  url.setPort(port);
  return url;
}

QString CompanionEndpoint::listenAddress() const { return host + u':' + QString::number(port); }

}  // namespace vc::macos::model
