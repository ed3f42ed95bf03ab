// Where the app keeps its files and where the companion keeps its data.
#pragma once

#include <QString>

namespace vc::macos::platform {

class AppFolders {
 public:
  virtual ~AppFolders() = default;
  // The companion's data folder, passed to it as -data-dir.
  virtual QString companionDataDirectory() const = 0;
  // The app's own folder ("Velmarin Connect"), parent of Runtime, Logs and Updates.
  virtual QString appDirectory() const = 0;
  // The running app's bundle (macOS) or the folder of its executable (Linux).
  virtual QString bundlePath() const = 0;
};

// Linux: the companion's own default data folder, so the terminal command and
// the app share one database; the app folder under the XDG data folder.
class LinuxAppFolders final : public AppFolders {
 public:
  QString companionDataDirectory() const override;
  QString appDirectory() const override;
  QString bundlePath() const override;

  // $XDG_CONFIG_HOME when absolute, else $HOME/.config.
  static QString configHome();
  // $XDG_DATA_HOME when absolute, else $HOME/.local/share.
  static QString dataHome();
};

}  // namespace vc::macos::platform
