/*
 * Picks a version text by falling through from the given one to the built-in one to "dev", and
 * tells placeholders from real versions; each step works on a trimmed copy.
 */
#include "companion/internal/buildinfo/buildinfo.h"

#include "companion/internal/base/text.h"

#ifndef VC_BUILTIN_VERSION
#define VC_BUILTIN_VERSION "1.2.25"
#endif

namespace vc::buildinfo {

std::string_view BuiltinVersion() { return VC_BUILTIN_VERSION; }

std::string EffectiveVersionWith(std::string_view v, std::string_view builtin) {
  std::string t = base::TrimSpace(v);
  if (!t.empty()) return t;
  t = base::TrimSpace(builtin);
  if (!t.empty()) return t;
  return "dev";
}

std::string EffectiveVersion(std::string_view v) { return EffectiveVersionWith(v, BuiltinVersion()); }

bool IsPlaceholderVersion(std::string_view v) {
  std::string t = base::ToLower(base::TrimSpace(v));
  // Whole texts are compared, so " LATEST " counts as a placeholder but "latest-1" does not.
  return t.empty() || t == "dev" || t == "latest";
}

}  // namespace vc::buildinfo
