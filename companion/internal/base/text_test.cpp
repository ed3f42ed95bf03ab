/*
 * Checks the text helpers with tables of input and expected output, each run by one loop, plus
 * single assertions for short cases. Byte escapes spell out malformed UTF-8 exactly. In the
 * address tables an empty err means success, and the parsed fields are compared only then;
 * otherwise the whole error text must match.
 */
#include "companion/internal/base/text.h"

#include <gtest/gtest.h>

namespace vc::base {
namespace {

TEST(Quote, MatchesGoStrconvQuote) {
  struct Case {
    // Where want is a raw string literal, its backslashes are expected output, while the escapes
    // in the input column stand for real bytes. The row that starts with a zero byte passes its
    // length, 3, because a string built from a bare literal would stop at that byte.
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {" macos", R"(" macos")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x1f\x7f", 3), R"("\x00\x1f\x7f")"},
      {"\xff", R"("\xff")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},          // é stays
      {"\xc2\xa0", R"("\u00a0")"},                  // no-break space is not printable
      {"\xe2\x80\x8b", R"("\u200b")"},              // zero width space
      {"\xef\xbb\xbf", R"("\ufeff")"},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // emoji printable
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},      // language tag
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},        // surrogate encoding is invalid UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

// Besides the white space that must go, the rows fix what must stay: U+200B and U+FEFF, an invalid
// byte, which ends the trim at either end, and a lone lead byte after a space.
TEST(TrimSpace, UnicodeWhiteSpace) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"  a b \t\n", "a b"},
      {"\v\f\r x", "x"},
      {"\xc2\x85\xc2\xa0x\xe3\x80\x80", "x"},             // U+0085, U+00A0, U+3000
      {"\xe2\x80\x80\xe2\x80\x8a x \xe2\x80\xa8\xe2\x80\xa9", "x"},  // U+2000, U+200A, U+2028/9
      {"\xe2\x80\xaf\xe2\x81\x9f\xe1\x9a\x80x", "x"},     // U+202F, U+205F, U+1680
      {"\xe2\x80\x8bx\xef\xbb\xbf", "\xe2\x80\x8bx\xef\xbb\xbf"},  // U+200B, U+FEFF kept
      {"\xff x \xff", "\xff x \xff"},
      {"   ", ""},
      {" \xc2", "\xc2"},
  };
  // The failure label goes through Quote, since white space and invalid bytes are hard to see raw.
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << Quote(c.in);
}

TEST(CaseMapping, UnicodeAware) {
  // Pure ASCII takes the short path. The spaces around the word must survive, as case mapping does
  // not trim.
  EXPECT_EQ(ToLower(" WARN "), " warn ");
  EXPECT_EQ(ToLower("\xc3\x89T\xc3\x89"), "\xc3\xa9t\xc3\xa9");  // ÉTÉ → été
  EXPECT_EQ(ToLower("\xce\x91"), "\xce\xb1");                    // Α → α
  // The invalid byte comes back as the three bytes of U+FFFD. The literal is split in two because
  // B is a hexadecimal digit and would otherwise be read as part of the escape.
  EXPECT_EQ(ToLower("a\xff" "B"), "a\xef\xbf\xbd" "b");
  EXPECT_EQ(ToUpper("abc\xc3\xa9"), "ABC\xc3\x89");
  EXPECT_TRUE(EqualFoldASCII("Content-Type", "content-type"));
  EXPECT_FALSE(EqualFoldASCII("a", "ab"));
  EXPECT_EQ(HexEncode(std::string("\x00\xab\xff", 3)), "00abff");
}

TEST(Utf8, DecodeAndValidate) {
  EXPECT_TRUE(IsValidUTF8("caf\xc3\xa9 \xf0\x9f\x98\x80"));
  // Decoded without the overlong rule, these two bytes would give 0x2F, a second spelling of the
  // slash.
  EXPECT_FALSE(IsValidUTF8("\xc0\xaf"));          // overlong
  EXPECT_FALSE(IsValidUTF8("\xed\xa0\x80"));      // surrogate
  // These bytes would give 0x110000, one above the highest code point.
  EXPECT_FALSE(IsValidUTF8("\xf4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(IsValidUTF8("\xe2\x82"));          // truncated
  // Width 0 tells the end of the text from an invalid byte, which has width 1.
  EXPECT_EQ(DecodeRune("").width, 0u);
}

TEST(SplitHostPort, GoResultsAndMessages) {
  struct Case {
    // Rows ::1:80 and [::1]:80:90 reach the same message by different branches, without and with
    // brackets. Empty hosts and ports are successes here.
    std::string in, host, port, err;
  } cases[] = {
      {"localhost:46901", "localhost", "46901", ""},
      {":46901", "", "46901", ""},
      {"host:", "host", "", ""},
      {"[::1]:80", "::1", "80", ""},
      {"[::1%lo0]:80", "::1%lo0", "80", ""},
      {"46901", "", "", "address 46901: missing port in address"},
      {"stun.example", "", "", "address stun.example: missing port in address"},
      {"", "", "", "missing port in address"},
      {"::1:80", "", "", "address ::1:80: too many colons in address"},
      {"[::1]", "", "", "address [::1]: missing port in address"},
      {"[::1]x:80", "", "", "address [::1]x:80: missing port in address"},
      {"[::1]:80:90", "", "", "address [::1]:80:90: too many colons in address"},
      {"[::1:80", "", "", "address [::1:80: missing ']' in address"},
      {"a[b:80", "", "", "address a[b:80: unexpected '[' in address"},
      {"a]b:80", "", "", "address a]b:80: unexpected ']' in address"},
      {"[a]:8]0", "", "", "address [a]:8]0: unexpected ']' in address"},
  };
  for (const auto& c : cases) {
    auto r = SplitHostPort(c.in);
    if (c.err.empty()) {
      // ASSERT rather than EXPECT, because the next lines read a value that a failed result does
      // not have.
      ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().Text();
      EXPECT_EQ(r->host, c.host);
      EXPECT_EQ(r->port, c.port);
    } else {
      ASSERT_FALSE(r.ok()) << c.in;
      EXPECT_EQ(r.error().Text(), c.err);
    }
  }
  EXPECT_EQ(JoinHostPort("::1", "80"), "[::1]:80");
  EXPECT_EQ(JoinHostPort("example.com", "443"), "example.com:443");
}

// A port the resolver would wrap or look up as a service is refused with a
// message that names it; 0 still asks the system for a free port.
TEST(SplitListenAddress, PortsFrom0To65535Only) {
  struct Case {
    // The longest port is 2^64 + 1, which would wrap to 1 in 64-bit arithmetic. It is refused at
    // its sixth digit, when the value reaches 184467.
    std::string in, port, err;
  } cases[] = {
      {"127.0.0.1:46901", "46901", ""},
      {"0.0.0.0:65535", "65535", ""},
      {"[::1]:1", "1", ""},
      {":0", "0", ""},
      {"127.0.0.1:99999", "", "address 127.0.0.1:99999: port 99999 is out of range (1 to 65535)"},
      {"127.0.0.1:65536", "", "address 127.0.0.1:65536: port 65536 is out of range (1 to 65535)"},
      {"127.0.0.1:18446744073709551617", "",
       "address 127.0.0.1:18446744073709551617: port 18446744073709551617 is out of range (1 to 65535)"},
      {"127.0.0.1:http", "", "address 127.0.0.1:http: port \"http\" is not a number (1 to 65535)"},
      {"127.0.0.1:-1", "", "address 127.0.0.1:-1: port \"-1\" is not a number (1 to 65535)"},
      {"127.0.0.1: 80", "", "address 127.0.0.1: 80: port \" 80\" is not a number (1 to 65535)"},
      {"127.0.0.1:", "", "address 127.0.0.1:: missing port number (1 to 65535)"},
      {"46901", "", "address 46901: missing port in address"},
  };
  for (const auto& c : cases) {
    auto r = SplitListenAddress(c.in);
    if (c.err.empty()) {
      ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().Text();
      EXPECT_EQ(r->port, c.port);
    } else {
      ASSERT_FALSE(r.ok()) << c.in;
      // Comparing the whole text also fixes the quoting: a port that is not a number appears in
      // quotes, one out of range appears bare.
      EXPECT_EQ(r.error().Text(), c.err);
    }
  }
}

// Another program's reply enters a message as its first line, bounded, and
// marked where something was left out; a multi-byte rune is never split.
TEST(ErrorExcerpt, FirstLineBoundedAndMarked) {
  const std::string ellipsis = "\u2026";
  struct Case {
    std::string in;
    // Limits count bytes, not characters. The euro row has 6 bytes: limit 4 falls inside the rune
    // and backs up to 2, while limit 5 falls just after it and keeps it.
    size_t max;
    std::string want;
  } cases[] = {
      {"  HTTP 500: boom \n", 300, "HTTP 500: boom"},
      {"", 300, ""},
      {"<html>\r\n<body>long page</body>", 300, "<html>" + ellipsis},
      {"abcdef", 4, "abcd" + ellipsis},
      {"abcd", 4, "abcd"},
      {"ab\u00e9cd", 3, "ab" + ellipsis},     // é is two bytes: kept whole or not at all
      {"ab\u20acd", 4, "ab" + ellipsis},      // € is three bytes
      {"ab\u20acd", 5, "ab\u20ac" + ellipsis},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorExcerpt(c.in, c.max), c.want) << c.in;
  // 300 KiB without a line break exercises the default limit, which the other rows override.
  const std::string huge(300 * 1024, 'x');
  EXPECT_EQ(ErrorExcerpt(huge), std::string(kErrorExcerptBytes, 'x') + ellipsis);
}

}  // namespace
}  // namespace vc::base
