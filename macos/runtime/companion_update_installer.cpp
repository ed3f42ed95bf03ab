/*
 * Carries out an app update up to the point where a separate script takes over. downloadDiskImage
 * fetches the image, writeInstallerScript puts the script on disk, and launchInstaller starts it
 * with the process id, version and paths as arguments. The image and the script must be in place
 * before the launch, and so must the installer log, which CompanionPaths::ensureDirectories
 * creates. Failures come back as AppError values, an empty one meaning success.
 */
#include "macos/runtime/companion_update_installer.h"

#include "macos/runtime/runtime_log.h"

#include "macos/runtime/http_get.h"
#include "macos/runtime/installer_script.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QSaveFile>

namespace vc::macos::runtime {

using platform::AppError;

AppError CompanionUpdateInstallerError::downloadFailed() {
  return AppError(domain, platform::ErrorCode::DownloadFailed, QStringLiteral("The update download could not be completed."));
}

CompanionUpdateInstaller::CompanionUpdateInstaller(Dependencies deps, QObject* parent)
    : QObject(parent), m_deps(std::move(deps)), m_network(makeEphemeralNetworkManager(this)) {}

bool CompanionUpdateInstaller::supportsInAppInstall() {
#ifdef Q_OS_MACOS
  return true;
#else
  return false;  // nothing here can check the download's code signature
#endif
}

bool CompanionUpdateInstaller::isAcceptableDownloadURL(const QUrl& url) {
  return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty();
}

// Returns the destination path on success. On a failed transfer nothing is left under that name,
// neither a partial image nor an earlier one.
QCoro::Task<platform::Result<QString>> CompanionUpdateInstaller::downloadDiskImage(QUrl from, QString destination) {
  // Removed before the transfer, so that after a failure an older image cannot be taken for the
  // new one.
  if (QFileInfo::exists(destination) && !QFile::remove(destination))
    co_return AppError::system(QStringLiteral("“%1” could not be removed.").arg(destination));
  // Written aside and moved into place only when complete.
  QSaveFile file(destination);
  if (!file.open(QIODevice::WriteOnly)) co_return AppError::system(file.errorString());
  // The request gets three bounds, on idle time, total time and size, and a pointer to the open
  // file. That file is a local of this coroutine and stays alive across the wait.
  const HttpReply reply = co_await httpGet(
      *m_network, QNetworkRequest(from),
      HttpLimits{m_deps.timings.downloadIdleLimit, m_deps.timings.downloadTotalLimit, m_deps.maxDownloadBytes}, &file);
  if (reply.tooLarge || !reply.failure.isEmpty() || !reply.status || *reply.status < 200 || *reply.status > 299)
    qCWarning(lcRuntime).noquote() << "update download from" << from.toString() << "failed:"
                                   << (reply.tooLarge                ? QStringLiteral("larger than allowed")
                                       : !reply.failure.isEmpty()    ? reply.failure
                                       : reply.status                ? QStringLiteral("HTTP %1").arg(*reply.status)
                                                                     : QStringLiteral("no HTTP status"));
  // Checked before the failure text, so a timeout or an oversized body gives the plain
  // downloadFailed even if a failure text is set as well.
  if (reply.timedOut || reply.tooLarge) {
    // Discards what was written; the destination is not touched.
    file.cancelWriting();
    co_return CompanionUpdateInstallerError::downloadFailed();
  }
  if (!reply.failure.isEmpty()) {
    file.cancelWriting();
    co_return AppError::system(reply.failure);
  }
  // A finished transfer can still be an error page: 200 and 204 pass, 304 and 404 do not, nor does
  // a reply without a status.
  if (!reply.status || *reply.status < 200 || *reply.status > 299) {
    file.cancelWriting();
    co_return CompanionUpdateInstallerError::downloadFailed();
  }
  // Only here does the file appear under its final name.
  if (!file.commit()) {
    qCWarning(lcRuntime).noquote()
        << QStringLiteral("update download could not be saved as %1: %2").arg(destination, file.errorString());
    co_return AppError::system(file.errorString());
  }
  co_return destination;
}

// The text depends only on the configured tools. Version, paths and process id are handed over at
// launch by installerArguments.
AppError CompanionUpdateInstaller::writeInstallerScript(const QString& path) const {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return AppError::system(file.errorString());
  file.write(renderInstallerScript(m_deps.tools).toUtf8());
  if (!file.commit()) return AppError::system(file.errorString());
  // Set after commit, because QSaveFile puts a new file at the path. The mode is 0755.
  if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                       QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                       QFileDevice::ExeOther))
    return AppError::system(QStringLiteral("The permissions of “%1” could not be set.").arg(path));
  return {};
}

QStringList CompanionUpdateInstaller::installerArguments(const QString& scriptPath, qint64 currentProcessID,
                                                         const QString& expectedVersion, const QString& diskImagePath,
                                                         const QString& targetBundlePath) const {
  // The order is a contract with the script. zsh takes the first entry as the script to run, so
  // the script sees the process id as $1, the version as $2, the image as $3, the target bundle as
  // $4, the log as $5, the result file as $6 and its own path as $7.
  return {scriptPath,
          QString::number(currentProcessID),
          expectedVersion,
          diskImagePath,
          targetBundlePath,
          m_deps.paths.installerLog(),
          m_deps.paths.updateResultFile(),
          scriptPath};
}

AppError CompanionUpdateInstaller::launchInstaller(const QString& scriptPath, qint64 currentProcessID,
                                                   const QString& expectedVersion, const QString& diskImagePath,
                                                   const QString& targetBundlePath) {
  // The log must exist and take appends before anything starts.
  QFile log(m_deps.paths.installerLog());
  // Tested before opening, since opening for append would create a missing file and hide its
  // absence.
  if (!log.exists()) return AppError::system(QStringLiteral("“%1” does not exist.").arg(log.fileName()));
  if (!log.open(QIODevice::WriteOnly | QIODevice::Append)) return AppError::system(log.errorString());
  // Opened only as a test; the launcher is given the path, not this handle.
  log.close();
  const AppError launched = m_deps.launcher.launch(
      m_deps.zsh, installerArguments(scriptPath, currentProcessID, expectedVersion, diskImagePath, targetBundlePath),
      m_deps.paths.installerLog());
  if (launched)
    qCWarning(lcRuntime).noquote() << "the update installer" << scriptPath
                                   << "could not be started:" << launched.message();
  else
    qCInfo(lcRuntime).noquote() << "update installer started; it writes to" << m_deps.paths.installerLog();
  return launched;
}

}  // namespace vc::macos::runtime
