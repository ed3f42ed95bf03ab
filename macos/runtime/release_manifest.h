// The release feed document, its reading, and its resolution against the
// installed version.
#pragma once

#include "macos/platform/app_error.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace vc::macos::runtime {

struct ReleasePlatform {
  std::optional<QString> version;
  std::optional<QString> minimumSupported;
  std::optional<QString> primaryActionLabel;
  std::optional<QString> downloadUrl;
  std::optional<QString> instructionsUrl;
  std::optional<QString> copyCommand;
  std::optional<QString> headline;
};

struct ReleaseChannel {
  QString version;
  std::optional<QString> minimumSupported;
  std::optional<QString> publishedAt;
  std::optional<QString> notes;
  QMap<QString, ReleasePlatform> platforms;
};

struct ReleaseManifest {
  qint64 schemaVersion = 0;
  ReleaseChannel stable;

  // A reader failure names what was wrong the way the system's JSON reader
  // does (domain "DecodingError").
  static platform::Result<ReleaseManifest> read(const QByteArray& json);
};

struct ResolvedReleaseStatus {
  QString installedVersion;
  QString latestVersion;
  QString minimumSupported;
  bool updateAvailable = false;
  bool updateRequired = false;
  bool unknownInstalledBuild = false;
  QString primaryActionLabel;
  QString primaryActionURL;
  QString downloadURL;
  QString instructionsURL;
  QString copyCommand;
  QString headline;

  friend bool operator==(const ResolvedReleaseStatus&, const ResolvedReleaseStatus&) = default;
};

ResolvedReleaseStatus resolveRelease(const ReleaseManifest& manifest, const QString& installedVersion,
                                     const QString& platformKey);

}  // namespace vc::macos::runtime
