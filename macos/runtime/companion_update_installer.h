// In-app update: downloads the disk image into "Updates", writes the
// installer script beside it and starts the script as a program that
// outlives the app (which then quits).
#pragma once

#include "macos/platform/app_error.h"
#include "macos/platform/detached_launcher.h"
#include "macos/platform/timings.h"
#include "macos/platform/tool_paths.h"
#include "macos/runtime/companion_paths.h"

#include <QObject>
#include <QUrl>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace vc::macos::runtime {

namespace CompanionUpdateInstallerError {
inline constexpr platform::ErrorDomain domain = platform::ErrorDomain::UpdateInstaller;
platform::AppError downloadFailed();
}  // namespace CompanionUpdateInstallerError

class CompanionUpdateInstaller : public QObject {
  Q_OBJECT
 public:
  struct Dependencies {
    const CompanionPaths& paths;
    platform::DetachedLauncher& launcher;
    const platform::Timings& timings;
    platform::ToolPaths tools = platform::ToolPaths::macOS();
    // The interpreter the script runs under.
    QString zsh = QStringLiteral("/bin/zsh");
    // The largest disk image taken: the app's image is a few hundred megabytes.
    qint64 maxDownloadBytes = 2LL * 1024 * 1024 * 1024;
  };

  explicit CompanionUpdateInstaller(Dependencies deps, QObject* parent = nullptr);

  // Only this build can check a download's signature before running it.
  static bool supportsInAppInstall();
  // The feed's address is acceptable for an in-app download: https with a host.
  static bool isAcceptableDownloadURL(const QUrl& url);

  // Replaces any earlier file at destination. Any 2xx succeeds; another
  // status, an answer that is not HTTP, no bytes for the idle limit, a
  // transfer past the total limit or a body past maxDownloadBytes fail with
  // downloadFailed; the transport's and file system's texts pass through.
  QCoro::Task<platform::Result<QString>> downloadDiskImage(QUrl from, QString destination);
  // The rendered script, written atomically with permissions 0755.
  platform::AppError writeInstallerScript(const QString& path) const;
  // zsh with the script and its seven arguments, output appended to the log.
  platform::AppError launchInstaller(const QString& scriptPath, qint64 currentProcessID,
                                     const QString& expectedVersion, const QString& diskImagePath,
                                     const QString& targetBundlePath);
  // The argument list of that launch (the script path first and last).
  QStringList installerArguments(const QString& scriptPath, qint64 currentProcessID, const QString& expectedVersion,
                                 const QString& diskImagePath, const QString& targetBundlePath) const;

 private:
  Dependencies m_deps;
  QNetworkAccessManager* m_network;
};

}  // namespace vc::macos::runtime
