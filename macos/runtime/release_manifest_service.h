// Fetches the release feed and resolves it against the installed version.
// Keeps nothing between calls.
#pragma once

#include "macos/platform/app_error.h"
#include "macos/platform/timings.h"
#include "macos/runtime/release_manifest.h"

#include <QObject>
#include <QUrl>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace vc::macos::runtime {

namespace ReleaseManifestError {
inline constexpr platform::ErrorDomain domain = platform::ErrorDomain::ReleaseManifest;
platform::AppError fetchFailed();
}  // namespace ReleaseManifestError

// What the app's state object asks of the release feed.
class ReleaseChecker {
 public:
  virtual ~ReleaseChecker() = default;
  virtual QCoro::Task<platform::Result<ResolvedReleaseStatus>> currentStatus(QString installedVersion) = 0;
};

class ReleaseManifestService : public QObject, public ReleaseChecker {
  Q_OBJECT
 public:
  ReleaseManifestService(QUrl manifestURL, const platform::Timings& timings, QObject* parent = nullptr);

  // The feed's status for this build ("macos" entry). Fails with the
  // transport's text, fetchFailed (not exactly 200, or a body over 1 MiB),
  // or the reader's error.
  QCoro::Task<platform::Result<ResolvedReleaseStatus>> currentStatus(QString installedVersion) override;

 private:
  QUrl m_url;
  platform::Timings m_timings;
  QNetworkAccessManager* m_network;
};

}  // namespace vc::macos::runtime
