// The release feed's verdict on the installed version, as the state object keeps it.
#pragma once

#include "macos/runtime/release_manifest.h"

namespace vc::macos::app {

using ResolvedReleaseStatus = runtime::ResolvedReleaseStatus;

}  // namespace vc::macos::app
