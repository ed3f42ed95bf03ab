/*
 * Splits a compact token into its three parts, decodes them into a ParsedToken and, as a separate
 * step, compares the claims with the clock and the expected issuer and audience. ParseToken works
 * from left to right and stops at the first fault, handing the payload to DecodeClaims, which
 * turns the JSON into typed fields. Neither step checks the signature: the caller must do that
 * against signing_input before relying on the claims.
 */
#include "companion/internal/auth/jwt.h"

#include <cmath>
#include <limits>

#include "companion/internal/base/base64.h"
#include "companion/internal/base/json.h"

namespace vc::auth {

using base::Error;
using base::OrderedJson;

namespace {

Error Malformed(std::string why) { return Error::New("token is malformed: " + std::move(why)); }

// A numeric date: any JSON number, truncated to whole seconds; saturated at
// the ends of the 64-bit range.
bool ReadNumericDate(const OrderedJson& v, std::optional<int64_t>& out) {
  if (v.is_number_integer()) {
    out = v.get<int64_t>();
    return true;
  }
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    out = u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                        : static_cast<int64_t>(u);
    return true;
  }
  if (v.is_number_float()) {
    double d = std::floor(v.get<double>());
    if (std::isnan(d)) return false;
    // The bounds lie just inside the 64-bit range (2^63 is about 9.223e18), because converting a
    // double outside it is undefined behaviour in C++.
    if (d >= 9.2e18) {
      out = std::numeric_limits<int64_t>::max();
    } else if (d <= -9.2e18) {
      out = std::numeric_limits<int64_t>::min();
    } else {
      out = static_cast<int64_t>(d);
    }
    return true;
  }
  return false;
}

base::Result<TokenClaims> DecodeClaims(std::string_view json) {
  auto doc = base::ParseFirstJson(json);
  if (!doc.ok()) return Malformed("claims: " + doc.error().Text());
  TokenClaims c;
  base::JsonReader r(*doc, "tokenClaims");
  // An absent claim is no error at this point: the payload {} decodes to empty fields, and the
  // verifier decides which claims it requires.
  r.Get("iss", c.iss).Get("sub", c.sub).Get("jti", c.jti).Get("dev", c.dev).Get("typ", c.typ);
  if (!r.ok()) return Malformed(r.error().Text());
  if (const OrderedJson* aud = r.Find("aud")) {
    if (aud->is_string()) {
      // A single text becomes a list of one, so CheckClaims has one form to search.
      c.aud.push_back(aud->get<std::string>());
    } else if (aud->is_array()) {
      for (const auto& a : *aud) {
        if (!a.is_string()) return Malformed("aud holds a " + base::JsonTypeWord(a));
        c.aud.push_back(a.get<std::string>());
      }
    } else {
      return Malformed("aud is a " + base::JsonTypeWord(*aud));
    }
  }
  struct DateClaim {
    const char* name;
    std::optional<int64_t>* out;
  };
  for (DateClaim d : {DateClaim{"exp", &c.exp}, DateClaim{"nbf", &c.nbf}, DateClaim{"iat", &c.iat}}) {
    // An absent date leaves its optional empty, and CheckClaims skips it; an exp of 0 is a real
    // date, long past.
    if (const OrderedJson* v = r.Find(d.name); v && !ReadNumericDate(*v, *d.out))
      return Malformed(std::string(d.name) + " is not a number");
  }
  return c;
}

}  // namespace

base::Result<ParsedToken> ParseToken(std::string_view token) {
  size_t first = token.find('.');
  size_t second = first == std::string_view::npos ? first : token.find('.', first + 1);
  // Exactly two dots pass: a.b has no second one and a.b.c.d has a third.
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos)
    return Malformed("token contains an invalid number of segments");

  ParsedToken out;
  auto header_bytes = base::Base64UrlDecode(token.substr(0, first));
  if (!header_bytes.ok()) return Malformed("header: " + header_bytes.error().Text());
  auto header = base::ParseJson(*header_bytes);
  if (!header.ok()) return Malformed("header: " + header.error().Text());
  if (!header->is_object()) return Malformed("header is not an object");
  // Header members are matched exactly (the header is a plain map, not a record).
  auto alg = header->find("alg");
  if (alg == header->end() || !alg->is_string()) return Malformed("signing method (alg) is unavailable");
  out.alg = alg->get<std::string>();
  // A kid of another type counts as absent, which makes the verifier try its cached keys in turn.
  if (auto kid = header->find("kid"); kid != header->end() && kid->is_string()) out.kid = kid->get<std::string>();

  // For aa.bb.cc, first is 2 and second is 5, so the payload is the 2 characters from index 3.
  auto payload = base::Base64UrlDecode(token.substr(first + 1, second - first - 1));
  if (!payload.ok()) return Malformed("claims: " + payload.error().Text());
  auto claims = DecodeClaims(*payload);
  if (!claims.ok()) return claims.error();
  out.claims = std::move(*claims);

  auto sig = base::Base64UrlDecode(token.substr(second + 1));
  if (!sig.ok()) return Malformed("signature: " + sig.error().Text());
  out.signature = std::move(*sig);
  // Kept as received, since the signature covers the encoded text and encoding the JSON again
  // could give other bytes.
  out.signing_input = std::string(token.substr(0, second));
  return out;
}

ClaimsCheck CheckClaims(const TokenClaims& claims, base::Instant now, std::string_view issuer,
                        std::string_view audience) {
  ClaimsCheck check;
  // The token is already expired at the very second exp names, while nbf below admits its own
  // second.
  if (claims.exp && now >= base::Instant::FromUnix(*claims.exp, 0)) check.expired = true;
  if (claims.nbf && now < base::Instant::FromUnix(*claims.nbf, 0)) check.invalid = true;
  if (!issuer.empty() && claims.iss != issuer) check.invalid = true;
  if (!audience.empty()) {
    bool found = false;
    for (const auto& a : claims.aud) found = found || a == audience;
    if (!found) check.invalid = true;
  }
  return check;
}

}  // namespace vc::auth
