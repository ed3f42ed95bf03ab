#include "companion/internal/pairinglink/links.h"

#include <gtest/gtest.h>

namespace vc::pairinglink {
namespace {

TEST(Build, GivesTheWebAndAppLinksOfTheNormalisedCode) {
  auto got = Build(" abc123 ");
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(got->code, "ABC-123");
  EXPECT_EQ(got->web_url, "https://velmarin.example/connect/pair?code=ABC-123&source=companion_pair_link");
  EXPECT_EQ(got->app_url, "velmarin://connect/pair?code=ABC-123&source=companion_pair_link");
  EXPECT_EQ(got->source, "companion_pair_link");
}

TEST(Build, ReturnsTheCodeErrorUnchanged) {
  auto got = Build("abc12");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "pairing code must be 6 letters or digits");
}

}  // namespace
}  // namespace vc::pairinglink
