// Opening addresses and revealing files in the desktop's file manager.
#pragma once

#include <QString>
#include <QUrl>

namespace vc::macos::platform {

class Workspace {
 public:
  virtual ~Workspace() = default;
  // Opens the address in its default program; false when nothing could open it.
  virtual bool openUrl(const QUrl& url) = 0;
  // Shows the file selected in the file manager.
  virtual void revealFile(const QString& path) = 0;
};

// Linux (built in platform/gui): QDesktopServices; revealing asks the freedesktop file-manager
// service and falls back to opening the file's folder.
class DesktopWorkspace final : public Workspace {
 public:
  bool openUrl(const QUrl& url) override;
  void revealFile(const QString& path) override;
};

}  // namespace vc::macos::platform
