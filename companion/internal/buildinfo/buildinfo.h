// The companion's built-in version and the rules on version texts.
#pragma once

#include <string>
#include <string_view>

namespace vc::buildinfo {

// Set when the companion is built (VC_BUILTIN_VERSION overrides it).
std::string_view BuiltinVersion();

// trim(v) when not empty; else trim(BuiltinVersion()) when not empty; else "dev".
std::string EffectiveVersion(std::string_view v);
// For tests: the same rule with a given built-in version.
std::string EffectiveVersionWith(std::string_view v, std::string_view builtin);

// True when lower(trim(v)) is "", "dev" or "latest".
bool IsPlaceholderVersion(std::string_view v);

}  // namespace vc::buildinfo
