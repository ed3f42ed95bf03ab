// Every folder, file and address the app uses. Folders are worked out again on
// each call from the platform's app folders; the addresses are fixed at
// construction (production values by default, loopback ones in tests).
#pragma once

#include "macos/platform/app_error.h"
#include "macos/model/companion_endpoint.h"
#include "macos/platform/app_folders.h"

#include <QString>
#include <QUrl>

namespace vc::macos::runtime {

struct CompanionAddresses {
  // The admin API and browser dashboard; the companion is started with the
  // same host and port as its -admin-listen.
  model::CompanionEndpoint endpoint;
  QUrl manifestURL;
  QUrl downloadsURL;

  static CompanionAddresses production();
  // "http://127.0.0.1:46901" in production.
  QUrl dashboardBaseURL() const { return endpoint.baseUrl(); }
  // "127.0.0.1:46901" in production.
  QString adminListenAddress() const { return endpoint.listenAddress(); }
};

class CompanionPaths {
 public:
  explicit CompanionPaths(const platform::AppFolders& folders,
                          CompanionAddresses addresses = CompanionAddresses::production());

  const CompanionAddresses& addresses() const { return m_addresses; }
  QUrl dashboardBaseURL() const { return m_addresses.dashboardBaseURL(); }
  QUrl manifestURL() const { return m_addresses.manifestURL; }
  QUrl downloadsURL() const { return m_addresses.downloadsURL; }

  QString dataDirectory() const;
  QString appDirectory() const;
  QString runtimeDirectory() const;
  QString logDirectory() const;
  QString updatesDirectory() const;
  QString installedCompanion() const;
  QString versionMarker() const;
  QString companionLog() const;
  QString installerLog() const;
  QString updateResultFile() const;
  QString stagedUpdateDiskImage(const QString& version) const;
  QString installerScriptFile(const QString& version) const;

  // Creates the folders and the two empty log files; the first folder that
  // cannot be made is the error. Log files that cannot be made are no error.
  platform::AppError ensureDirectories() const;

  // The app runs from where this desktop keeps installed programs (an
  // Applications folder on macOS).
  bool isInstalledInApplications() const;

  // Trimmed, "latest" when blank, "/", ":" and " " made "-".
  static QString cleanVersion(const QString& version);

 private:
  const platform::AppFolders& m_folders;
  CompanionAddresses m_addresses;
};

}  // namespace vc::macos::runtime
