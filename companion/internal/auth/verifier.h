// Checks the access tokens the hosted service issues (the phone's token in a
// LAN probe, the companion's own token): an ES256 JSON Web Token signed with
// one of the service's keys, which are fetched from its key-set document
// (JWKS) and cached for 5 minutes; issuer, audience and time claims are
// checked, and the subject, device id and token type are returned.
//
// Every refusal is a VerifyError (code and message; the error's text is the
// message alone): "auth_token_invalid" with "access token is required",
// "access token invalid" or "access token is missing required claims", or
// "auth_token_expired" with "access token expired" (only for a correctly
// signed token). Key-set fetch failures end as "access token invalid".
#pragma once

#include <chrono>
#include <functional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "companion/internal/auth/key_set.h"
#include "companion/internal/base/context.h"
#include "companion/internal/base/error.h"
#include "companion/internal/base/http/http_client.h"
#include "companion/internal/base/instant.h"
#include "companion/internal/config/config.h"

namespace vc::auth {

inline constexpr std::string_view kTokenInvalid = "auth_token_invalid";
inline constexpr std::string_view kTokenExpired = "auth_token_expired";

struct VerifyError {
  std::string code;
  std::string message;
};

// The VerifyError anywhere in err's chain, or nullptr.
inline const VerifyError* AsVerifyError(const base::Error& err) { return err.As<VerifyError>(); }

struct VerifiedToken {
  std::string subject;    // "sub"
  std::string device_id;  // "dev"
  std::string type;       // "typ"
};

// Sends one HTTP request; the default makes a request with a fresh HttpClient.
using HttpDoFunc = std::function<base::Result<base::HttpResponse>(const base::Context&, const base::HttpRequest&)>;

struct VerifierOptions {
  std::chrono::milliseconds fetch_timeout{10000};  // per key-set request
  std::chrono::nanoseconds cache_ttl = std::chrono::minutes(5);
  base::NowFunc now;     // default: the system clock
  HttpDoFunc http_do;    // default: libcurl through HttpClient
};

class Verifier {
 public:
  explicit Verifier(VerifierOptions options = {});

  // Reads backend.jwt_issuer, backend.jwt_audience and backend.jwks_url of
  // the caller's current configuration on every call. Safe to call from
  // several threads at once.
  base::Result<VerifiedToken> VerifyAccessToken(const base::Context& ctx, std::string_view token,
                                                const config::BackendConfig& backend);

 private:
  // The keys to check a token with key id `kid` against (empty: none cached
  // and fresh); with an empty kid, every cached key, "default" first.
  std::vector<EcPublicKey> CachedKeys(std::string_view kid) const;
  base::Result<std::vector<EcPublicKey>> LookupKeys(const base::Context& ctx, std::string_view jwks_url,
                                                    std::string_view kid);
  base::Error RefreshKeys(const base::Context& ctx, std::string_view jwks_url);

  VerifierOptions options_;
  mutable std::shared_mutex mu_;  // guards fetched_ and key_by_id_
  base::Instant fetched_;         // zero before the first successful fetch
  KeyMap key_by_id_;
};

}  // namespace vc::auth
