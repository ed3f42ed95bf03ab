#include "companion/internal/pairing/token_bundle.h"

#include <gtest/gtest.h>

#include <limits>

namespace vc::pairing {
namespace {

TEST(TokenExpiry, AddsTheLifetimeToTheIssueTime) {
  struct Case {
    int64_t issued_at, access_in, refresh_in;
    int64_t want_access_ms, want_refresh_ms;
  };
  const Case cases[] = {
      {1717000000123, 900, 2592000, 1717000900123, 1719592000123},
      {0, 60, 0, 60000, 0},                           // issued_at 0 counts from 1970
      {1717000000123, -30, 0, 1716999970123, 1717000000123},  // not checked
  };
  for (const auto& c : cases) {
    TokenBundlePayload p;
    p.issued_at = c.issued_at;
    p.access_token_expires_in = c.access_in;
    p.refresh_token_expires_in = c.refresh_in;
    EXPECT_EQ(AccessTokenExpiry(p).UnixMilli(), c.want_access_ms);
    EXPECT_EQ(RefreshTokenExpiry(p).UnixMilli(), c.want_refresh_ms);
  }
  TokenBundlePayload zero;
  EXPECT_FALSE(AccessTokenExpiry(zero).IsZero()) << "1970 is a real instant, not the unset one";
}

TEST(TokenExpiry, AbsurdLifetimesSaturateInsteadOfOverflowing) {
  TokenBundlePayload p;
  p.access_token_expires_in = std::numeric_limits<int64_t>::max();
  p.refresh_token_expires_in = std::numeric_limits<int64_t>::min();
  p.issued_at = 1717000000123;
  EXPECT_GT(AccessTokenExpiry(p).UnixMilli(), p.issued_at);
  EXPECT_LT(RefreshTokenExpiry(p).UnixMilli(), 0);
}

}  // namespace
}  // namespace vc::pairing
