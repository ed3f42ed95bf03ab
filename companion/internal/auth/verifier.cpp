/*
 * Decides whether an access token holds and keeps the key cache this needs. A call parses the
 * token, pins the algorithm, looks the keys up, checks the signature and judges the claims last,
 * so what a token says about its expiry does not count until its signature has matched. LookupKeys
 * tries the cache, refreshes it once on a miss and tries again. Calls share the key map and its
 * fetch time under mu_, which is not held during the fetch, so a slow answer does not block calls
 * served from the cache.
 */
#include "companion/internal/auth/verifier.h"

#include <mutex>
#include <utility>

#include "companion/internal/auth/jwt.h"
#include "companion/internal/base/text.h"
#include "companion/internal/base/url.h"

namespace vc::auth {

using base::Error;
using base::Result;

namespace {

// A request follows at most 10 redirects.
constexpr int kMaxRedirects = 10;

Error Refuse(std::string_view code, std::string message) {
  // The message is needed twice, as the error's own text and in the VerifyError, so it is copied
  // before it is moved.
  std::string text = message;
  return Error::Coded(std::move(text), VerifyError{std::string(code), std::move(message)});
}

// The caller sees one text whatever went wrong; the cause stays in the chain for diagnosis.
Error Invalid(const Error& cause) {
  return Error::Coded("access token invalid", VerifyError{std::string(kTokenInvalid), "access token invalid"},
                      cause);
}

}  // namespace

Verifier::Verifier(VerifierOptions options) : options_(std::move(options)) {
  if (!options_.now) options_.now = base::SystemNow;
  if (!options_.http_do) {
    // One transport per fetch: fetches are rare and may run side by side.
    options_.http_do = [](const base::Context& ctx, const base::HttpRequest& req) {
      base::HttpClient client;
      return client.Do(ctx, req);
    };
  }
}

Result<VerifiedToken> Verifier::VerifyAccessToken(const base::Context& ctx, std::string_view token,
                                                  const config::BackendConfig& backend) {
  std::string text = base::TrimSpace(token);
  if (text.empty()) return Refuse(kTokenInvalid, "access token is required");

  auto parsed = ParseToken(text);
  if (!parsed.ok()) return Invalid(parsed.error());
  // Tested before the key lookup, so a token naming another algorithm causes no fetch.
  if (parsed->alg != "ES256") return Invalid(Error::New("signing method " + parsed->alg + " is invalid"));

  auto keys = LookupKeys(ctx, backend.jwks_url, parsed->kid);
  if (!keys.ok()) return Invalid(keys.error());
  bool signed_ok = false;
  for (const auto& key : *keys) {
    if (VerifyES256(key, parsed->signing_input, parsed->signature)) {
      signed_ok = true;
      break;
    }
  }
  if (!signed_ok) return Invalid(Error::New("token signature is invalid"));

  const TokenClaims& c = parsed->claims;
  ClaimsCheck check = CheckClaims(c, options_.now(), base::TrimSpace(backend.jwt_issuer),
                                  base::TrimSpace(backend.jwt_audience));
  // Expiry goes first: an expired token that also has a wrong issuer is reported as expired.
  if (check.expired) return Refuse(kTokenExpired, "access token expired");
  if (check.invalid) return Invalid(Error::New("token has invalid claims"));
  // A token without an expiry would open sessions for ever.
  if (c.sub.empty() || c.dev.empty() || c.typ.empty() || !c.exp)
    return Refuse(kTokenInvalid, "access token is missing required claims");
  return VerifiedToken{c.sub, c.dev, c.typ};
}

Result<std::vector<EcPublicKey>> Verifier::LookupKeys(const base::Context& ctx, std::string_view jwks_url,
                                                      std::string_view kid) {
  if (auto keys = CachedKeys(kid); !keys.empty()) return keys;
  // Reached for an empty or stale cache as well as for an unknown id, so a token with an unknown
  // id fetches on each call.
  if (Error err = RefreshKeys(ctx, jwks_url)) return err;
  if (auto keys = CachedKeys(kid); !keys.empty()) return keys;
  return Error::New("jwks key " + base::Quote(kid) + " not found");
}

std::vector<EcPublicKey> Verifier::CachedKeys(std::string_view kid_in) const {
  std::string kid = base::TrimSpace(kid_in);
  base::Instant now = options_.now();
  std::shared_lock lk(mu_);
  // An age equal to cache_ttl still counts as fresh.
  if (key_by_id_.empty() || now.Sub(fetched_) > options_.cache_ttl) return {};
  if (!kid.empty()) {
    auto it = key_by_id_.find(kid);
    if (it == key_by_id_.end()) return {};
    // The shared pointer is copied under the lock, so the key outlives a refresh that replaces the
    // map meanwhile.
    return {it->second};
  }
  // No key id: any of the service's keys may have signed it. Trying each
  // (the "default" entry first) keeps the answer the same from call to call.
  std::vector<EcPublicKey> all;
  if (auto it = key_by_id_.find("default"); it != key_by_id_.end()) all.push_back(it->second);
  for (const auto& [id, key] : key_by_id_)
    if (id != "default") all.push_back(key);
  return all;
}

Error Verifier::RefreshKeys(const base::Context& ctx, std::string_view jwks_url) {
  std::string url(jwks_url);
  if (auto parsed = base::ParseURL(url); !parsed.ok()) return Error::Wrap("build jwks request", parsed.error());
  base::HttpRequest req;
  req.method = "GET";
  req.url = url;
  req.timeout = options_.fetch_timeout;
  req.max_redirects = kMaxRedirects;
  auto res = options_.http_do(ctx, req);
  if (!res.ok()) return Error::Wrap("fetch jwks", res.error());
  if (res->status != 200) return Error::New("fetch jwks: unexpected status " + std::to_string(res->status));
  auto keys = DecodeKeySet(res->body);
  if (!keys.ok()) return keys.error();

  // Taken after the answer has arrived, so the time spent fetching does not shorten the cache's
  // life.
  base::Instant now = options_.now();
  std::unique_lock lk(mu_);
  // The whole map is replaced, so keys no longer published drop out; the failures above return
  // before this and keep the old set.
  key_by_id_ = std::move(*keys);
  fetched_ = now;
  return {};
}

}  // namespace vc::auth
