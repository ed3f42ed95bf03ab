/*
 * Downloads the release feed with one size- and time-limited GET and turns it into a status for
 * the "macos" entry. currentStatus judges the reply in a fixed order (size, transport, HTTP
 * status, JSON) and logs and returns the first failure, so resolveRelease only gets a manifest
 * that was read successfully. The address, timings and network manager are set at construction and
 * reused by later calls.
 */
#include "macos/runtime/release_manifest_service.h"

#include "macos/runtime/runtime_log.h"

#include "macos/runtime/http_get.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace vc::macos::runtime {

namespace {

// A feed lists a few releases with their notes: kilobytes. Anything near this
// is not our feed, and is never held in memory whole.
constexpr qint64 kMaxFeedBytes = 1024 * 1024;

}  // namespace

platform::AppError ReleaseManifestError::fetchFailed() {
  return platform::AppError(domain, platform::ErrorCode::FetchFailed,
                            QStringLiteral("The release manifest could not be loaded."));
}

ReleaseManifestService::ReleaseManifestService(QUrl manifestURL, const platform::Timings& timings, QObject* parent)
    : QObject(parent), m_url(std::move(manifestURL)), m_timings(timings), m_network(makeEphemeralNetworkManager(this)) {}

// The version is taken by value because it is used only after the download, when a caller's string
// could be gone.
QCoro::Task<platform::Result<ResolvedReleaseStatus>> ReleaseManifestService::currentStatus(QString installedVersion) {
  QNetworkRequest request(m_url);
  request.setRawHeader("Accept", "application/json");
  request.setRawHeader("Cache-Control", "no-cache");
  request.setRawHeader("Pragma", "no-cache");
  // The tighter of the request and idle limits applies: 15 s and 10 s give 10 s.
  const HttpReply reply =
      co_await httpGet(*m_network, request,
                       HttpLimits{std::min(m_timings.feedRequestLimit, m_timings.feedIdleLimit),
                                  m_timings.feedTotalLimit, kMaxFeedBytes});
  const QString feed = m_url.toString();
  // Asked before the failure text, so an oversized body gives fetchFailed even if that text is
  // set.
  if (reply.tooLarge) {
    qCWarning(lcRuntime).noquote() << "release feed" << feed << "is larger than allowed";
    co_return ReleaseManifestError::fetchFailed();
  }
  if (!reply.failure.isEmpty()) {
    qCWarning(lcRuntime).noquote() << "release feed" << feed << "failed:" << reply.failure;
    co_return platform::AppError::system(reply.failure);
  }
  // A missing status also differs from 200; it is logged as 0.
  if (reply.status != 200) {
    qCWarning(lcRuntime).noquote() << "release feed" << feed << "answered HTTP" << reply.status.value_or(0);
    co_return ReleaseManifestError::fetchFailed();
  }
  auto manifest = ReleaseManifest::read(reply.body);
  if (!manifest.ok()) {
    qCWarning(lcRuntime).noquote() << "release feed" << feed << "is unreadable:" << manifest.error().message();
    co_return manifest.error();
  }
  co_return resolveRelease(manifest.value(), installedVersion, QStringLiteral("macos"));
}

}  // namespace vc::macos::runtime
