// The name a new companion introduces itself with: the Mac's computer name on
// macOS, else the system's host name.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "companion/internal/base/error.h"

namespace vc::cmd {

using HostNameLookup = std::function<base::Result<std::string>()>;
using ComputerNameLookup = std::function<std::string()>;

// On "macos" (exact) the trimmed computer name when not blank; otherwise the
// trimmed host name ("resolve hostname: %w" when that lookup fails).
base::Result<std::string> DefaultCompanionHostNameWith(std::string_view platform, const HostNameLookup& host_name,
                                                      const ComputerNameLookup& computer_name);
base::Result<std::string> DefaultCompanionHostName(std::string_view platform);

// The system's host name.
base::Result<std::string> SystemHostName();
// "scutil --get ComputerName" when scutil is on the search path; "" on any failure.
std::string MacOSComputerName();

}  // namespace vc::cmd
