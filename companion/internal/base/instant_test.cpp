#include "companion/internal/base/instant.h"

#include <gtest/gtest.h>

namespace vc::base {
namespace {

TEST(Instant, ZeroIsYearOneNotEpoch) {
  Instant zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(FormatRFC3339(zero), "0001-01-01T00:00:00Z");
  Instant epoch = Instant::FromUnixMilli(0);
  EXPECT_FALSE(epoch.IsZero());
  EXPECT_EQ(FormatRFC3339(epoch), "1970-01-01T00:00:00Z");
  EXPECT_EQ(zero.UnixMilli(), -62135596800000);
  EXPECT_TRUE(Instant::FromUnixMilli(zero.UnixMilli()).IsZero());
}

TEST(Instant, MillisecondsFloor) {
  EXPECT_EQ(Instant::FromUnix(-1, 999'999'999).UnixMilli(), -1);
  Instant t = Instant::FromUnixMilli(-1);
  EXPECT_EQ(t.unix_sec, -1);
  EXPECT_EQ(t.nsec, 999'000'000);
  EXPECT_EQ(Instant::FromUnix(5, 123'456'789).TruncateToMilli(), Instant::FromUnix(5, 123'000'000));
  EXPECT_EQ(Instant::FromUnix(10, 0).Add(std::chrono::milliseconds(-1500)), Instant::FromUnix(8, 500'000'000));
  EXPECT_EQ(Instant::FromUnix(10, 0).Sub(Instant::FromUnix(8, 500'000'000)), std::chrono::milliseconds(1500));
  // Stored milliseconds come from outside: the ends of the range must not overflow.
  Instant lowest = Instant::FromUnixMilli(INT64_MIN + 5);
  EXPECT_EQ(lowest.unix_sec, INT64_MIN / 1000 - 1);
  EXPECT_EQ(lowest.nsec, 197'000'000);
  EXPECT_EQ(Instant::FromUnixMilli(INT64_MAX).nsec, 807'000'000);
}

TEST(RFC3339, FormatDropsTrailingZeros) {
  struct Case {
    Instant t;
    std::string want;
  } cases[] = {
      {Instant::FromUnix(1714552212, 500'000'000), "2024-05-01T08:30:12.5Z"},
      {Instant::FromUnix(1714552212, 0), "2024-05-01T08:30:12Z"},
      {Instant::FromUnix(1714552212, 1), "2024-05-01T08:30:12.000000001Z"},
      {Instant::FromUnix(951782400, 120'000'000), "2000-02-29T00:00:00.12Z"},
      {Instant::FromUnix(-1, 0), "1969-12-31T23:59:59Z"},
      {Instant::FromUnix(253402300799, 0), "9999-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatRFC3339(c.t), c.want);
}

TEST(RFC3339, ParseOffsetsAndFractions) {
  struct Case {
    std::string in;
    Instant want;
  } cases[] = {
      {"2024-05-01T08:30:12.5Z", Instant::FromUnix(1714552212, 500'000'000)},
      {"2024-05-01T10:30:12+02:00", Instant::FromUnix(1714552212, 0)},
      {"2024-05-01T03:00:12.123456789-05:30", Instant::FromUnix(1714552212, 123'456'789)},
      {"0001-01-01T00:00:00Z", Instant::Zero()},
      {"1970-01-01T00:00:00Z", Instant::FromUnix(0, 0)},
  };
  for (const auto& c : cases) {
    auto r = ParseRFC3339(c.in);
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().Text();
    EXPECT_EQ(*r, c.want) << c.in;
  }
  for (std::string bad : {"", "2024-05-01", "2024-05-01 08:30:12Z", "2024-13-01T00:00:00Z", "2023-02-29T00:00:00Z",
                          "2024-05-01T08:30:12.Z", "2024-05-01T08:30:12.1234567890Z", "2024-05-01T08:30:12+0200",
                          "2024-05-01T24:00:00Z", "2024-05-01T08:30:12", "2024-05-01t08:30:12z"}) {
    EXPECT_FALSE(ParseRFC3339(bad).ok()) << bad;
  }
  EXPECT_EQ(ParseRFC3339("x").error().Text().rfind("parsing time \"x\"", 0), 0u);
}

}  // namespace
}  // namespace vc::base
