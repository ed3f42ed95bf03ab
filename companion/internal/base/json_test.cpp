/*
 * Compares the JSON layer's output and error messages with literal expected texts, so a change in
 * wording, key order, escaping or number format shows up as a failure. The writing tests build
 * values in memory, while the parsing tests feed in text and write the result back through
 * WriteJson for comparison. The JsonReader tests parse a document first, so a parser failure can
 * surface there too. Tests share no state and can run in any order.
 */
#include "companion/internal/base/json.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vc::base {
namespace {

TEST(Marshal, GoEscapingAndOrder) {
  OrderedJson rec;
  rec["z"] = "a<b>&c";
  rec["a"] = "line\u2028sep\u2029";
  rec["ctl"] = std::string("\x01\b\f\n\r\t\x7f", 7);
  rec["bad"] = std::string("x\xffy");
  EXPECT_EQ(*Marshal(rec),
            R"({"z":"a\u003cb\u003e\u0026c","a":"line\u2028sep\u2029","ctl":"\u0001\b\f\n\r\t)"
            "\x7f"
            R"(","bad":"x\ufffdy"})");
  Json map;
  map["b"] = 1;
  map["a"] = true;
  map["B"] = nullptr;
  // Keys sort by byte value, so "B" (0x42) comes before "a" (0x61).
  EXPECT_EQ(*Marshal(map), R"({"B":null,"a":true,"b":1})");
  EXPECT_EQ(*Marshal(OrderedJson::array()), "[]");
  EXPECT_EQ(*Marshal(OrderedJson::object()), "{}");
}

// The rows sit on both sides of the switch to exponent form: 1e20 is written out in full but 1e21
// is not, and 0.000001 stays decimal while 1e-7 does not. 18446744073709551615 is the largest
// uint64, which would not fit a signed 64-bit path.
TEST(Marshal, NumbersLikeGo) {
  struct Case {
    OrderedJson v;
    std::string want;
  } cases[] = {
      {1.0, "1"},        {0.1, "0.1"},          {-2.5, "-2.5"},   {1e21, "1e+21"},        {1e20, "100000000000000000000"},
      {1e-7, "1e-7"},    {0.000001, "0.000001"}, {123456789012, "123456789012"}, {-7, "-7"},
      {18446744073709551615ULL, "18446744073709551615"}, {0.0, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(*Marshal(c.v), c.want);
  EXPECT_EQ(Marshal(OrderedJson(std::nan(""))).error().Text(), "json: unsupported value: NaN");
  EXPECT_EQ(Marshal(OrderedJson(-INFINITY)).error().Text(), "json: unsupported value: -Inf");
  EXPECT_EQ(WriteJson(OrderedJson(INFINITY)), "null");
}

TEST(Marshal, IndentLikeGo) {
  OrderedJson v;
  v["a"] = 1;
  v["b"] = OrderedJson::array({1, 2});
  v["c"] = OrderedJson::object();
  v["d"] = OrderedJson::array();
  // Array elements sit two levels deep and so get four spaces, while empty containers stay on one
  // line as {} and [].
  EXPECT_EQ(*MarshalIndent(v, "", "  "), "{\n  \"a\": 1,\n  \"b\": [\n    1,\n    2\n  ],\n  \"c\": {},\n  \"d\": []\n}");
}

// The message depends on what the parser was expecting at the first byte it cannot accept. In "01"
// the leading zero is already a complete number, so '1' is reported as text after the value. "tru"
// matches as far as it goes and reports the end of input, whereas "trux" names the literal and the
// letter expected.
TEST(ParseJson, GoErrors) {
  struct Case {
    std::string in, err;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {"{\"a\":", "unexpected end of JSON input"},
      {"x", "invalid character 'x' looking for beginning of value"},
      {"{} x", "invalid character 'x' after top-level value"},
      {"{\"a\" 1}", "invalid character '1' after object key"},
      {"{\"a\":1 \"b\"}", "invalid character '\"' after object key:value pair"},
      {"[1 2]", "invalid character '2' after array element"},
      {"{1:2}", "invalid character '1' looking for beginning of object key string"},
      {"{\"a\":1,}", "invalid character '}' looking for beginning of object key string"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"\"a\nb\"", "invalid character '\\n' in string literal"},
      {"\"\\x\"", "invalid character 'x' in string escape code"},
      {"\"\\u12g4\"", "invalid character 'g' in \\u hexadecimal character escape"},
      {"-a", "invalid character 'a' in numeric literal"},
      {"1.e5", "invalid character 'e' after decimal point in numeric literal"},
      {"1e+x", "invalid character 'x' in exponent of numeric literal"},
      {"01", "invalid character '1' after top-level value"},
      {"tru", "unexpected end of JSON input"},
      {"trux", "invalid character 'x' in literal true (expecting 'e')"},
      {"nul1", "invalid character '1' in literal null (expecting 'l')"},
      {"'a'", "invalid character '\\'' looking for beginning of value"},
  };
  for (const auto& c : cases) {
    auto r = ParseJson(c.in);
    // The assertion leaves the test if a bad input is accepted, before error() is read from a
    // successful result.
    ASSERT_FALSE(r.ok()) << c.in;
    EXPECT_EQ(r.error().Text(), c.err) << c.in;
  }
}

TEST(ParseJson, ValuesKeysAndStrings) {
  auto r = ParseJson(R"( {"b":1,"a":[true,null,1.5,-3,"\u00e9\ud83d\ude00\ud800"],"b":2} )");
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(WriteJson(*r), "{\"a\":[true,null,1.5,-3,\"\xc3\xa9\xf0\x9f\x98\x80\xef\xbf\xbd\"],\"b\":2}");
  // The integer or float kind must survive parsing, because JsonReader refuses a float for an int
  // field even when its value is whole.
  EXPECT_TRUE((*r)["a"][2].is_number_float());
  EXPECT_TRUE((*r)["a"][3].is_number_integer());
  // Invalid UTF-8 inside strings reads as U+FFFD.
  EXPECT_EQ(ParseJson("\"a\xffz\"")->get<std::string>(), "a\xef\xbf\xbdz");
  // Deep nesting is refused, not a crash: a hundred levels, no more.
  EXPECT_EQ(ParseJson(std::string(20000, '[')).error().Text(), "exceeded max depth");
  // The brackets balance here, so depth is the only reason to refuse.
  EXPECT_EQ(ParseJson(std::string(101, '[') + std::string(101, ']')).error().Text(), "exceeded max depth");
  EXPECT_TRUE(ParseJson(std::string(100, '[') + std::string(100, ']')).ok());
  // This input is also unclosed, yet the depth error wins because the limit is hit before the end
  // of input.
  EXPECT_EQ(ParseFirstJson(std::string(101, '[')).error().Text(), "exceeded max depth");
}

TEST(ParseFirstJson, IgnoresWhatFollows) {
  EXPECT_EQ(WriteJson(*ParseFirstJson("{\"a\":1} trailing")), "{\"a\":1}");
  EXPECT_EQ(ParseFirstJson("  ").error().Text(), "EOF");
  EXPECT_EQ(ParseFirstJson("{\"a\":").error().Text(), "unexpected EOF");
  EXPECT_EQ(ParseFirstJson("x").error().Text(), "invalid character 'x' looking for beginning of value");
}

TEST(CompactJson, KeepsNumberLiteralsAndEscapesHtml) {
  // Parsing and rewriting would turn 1.0 into 1 and 1e3 into 1000; here the literals stay as
  // typed, as do the spaces inside the string.
  EXPECT_EQ(*CompactJson(" { \"a\" : [ 1.0 , 1e3, -0.50 ] , \"s\" : \" x <&> \\\" y \" } "),
            R"({"a":[1.0,1e3,-0.50],"s":" x \u003c\u0026\u003e \" y "})");
  EXPECT_EQ(*CompactJson("\"\xe2\x80\xa8\""), R"("\u2028")");
  EXPECT_EQ(*CompactJson("\"<\"", false), "\"<\"");
  EXPECT_FALSE(CompactJson("{").ok());
  EXPECT_FALSE(CompactJson("1 2").ok());
}

TEST(JsonReader, GoDecodingRules) {
  auto doc = ParseJson(R"({"Name":"x","count":3,"ok":true,"ratio":2,"when":"2024-05-01T08:30:12.5Z",
                           "list":["a",null],"nothing":null,"extra":{"k":1},"caps":{"z":1,"a":[1]}})");
  ASSERT_TRUE(doc.ok());
  // The "keep" values tell a field that was left alone from one that was cleared.
  std::string name = "keep", nothing = "keep";
  int64_t count = 0;
  bool ok = false;
  double ratio = 0;
  Instant when;
  std::vector<std::string> list;
  Json caps;
  std::optional<std::string> absent, present;
  JsonReader r(*doc, "Rec");
  // Get returns the reader and the first error sticks, so one ok() check after both chains covers
  // every field.
  r.Get("name", name).Get("count", count).Get("ok", ok).Get("ratio", ratio).Get("when", when);
  r.Get("list", list).Get("nothing", nothing).GetObject("caps", caps).Get("absent", absent).Get("Name", present);
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(name, "x");  // case-insensitive match
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(ok);
  EXPECT_EQ(ratio, 2);
  // 08:30:12 UTC on that day is 1714552212 seconds since 1970, and the .5 becomes 500,000,000
  // nanoseconds.
  EXPECT_EQ(when, Instant::FromUnix(1714552212, 500'000'000));
  // A null inside the list still takes a slot, as an empty string.
  EXPECT_EQ(list, (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(nothing, "keep");  // null leaves the field alone
  EXPECT_EQ(WriteJson(caps), R"({"a":[1],"z":1})");
  EXPECT_FALSE(absent.has_value());
  EXPECT_EQ(present, "x");
}

TEST(JsonReader, LastMatchingKeyWins) {
  auto doc = ParseJson(R"({"id":"first","ID":"second","id":"third"})");
  std::string id;
  JsonReader(*doc).Get("id", id);
  EXPECT_EQ(id, "third");
  // An exact spelling gets no preference over a later key that differs only in case.
  doc = ParseJson(R"({"id":"exact","ID":"later"})");
  JsonReader(*doc).Get("id", id);
  EXPECT_EQ(id, "later");
  // A later null leaves a scalar as the earlier member set it, but empties a list.
  doc = ParseJson(R"({"id":"x","ID":null,"list":["a"],"LIST":null})");
  std::string kept;
  // Starting with "old" shows that the list is really emptied, keeping neither its earlier content
  // nor "a".
  std::vector<std::string> list = {"old"};
  JsonReader(*doc).Get("id", kept).Get("list", list);
  EXPECT_EQ(kept, "x");
  EXPECT_TRUE(list.empty());
}

TEST(JsonReader, WrongTypesFail) {
  struct Case {
    std::string doc, err;
  } cases[] = {
      {R"({"v":"1"})", "json: cannot unmarshal string into Go struct field Frame.v of type int"},
      {R"({"v":1.5})", "json: cannot unmarshal number 1.5 into Go struct field Frame.v of type int"},
      {R"({"v":1.0})", "json: cannot unmarshal number 1 into Go struct field Frame.v of type int"},
      {R"({"v":1e3})", "json: cannot unmarshal number 1000 into Go struct field Frame.v of type int"},
      {R"({"t":5})", "json: cannot unmarshal number into Go struct field Frame.t of type string"},
      {R"({"b":"true"})", "json: cannot unmarshal string into Go struct field Frame.b of type bool"},
      {R"({"v":3000000000})", "json: cannot unmarshal number 3000000000 into Go struct field Frame.v of type int"},
  };
  // Each document holds just one of the three keys, so the other two reads change nothing and the
  // recorded error belongs to that key. 1.0 and 1e3 are refused as floats and reported by value,
  // as 1 and 1000; 3000000000 is a whole number but exceeds the int maximum of 2147483647.
  for (const auto& c : cases) {
    auto doc = ParseJson(c.doc);
    int v = 0;
    std::string t;
    bool b = false;
    JsonReader r(*doc, "Frame");
    r.Get("v", v).Get("t", t).Get("b", b);
    EXPECT_EQ(r.error().Text(), c.err) << c.doc;
  }
  // The parsed value is a temporary that ends with this statement, so only the error recorded
  // during construction is read afterwards.
  JsonReader top(*ParseJson("[1]"), "Frame");
  EXPECT_EQ(top.error().Text(), "json: cannot unmarshal array into Go value of type Frame");
  JsonReader nul(*ParseJson("null"), "Frame");
  EXPECT_TRUE(nul.ok());
  auto nested = ParseJson(R"({"inner":{"n":"x"}})");
  JsonReader outer(*nested, "Outer");
  int64_t n = 0;
  // Without a record name of its own, the nested reader reports the path through its parent,
  // giving Outer.inner.n. The failure is read from inner, where the Get ran.
  JsonReader inner = outer.Object("inner");
  inner.Get("n", n);
  EXPECT_EQ(inner.error().Text(), "json: cannot unmarshal string into Go struct field Outer.inner.n of type int64");
}

}  // namespace
}  // namespace vc::base
