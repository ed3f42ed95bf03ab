/*
 * Checks how Error chains are built and searched, and that a Result holds either a value or an
 * error.
 */
#include "companion/internal/base/error.h"

#include <gtest/gtest.h>

namespace vc::base {
namespace {

struct ApiFailure {
  int status;
  std::string code;
};

TEST(Error, EmptyMeansNoError) {
  Error e;
  EXPECT_FALSE(e);
  EXPECT_TRUE(e.ok());
  EXPECT_EQ(e.Text(), "");
  EXPECT_FALSE(Error::Wrap("step", e)) << "wrapping no error gives no error";
}

TEST(Error, WrapChainsTextAndKeepsCausesReachable) {
  static const Error sentinel = Error::New("not initialised");
  Error coded = Error::Coded("api said no", ApiFailure{401, "auth_token_invalid"}, sentinel);
  // The chain runs from "load config" to "open sqlite database", then coded, then sentinel. The
  // sentinel's text is missing from the full text because Coded does not append its cause.
  Error top = Error::Wrap("load config", Error::Wrap("open sqlite database", coded));

  EXPECT_EQ(top.Text(), "load config: open sqlite database: api said no") << "a coded error has its own text";
  EXPECT_TRUE(top.Is(sentinel));
  EXPECT_TRUE(top.Is(coded));
  // New makes another node, and Is compares node addresses, so equal text does not match.
  EXPECT_FALSE(top.Is(Error::New("not initialised"))) << "identity, not text, decides";
  ASSERT_NE(top.As<ApiFailure>(), nullptr);
  EXPECT_EQ(top.As<ApiFailure>()->code, "auth_token_invalid");
  EXPECT_EQ(top.As<int>(), nullptr);
  // Two Cause() calls step past the two Wrap nodes and arrive at coded.
  EXPECT_EQ(top.Cause().Cause().Text(), coded.Text());
}

TEST(Error, WithCauseUsesCallerText) {
  Error cause = Error::New("boom");
  Error e = Error::WithCause("decode \"x\" failed (boom)", cause);
  EXPECT_EQ(e.Text(), "decode \"x\" failed (boom)");
  EXPECT_TRUE(e.Is(cause));
}

TEST(Result, HoldsValueOrError) {
  Result<int> good = 7;
  Result<int> bad = Error::New("nope");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  EXPECT_FALSE(good.error());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), "nope");
}

}  // namespace
}  // namespace vc::base
