// A URL parser and builder with the rules the companion's addresses and
// messages follow: lenient parsing, strict request-address parsing, serialisation,
// RFC 3986 reference resolution, and query/path escaping.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "companion/internal/base/error.h"

namespace vc::base {

// Query parameters; keys are kept sorted, so encoding writes them in order.
using QueryValues = std::map<std::string, std::vector<std::string>>;

struct Url {
  std::string scheme;    // lower-cased
  std::string opaque;    // for "mailto:x" style addresses
  bool has_user = false; // userinfo present ("@" seen)
  std::string username;  // decoded
  std::string password;  // decoded
  bool has_password = false;
  std::string host;      // host or host:port, IPv6 in brackets
  bool omit_host = false;  // "scheme:/path" was written without "//"
  std::string path;      // decoded
  std::string raw_path;  // encoded form when it differs from the default encoding
  bool force_query = false;  // "?" present with an empty query
  std::string raw_query;     // without '?'
  std::string fragment;      // decoded, without '#'
  std::string raw_fragment;

  // scheme://[userinfo@]host[:port]path[?query][#fragment]
  std::string String() const;
  // Host without port and without IPv6 brackets.
  std::string Hostname() const;
  // Port digits, or "".
  std::string Port() const;
  // The path as sent on the wire (escaped).
  std::string EscapedPath() const;
  // Escaped path plus "?query" (the request target of an HTTP request).
  std::string RequestURI() const;
  bool IsAbs() const { return !scheme.empty(); }
  // Parsed raw_query (lenient: bad pairs are skipped).
  QueryValues Query() const;
  // RFC 3986 section 5.2 resolution of ref against this base.
  Url ResolveReference(const Url& ref) const;
  // Parses ref leniently and resolves it against this base.
  Result<Url> Parse(std::string_view ref) const;
};

// Lenient parsing; errors read `parse "<input>": <reason>`, e.g.
// `parse "http://[::1": missing ']' in host`.
Result<Url> ParseURL(std::string_view raw);

// A request address: an absolute URL or a path starting with "/". The
// fragment is not split off. Errors: `parse "": empty url`,
// `parse "example.com": invalid URI for request`.
Result<Url> ParseRequestURI(std::string_view raw);

// Query escaping: keeps A-Za-z0-9-_.~, space as '+', else %HH upper-case.
std::string QueryEscape(std::string_view s);
Result<std::string> QueryUnescape(std::string_view s);
// Path escaping of one segment: also keeps $ & + : = @; space is %20.
std::string PathEscape(std::string_view s);
Result<std::string> PathUnescape(std::string_view s);

// "k=v&k2=v2" with sorted keys, QueryEscape on both.
std::string EncodeQuery(const QueryValues& values);
// Parses a query; the first bad pair gives the error, the rest still parse.
Result<QueryValues> ParseQuery(std::string_view query);

}  // namespace vc::base
