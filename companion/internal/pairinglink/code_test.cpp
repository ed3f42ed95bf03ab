#include "companion/internal/pairinglink/code.h"

#include <gtest/gtest.h>

namespace vc::pairinglink {
namespace {

TEST(NormalizeCode, KeepsLettersAndDigitsInTheUsualForm) {
  const char* const inputs[] = {
      "ABC-123", "abc123", " abc 123 ", "a-b-c-1-2-3", "\t\u00a0aBc_1.2/3\n", "abc 1\u20142 3",
  };
  for (const char* in : inputs) {
    auto got = NormalizeCode(in);
    ASSERT_TRUE(got.ok()) << in << ": " << got.error().Text();
    EXPECT_EQ(*got, "ABC-123") << in;
  }
}

TEST(NormalizeCode, RefusesAnyOtherCount) {
  const char* const inputs[] = {
      "",
      "abc12",     // five
      "abcd1234",  // eight
      "ABC-1234",
      "\u00e9bc123",  // é is dropped, five remain
      "\u0131bc123",  // dotless i is not an ASCII letter
      "\u017fbc123",  // long s likewise
      "---- ----",
  };
  for (const char* in : inputs) {
    auto got = NormalizeCode(in);
    ASSERT_FALSE(got.ok()) << in;
    EXPECT_EQ(got.error().Text(), "pairing code must be 6 letters or digits") << in;
  }
}

}  // namespace
}  // namespace vc::pairinglink
