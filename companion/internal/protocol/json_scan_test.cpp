/*
 * Checks the JSON scanner against tables of documents with exact expected results. Two tests drive
 * Validate, one with documents it must accept and one with the full text of each error; the others
 * run SkipValue, Unquote and AppendCompact on text that is already valid JSON, as those tools
 * require. Some inputs are long on purpose, so that a fault or an escape falls far from the start.
 */
#include "companion/internal/protocol/json_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace vc::protocol::json_scan {
namespace {

// An open list of objects, as long as a page of torrents.
std::string LongList() {
  std::string list = "[";
  // Every object ends in a comma and the list stays open, so a caller must append one more
  // element, and its fault is then met only after 200 good ones.
  for (int i = 0; i < 200; ++i) list += R"({"name":"Some.Linux.Distribution.iso","size":4700000000,"tags":["linux"]},)";
  return list;
}

TEST(JsonScan, ValidDocuments) {
  // The nesting entry opens exactly kMaxDepth arrays, the deepest that is still accepted;
  // ErrorTexts holds the other side of the limit with one bracket more.
  const std::string docs[] = {
      "0", "-0", "-12.5e+10", "1E3", "true", "false", "null", "\"\"", "[]", "{}", " [ ] ",
      R"({"a":[1,{"b":null}],"c":"\"\\\/\b\f\n\r\t\u00e9"})",
      "\"\xff\xfe invalid UTF-8 is accepted\"",
      std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']'),
      // Bytes above 0x7f in long runs are text, not control bytes.
      "[\"" + std::string(40, '\xe9') + "\", \"" + std::string(17, 'a') + "\\u00e9" + std::string(17, 'b') + "\"]",
  };
  for (const std::string& doc : docs) {
    // Cut to 40 bytes because the nesting document alone is 20000 brackets long.
    SCOPED_TRACE(doc.substr(0, 40));
    EXPECT_FALSE(Validate(doc)) << Validate(doc).Text();
  }
}

TEST(JsonScan, ErrorTexts) {
  struct Case {
    std::string doc;
    std::string want;
  };
  // The wording depends on where the scanner stands when it meets the bad byte. In "01" the 0 is
  // already a whole number, so the 1 is reported after the top-level value, and the same digits
  // inside an object are reported after a key:value pair. A literal cut short, such as "tru", is
  // an unexpected end, while "trux" names the byte that was expected.
  const Case cases[] = {
      {"", "unexpected end of JSON input"},
      {"[1,", "unexpected end of JSON input"},
      {"\"abc", "unexpected end of JSON input"},
      {"tru", "unexpected end of JSON input"},
      {"x", "invalid character 'x' looking for beginning of value"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"{,}", "invalid character ',' looking for beginning of object key string"},
      {R"({"a":1,})", "invalid character '}' looking for beginning of object key string"},
      {R"({"a" 1})", "invalid character '1' after object key"},
      {R"({"a":1 "b":2})", "invalid character '\"' after object key:value pair"},
      {"[1 2]", "invalid character '2' after array element"},
      {"01", "invalid character '1' after top-level value"},
      {"-x", "invalid character 'x' in numeric literal"},
      {"1.x", "invalid character 'x' after decimal point in numeric literal"},
      {"1ex", "invalid character 'x' in exponent of numeric literal"},
      {"trux", "invalid character 'x' in literal true (expecting 'e')"},
      {"nul", "unexpected end of JSON input"},
      {"\"a\tb\"", "invalid character '\\t' in string literal"},
      {R"("\x")", "invalid character 'x' in string escape code"},
      {R"("\u12g4")", "invalid character 'g' in \\u hexadecimal character escape"},
      {std::string(kMaxDepth + 1, '['), "invalid character '[' exceeded max depth"},
      // The same faults deep in long documents, past the first blocks of a string.
      {"[\"" + std::string(37, 'a') + "\tb\"]", "invalid character '\\t' in string literal"},
      {"[\"" + std::string(37, 'a') + "\\q\"]", "invalid character 'q' in string escape code"},
      {LongList() + R"({"a":01}])", "invalid character '1' after object key:value pair"},
      {LongList() + R"({"a":[1,]}])", "invalid character ']' looking for beginning of value"},
      {LongList() + R"({"a":1,"b"})", "invalid character '}' after object key"},
      {LongList() + R"({"a":tRue}])", "invalid character 'R' in literal true (expecting 'r')"},
      {LongList() + R"({"a":"b"} 2])", "invalid character '2' after array element"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc.substr(0, 40));
    EXPECT_EQ(Validate(c.doc).Text(), c.want);
  }
}

TEST(JsonScan, SkipAndUnquote) {
  const std::string doc = R"({"a":"x\"}y","b":[1,[2]],"c":-1.5e3,"d":true})";
  // The value spans indexes 5 to 11 and holds an escaped quote and a brace, neither of which may
  // end it, so the result is 12, the comma.
  std::size_t pos = 5;  // the value of "a"
  EXPECT_EQ(SkipValue(doc, pos), 12u);
  EXPECT_EQ(doc.substr(17, SkipValue(doc, 17) - 17), "[1,[2]]");
  EXPECT_EQ(doc.substr(29, SkipValue(doc, 29) - 29), "-1.5e3");
  EXPECT_EQ(SkipValue(doc, 0), doc.size());

  EXPECT_EQ(Unquote(R"("a\"b\\c\/d\n")"), "a\"b\\c/d\n");
  // The two surrogate escapes join into one code point: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  EXPECT_EQ(Unquote(R"("\u00e9\ud83d\ude00")"), "\u00e9\U0001F600");
  // Lone surrogates and invalid UTF-8 become U+FFFD.
  EXPECT_EQ(Unquote(R"("\ud83dx")"), "\uFFFDx");
  EXPECT_EQ(Unquote(R"("\ude00")"), "\uFFFD");
  // The second escape is no low surrogate, so it must not be swallowed with the first: it still
  // yields its own A.
  EXPECT_EQ(Unquote(R"("\ud83d\u0041")"), "\uFFFDA");
  // The literal is split because a hex escape takes every hex digit that follows, and the b would
  // become part of it.
  EXPECT_EQ(Unquote("\"a\xff" "b\""), "a\uFFFDb");
}

TEST(JsonScan, Compact) {
  struct Case {
    std::string doc;
    std::string want;
  };
  const Case cases[] = {
      {" { \"a\" : [ 1.50 , -0 , 2E+3 ] ,\n\t\"b\" : null } ", R"({"a":[1.50,-0,2E+3],"b":null})"},
      {R"("keep \" \\ \u003C spaces <&>")", R"("keep \" \\ \u003C spaces \u003c\u0026\u003e")"},
      {"\"line\xE2\x80\xA8para\xE2\x80\xA9" "euro\xE2\x82\xAC bad\xE2\"",
       "\"line\\u2028para\\u2029" "euro\xE2\x82\xAC bad\xE2\""},
      {"\"" + std::string(40, 'x') + "<" + std::string(9, 'y') + "\"",
       "\"" + std::string(40, 'x') + "\\u003c" + std::string(9, 'y') + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    // Stops the test on failure, since AppendCompact may only be given text that Validate
    // accepted.
    ASSERT_FALSE(Validate(c.doc));
    // Text already in the output must survive, which shows that the call appends.
    std::string out = "prefix:";
    AppendCompact(out, c.doc);
    EXPECT_EQ(out, "prefix:" + c.want);
  }
}

}  // namespace
}  // namespace vc::protocol::json_scan
