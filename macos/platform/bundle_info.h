// What the app reads from its own bundle: versions, the shipped companion, the logo.
#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace vc::macos::platform {

class BundleInfo {
 public:
  virtual ~BundleInfo() = default;
  // The raw short version string; absent when the bundle has none.
  virtual std::optional<QString> shortVersion() const = 0;
  // The raw build number; absent when the bundle has none.
  virtual std::optional<QString> buildVersion() const = 0;
  // The companion program shipped with the app; absent when it is missing.
  virtual std::optional<QString> shippedCompanionPath() const = 0;
  // The status-bar logo; a null image when it is missing.
  virtual QImage logo() const = 0;
};

// Linux: versions from the build, resources in a folder beside the executable
// (the build places the companion there).
class LinuxBundleInfo final : public BundleInfo {
 public:
  // resourceDirectory defaults to the executable's folder.
  explicit LinuxBundleInfo(QString resourceDirectory = {});

  std::optional<QString> shortVersion() const override;
  std::optional<QString> buildVersion() const override;
  std::optional<QString> shippedCompanionPath() const override;
  QImage logo() const override;

 private:
  QString m_resources;
};

}  // namespace vc::macos::platform
