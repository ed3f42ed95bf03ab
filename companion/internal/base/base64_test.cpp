/*
 * Pins the codecs' output and exact error texts with tables of cases, so a changed byte offset
 * fails as surely as a wrong byte.
 */
#include "companion/internal/base/base64.h"

#include <gtest/gtest.h>

namespace vc::base {
namespace {

// The last case, bytes FB FF, splits into indexes 62, 63 and 60, which covers the two characters
// where the alphabets differ.
TEST(Base64, Rfc4648Vectors) {
  struct Case {
    std::string raw, std, url;
  } cases[] = {
      {"", "", ""},           {"f", "Zg==", "Zg"},         {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"}, {"foob", "Zm9vYg==", "Zm9vYg"}, {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"}, {"\xfb\xff", "+/8=", "-_8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64StdEncode(c.raw), c.std);
    EXPECT_EQ(Base64UrlEncode(c.raw), c.url);
    EXPECT_EQ(*Base64StdDecode(c.std), c.raw);
    EXPECT_EQ(*Base64UrlDecode(c.url), c.raw);
  }
}

// The url flag picks the decoder, since the same text can pass one and fail the other: "Zm9vYg"
// lacks padding for the standard form, and "Zm9vYg==" has too much for the URL form.
TEST(Base64, DecodeRules) {
  struct Case {
    std::string in;
    bool url;
    std::string err;  // empty: success
  } cases[] = {
      {"Zm9v\r\nYg==", false, ""},
      {"Zm9vYg", false, "illegal base64 data at input byte 4"},
      {"Zm9vYg=", false, "illegal base64 data at input byte 7"},
      {"Zm9vYg==x", false, "illegal base64 data at input byte 8"},
      {"Zm9v!A==", false, "illegal base64 data at input byte 4"},
      {"Zm9vYg==", true, "illegal base64 data at input byte 6"},
      {"+/8", true, "illegal base64 data at input byte 0"},
      {"Zm9vY", true, "illegal base64 data at input byte 4"},
      {"Zm\n9v", true, ""},
      {"Zh", true, ""},  // non-zero trailing bits are accepted
  };
  for (const auto& c : cases) {
    auto r = c.url ? Base64UrlDecode(c.in) : Base64StdDecode(c.in);
    if (c.err.empty()) {
      EXPECT_TRUE(r.ok()) << c.in << ": " << r.error().Text();
    } else {
      // Must be fatal: the next line reads the error, which needs a failed result.
      ASSERT_FALSE(r.ok()) << c.in;
      EXPECT_EQ(r.error().Text(), c.err) << c.in;
    }
  }
}

TEST(Base32, StandardAlphabetWithoutPadding) {
  EXPECT_EQ(*Base32StdDecodeNoPad("MZXW6YTBOI"), "foobar");
  EXPECT_EQ(*Base32StdDecodeNoPad(""), "");
  EXPECT_EQ(Base32StdDecodeNoPad("mzxw6ytboi").error().Text(), "illegal base32 data at input byte 0");
  EXPECT_FALSE(Base32StdDecodeNoPad("MZXW6YTBOI======").ok());
  EXPECT_FALSE(Base32StdDecodeNoPad("MZX").ok());
  // 32 characters of five bits are 160 bits, exactly 20 bytes with no remainder.
  EXPECT_EQ(Base32StdDecodeNoPad(std::string(32, 'A'))->size(), 20u);
}

}  // namespace
}  // namespace vc::base
