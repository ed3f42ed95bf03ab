/*
 * Answers version questions from build-time macros, and looks up the companion on disk and the
 * logo in the Qt resources when asked.
 */
#include "macos/platform/bundle_info.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace vc::macos::platform {

LinuxBundleInfo::LinuxBundleInfo(QString resourceDirectory) : m_resources(std::move(resourceDirectory)) {}

std::optional<QString> LinuxBundleInfo::shortVersion() const { return QStringLiteral(VC_APP_VERSION); }

// The macro is optional, so a build without it reports no number instead of an empty one.
std::optional<QString> LinuxBundleInfo::buildVersion() const {
#ifdef VC_APP_BUILD_NUMBER
  return QStringLiteral(VC_APP_BUILD_NUMBER);
#else
  return std::nullopt;
#endif
}

std::optional<QString> LinuxBundleInfo::shippedCompanionPath() const {
  const QString folder = m_resources.isEmpty() ? QCoreApplication::applicationDirPath() : m_resources;
  const QFileInfo file(folder + QStringLiteral("/" VC_APP_COMPANION_RESOURCE_NAME));
  // A folder of that name counts as missing too.
  if (!file.isFile()) return std::nullopt;
  return file.absoluteFilePath();
}

// QImage is null when the resource cannot be loaded.
QImage LinuxBundleInfo::logo() const { return QImage(QStringLiteral(":/velmarin/MenuBarLogoAlone.png")); }

}  // namespace vc::macos::platform
