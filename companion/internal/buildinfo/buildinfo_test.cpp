/*
 * Checks the version fallback chain and the placeholder test with padded, blank and mixed-case
 * texts.
 */
#include "companion/internal/buildinfo/buildinfo.h"

#include <gtest/gtest.h>

namespace vc::buildinfo {
namespace {

TEST(BuildInfo, EffectiveVersion) {
  // Holds while VC_BUILTIN_VERSION keeps its default; a build that overrides it must change this
  // and the blank-input case.
  EXPECT_EQ(BuiltinVersion(), "1.2.25");
  EXPECT_EQ(EffectiveVersion("  2.0.0 "), "2.0.0");
  EXPECT_EQ(EffectiveVersion(" \t "), "1.2.25");
  EXPECT_EQ(EffectiveVersionWith("", " 3.1 "), "3.1");
  EXPECT_EQ(EffectiveVersionWith("", "  "), "dev");
}

TEST(BuildInfo, PlaceholderVersions) {
  for (const char* v : {"", "  ", "dev", " LATEST ", "Dev"}) EXPECT_TRUE(IsPlaceholderVersion(v)) << v;
  for (const char* v : {"1.0.0", "develop", "latest-1"}) EXPECT_FALSE(IsPlaceholderVersion(v)) << v;
}

}  // namespace
}  // namespace vc::buildinfo
