/*
 * Turns the two base folders from platform::AppFolders into the full set of paths the app works
 * with, and holds the fixed web addresses beside them. The path methods only build strings and
 * touch no disk; ensureDirectories is the one that creates things. It has to succeed before files
 * are written below these folders, so the process controller calls it at the start of
 * ensureRunning and again in launch.
 */
#include "macos/runtime/companion_paths.h"

#include "macos/platform/install_location.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vc::macos::runtime {

namespace {
const QString kWebHost = QStringLiteral("velmarin.example");
}

CompanionAddresses CompanionAddresses::production() {
  // Filled by position: the two QUrl fields have the same type, so swapping them would still
  // compile.
  return CompanionAddresses{
      model::CompanionEndpoint::production(),
      QUrl(QStringLiteral("https://%1/connect/releases/companion.json").arg(kWebHost)),
      QUrl(QStringLiteral("https://%1/downloads#sec-macos").arg(kWebHost)),
  };
}

// Keeps a reference to the folders, so that object must outlive this one; the addresses are held
// by value.
CompanionPaths::CompanionPaths(const platform::AppFolders& folders, CompanionAddresses addresses)
    : m_folders(folders), m_addresses(std::move(addresses)) {}

QString CompanionPaths::dataDirectory() const { return m_folders.companionDataDirectory(); }
QString CompanionPaths::appDirectory() const { return m_folders.appDirectory(); }
QString CompanionPaths::runtimeDirectory() const { return appDirectory() + QStringLiteral("/Runtime"); }
QString CompanionPaths::logDirectory() const { return appDirectory() + QStringLiteral("/Logs"); }
QString CompanionPaths::updatesDirectory() const { return appDirectory() + QStringLiteral("/Updates"); }
// The file name is spelled again in CompanionProcessController::detachedRuntimePIDs, and both must
// stay equal for running copies to be found behind a link.
QString CompanionPaths::installedCompanion() const {
  return runtimeDirectory() + QStringLiteral("/velmarin-connect-companion");
}
QString CompanionPaths::versionMarker() const { return runtimeDirectory() + QStringLiteral("/runtime-version.txt"); }
QString CompanionPaths::companionLog() const { return logDirectory() + QStringLiteral("/companion.log"); }
QString CompanionPaths::installerLog() const { return updatesDirectory() + QStringLiteral("/update-installer.log"); }
QString CompanionPaths::updateResultFile() const {
  return updatesDirectory() + QStringLiteral("/last-update-result.txt");
}

// Makes a version fit for one file name: " 1.4/2 beta " becomes "1.4-2-beta". Different versions
// can meet in one name, as "1/2" and "1:2" both give "1-2".
QString CompanionPaths::cleanVersion(const QString& version) {
  QString cleaned = version.trimmed();
  if (cleaned.isEmpty()) return QStringLiteral("latest");
  cleaned.replace(u'/', u'-').replace(u':', u'-').replace(u' ', u'-');
  return cleaned;
}

QString CompanionPaths::stagedUpdateDiskImage(const QString& version) const {
  return updatesDirectory() + QStringLiteral("/VelmarinConnect-") + cleanVersion(version) + QStringLiteral(".dmg");
}

QString CompanionPaths::installerScriptFile(const QString& version) const {
  return updatesDirectory() + QStringLiteral("/install-update-") + cleanVersion(version) + QStringLiteral(".sh");
}

platform::AppError CompanionPaths::ensureDirectories() const {
  for (const QString& folder :
       {dataDirectory(), appDirectory(), runtimeDirectory(), logDirectory(), updatesDirectory()}) {
    // mkpath also makes missing parents and succeeds for a folder that is already there, so
    // repeated calls do no harm.
    if (!QDir().mkpath(folder))
      return platform::AppError::system(QStringLiteral("The folder “%1” could not be created.").arg(folder));
  }
  for (const QString& file : {companionLog(), installerLog()}) {
    // Opening with WriteOnly truncates, so an existing log is skipped to keep its lines.
    if (QFileInfo::exists(file)) continue;
    QFile f(file);
    (void)f.open(QIODevice::WriteOnly);  // failing to create a log is no failure
  }
  return {};
}

bool CompanionPaths::isInstalledInApplications() const {
  return platform::isInstalledLocation(m_folders.bundlePath());
}

}  // namespace vc::macos::runtime
