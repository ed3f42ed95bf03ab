/*
 * Checks the double's life from start to reaping against a real child process, and that
 * command-line arguments get through to it.
 */
#include "companion/testing/hosted_service/hosted_double.h"

#include <signal.h>

#include <gtest/gtest.h>

namespace vc::testing {
namespace {

TEST(HostedDoubleTest, StartsOnLoopbackAnswersControlAndIsReapedOnDestruction) {
  // Kept outside the block so that the process can still be looked up after the HostedDouble is
  // destroyed.
  pid_t pid = -1;
  {
    auto dbl = HostedDouble::Start();
    ASSERT_TRUE(dbl.ok()) << dbl.error().Text();
    pid = (*dbl)->Pid();
    EXPECT_GT((*dbl)->Port(), 0);
    EXPECT_EQ((*dbl)->BaseUrl(), "http://127.0.0.1:" + std::to_string((*dbl)->Port()));

    auto cfg = (*dbl)->Get("/_fake/config");
    ASSERT_TRUE(cfg.ok()) << cfg.error().Text();
    EXPECT_EQ((*cfg)["issuer"], (*dbl)->BaseUrl());
    EXPECT_EQ((*cfg)["bundle_label"], "velmarin-connect/pairing-bundle/v1");

    EXPECT_FALSE((*dbl)->MintToken().empty());
    // An unknown pairing must surface as an error from Call, whose text carries the status.
    auto missing = (*dbl)->Get("/_fake/pairing/NOPE");
    EXPECT_FALSE(missing.ok());
    EXPECT_NE(missing.error().Text().find("status 404"), std::string::npos) << missing.error().Text();
  }
  // Reaped: the process id no longer names a child of ours.
  EXPECT_NE(::kill(pid, 0), 0);
}

TEST(HostedDoubleTest, ExtraArgumentsReachTheScript) {
  // The child's early exit over an unknown flag is the evidence that the argument arrived.
  auto dbl = HostedDouble::Start({.args = {"--no-such-flag"}});
  ASSERT_FALSE(dbl.ok());
  EXPECT_NE(dbl.error().Text().find("exited before its first line"), std::string::npos) << dbl.error().Text();
}

}  // namespace
}  // namespace vc::testing
