/*
 * Checks URL parsing, serialising, reference resolution and escaping against tables of inputs with
 * exact expected results. The loops stream the input into the failure message to tell rows apart,
 * and an ASSERT guards each parse whose value is read there. Error texts are compared word for
 * word, so rewording a message breaks these tests.
 */
#include "companion/internal/base/url.h"

#include <gtest/gtest.h>

namespace vc::base {
namespace {

TEST(ParseURL, RoundTripsAndParts) {
  struct Case {
    std::string in, string, scheme, host, path, query, fragment;
  } cases[] = {
      {"https://api.example", "https://api.example", "https", "api.example", "", "", ""},
      {"HTTP://u:p@h:8080/a%20b?x=1#frag", "http://u:p@h:8080/a%20b?x=1#frag", "http", "h:8080", "/a b", "x=1",
       "frag"},
      {"http://[::1]:80/", "http://[::1]:80/", "http", "[::1]:80", "/", "", ""},
      {"example.com", "example.com", "", "", "example.com", "", ""},
      {"mailto:x@y", "mailto:x@y", "mailto", "", "", "", ""},
      {"/v1/x?y", "/v1/x?y", "", "", "/v1/x", "y", ""},
      {"http://h/p?", "http://h/p?", "http", "h", "/p", "", ""},
      {"file:///etc/x", "file:///etc/x", "file", "", "/etc/x", "", ""},
      {"http://h/a%2Fb", "http://h/a%2Fb", "http", "h", "/a/b", "", ""},
  };
  for (const auto& c : cases) {
    auto r = ParseURL(c.in);
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().Text();
    EXPECT_EQ(r->String(), c.string) << c.in;
    EXPECT_EQ(r->scheme, c.scheme) << c.in;
    EXPECT_EQ(r->host, c.host) << c.in;
    EXPECT_EQ(r->path, c.path) << c.in;
    EXPECT_EQ(r->raw_query, c.query) << c.in;
    EXPECT_EQ(r->fragment, c.fragment) << c.in;
  }
  // The escaped %40 must not be taken for the "@" that ends the userinfo, nor the colons inside
  // the brackets for the one before the port.
  auto u = ParseURL("http://user:pa%40ss@[fe80::1]:8080/x");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->Hostname(), "fe80::1");
  EXPECT_EQ(u->Port(), "8080");
  EXPECT_EQ(u->password, "pa@ss");
  EXPECT_EQ(u->RequestURI(), "/x");
}

TEST(ParseURL, Errors) {
  // The input quoted in a message is itself escaped, so the raw string expects a backslash and an
  // n for the line break. A scheme cannot begin with a digit, which is why "1http:x/y" is judged
  // as a path.
  struct Case {
    std::string in, err;
  } cases[] = {
      {"http://[::1", R"(parse "http://[::1": missing ']' in host)"},
      {"http://h:port/", R"(parse "http://h:port/": invalid port ":port" after host)"},
      {"a b\n", R"(parse "a b\n": net/url: invalid control character in URL)"},
      {"http://h/%zz", R"(parse "http://h/%zz": invalid URL escape "%zz")"},
      {"1http:x/y", R"(parse "1http:x/y": first path segment in URL cannot contain colon)"},
      {":foo", R"(parse ":foo": missing protocol scheme)"},
  };
  for (const auto& c : cases) {
    auto r = ParseURL(c.in);
    ASSERT_FALSE(r.ok()) << c.in;
    EXPECT_EQ(r.error().Text(), c.err);
  }
}

TEST(ParseRequestURI, StrictRules) {
  struct Case {
    std::string in, err;
  } cases[] = {
      {"https://api.example", ""},
      {"/path#frag", ""},
      {"mailto:x", ""},
      {"localhost:8080", ""},
      {"", R"(parse "": empty url)"},
      {"example.com", R"(parse "example.com": invalid URI for request)"},
      {"127.0.0.1:8080", R"(parse "127.0.0.1:8080": invalid URI for request)"},
      {"//host/x", ""},
  };
  for (const auto& c : cases) {
    auto r = ParseRequestURI(c.in);
    if (c.err.empty()) {
      EXPECT_TRUE(r.ok()) << c.in << ": " << r.error().Text();
    } else {
      ASSERT_FALSE(r.ok()) << c.in;
      EXPECT_EQ(r.error().Text(), c.err);
    }
  }
  auto r = ParseRequestURI("/p#f");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->path, "/p#f");  // the fragment is not split off
  EXPECT_EQ(r->String(), "/p%23f");
}

TEST(ResolveReference, Rfc3986Examples) {
  auto base = ParseURL("http://a/b/c/d;p?q");
  ASSERT_TRUE(base.ok());
  // From the directory /b/c/, "../../../g" climbs one level too many and the surplus is dropped,
  // giving /g. "?y" keeps the last segment d;p and replaces only the query.
  struct Case {
    std::string ref, want;
  } cases[] = {
      {"g", "http://a/b/c/g"},       {"./g", "http://a/b/c/g"},       {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},          {"//g", "http://g"},             {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},   {"#s", "http://a/b/c/d;p?q#s"},  {"", "http://a/b/c/d;p?q"},
      {"..", "http://a/b/"},         {"../g", "http://a/b/g"},        {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},        {"g/../h", "http://a/b/c/h"},    {"https://x/y", "https://x/y"},
  };
  for (const auto& c : cases) {
    auto r = base->Parse(c.ref);
    ASSERT_TRUE(r.ok()) << c.ref;
    EXPECT_EQ(r->String(), c.want) << c.ref;
  }
  // An endpoint path replaces a base path and drops the base query.
  auto api = ParseURL("https://u@api.example:8443/prefix?x=1#f");
  ASSERT_TRUE(api.ok());
  EXPECT_EQ(api->Parse("/v1/pairing/begin")->String(), "https://u@api.example:8443/v1/pairing/begin");
}

TEST(Escaping, QueryAndPath) {
  // Escaping works on bytes: é is two bytes in UTF-8 and becomes %C3%A9.
  EXPECT_EQ(QueryEscape("a b&c=d/é~-_."), "a+b%26c%3Dd%2F%C3%A9~-_.");
  EXPECT_EQ(PathEscape("a b/c;d,e?f%g#h$&+:=@"), "a%20b%2Fc%3Bd%2Ce%3Ff%25g%23h$&+:=@");
  EXPECT_EQ(PathEscape("\xc3\xa9"), "%C3%A9");
  EXPECT_EQ(*QueryUnescape("a+b%26"), "a b&");
  EXPECT_EQ(QueryUnescape("%4").error().Text(), R"(invalid URL escape "%4")");
  EXPECT_EQ(EncodeQuery({{"source", {"companion_pair_link"}}, {"code", {"ABC-123"}}, {"b", {"1", "2"}}}),
            "b=1&b=2&code=ABC-123&source=companion_pair_link");
  auto q = ParseQuery("a=1&a=2&b=%20x&&c");
  ASSERT_TRUE(q.ok());
  EXPECT_EQ((*q)["a"], (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ((*q)["b"][0], " x");
  EXPECT_EQ((*q)["c"][0], "");
  // A semicolon does not separate pairs; it makes the query an error.
  EXPECT_FALSE(ParseQuery("a=1;b=2").ok());
}

}  // namespace
}  // namespace vc::base
