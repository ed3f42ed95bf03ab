// Reading a compact JSON Web Token (header.payload.signature, each base64url
// without padding) and checking its registered claims.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/internal/base/error.h"
#include "companion/internal/base/instant.h"

namespace vc::auth {

// The claims the companion reads. Numeric dates are whole Unix seconds
// (fractions are truncated).
struct TokenClaims {
  std::string iss;
  std::string sub;
  std::vector<std::string> aud;  // one text or a list of texts
  std::optional<int64_t> exp;
  std::optional<int64_t> nbf;
  std::optional<int64_t> iat;
  std::string jti;
  std::string dev;  // device id
  std::string typ;  // token type ("mobile", "companion")
};

struct ParsedToken {
  std::string alg;            // header "alg"
  std::string kid;            // header "kid" when it is a text, else ""
  TokenClaims claims;
  std::string signing_input;  // "<header>.<payload>" as received
  std::string signature;      // decoded signature bytes
};

// Splits and decodes a token without checking its signature. Any malformed
// part (segment count, base64url, header or claims JSON, a claim of the wrong
// type, a header without a text "alg") is an error.
base::Result<ParsedToken> ParseToken(std::string_view token);

struct ClaimsCheck {
  bool expired = false;  // exp present and now is not before it
  bool invalid = false;  // any other failed check (nbf, issuer, audience)
};

// Time checks without leeway, then issuer and audience (an empty expected
// value turns its check off). Every check runs, so an expired token is
// reported as expired whatever else fails.
ClaimsCheck CheckClaims(const TokenClaims& claims, base::Instant now, std::string_view issuer,
                        std::string_view audience);

}  // namespace vc::auth
