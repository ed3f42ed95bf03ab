// The update installer script: one zsh template rendered with a table of tool
// paths. Production renders the macOS system tools; tests render stubs.
#pragma once

#include "macos/platform/tool_paths.h"

#include <QString>

namespace vc::macos::runtime {

QString renderInstallerScript(const platform::ToolPaths& tools);

}  // namespace vc::macos::runtime
