// The release feed's verdict on the installed version, as the state object
// keeps it. Until the release-feed service lands this mirrors its record field
// for field; then this header becomes an alias of it.
#pragma once

#include <QString>

namespace vc::macos::app {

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
};

}  // namespace vc::macos::app
