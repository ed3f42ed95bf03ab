/*
 * Turns a key-set document into a map from key id to public key in two passes. The first reads the
 * entries into plain text records, so a wrong type in a late entry fails the document before a key
 * is built. The second skips entries of other kinds, decodes the coordinates and has
 * P256KeyFromCoordinates check the point.
 */
#include "companion/internal/auth/key_set.h"

#include "companion/internal/base/base64.h"
#include "companion/internal/base/json.h"
#include "companion/internal/base/text.h"

namespace vc::auth {

using base::Error;

namespace {

struct JwkKey {
  std::string kty, kid, crv, x, y;
};

base::Result<EcPublicKey> ParseECDSAPublicKey(const JwkKey& k) {
  auto x = base::Base64UrlDecode(k.x);
  if (!x.ok()) return Error::Wrap("decode jwks x", x.error());
  auto y = base::Base64UrlDecode(k.y);
  if (!y.ok()) return Error::Wrap("decode jwks y", y.error());
  return P256KeyFromCoordinates(*x, *y);
}

}  // namespace

base::Result<KeyMap> DecodeKeySet(std::string_view document) {
  auto doc = base::ParseFirstJson(document);
  if (!doc.ok()) return Error::Wrap("decode jwks", doc.error());

  // Decode every entry first, as a whole document: a wrong type anywhere fails it.
  base::JsonReader top(*doc, "jwksDocument");
  std::vector<JwkKey> entries;
  if (const base::OrderedJson* keys = top.Find("keys")) {
    if (!keys->is_array()) {
      top.Fail(
          base::JsonTypeError(base::JsonTypeWord(*keys), "Go struct field jwksDocument.keys of type []auth.jwkKey"));
    } else {
      for (const auto& item : *keys) {
        JwkKey k;
        base::JsonReader r(item, "jwkKey");
        r.Get("kty", k.kty).Get("kid", k.kid).Get("crv", k.crv).Get("x", k.x).Get("y", k.y);
        if (!r.ok()) {
          top.Fail(r.error());
          break;
        }
        entries.push_back(std::move(k));
      }
    }
  }
  if (!top.ok()) return Error::Wrap("decode jwks", top.error());
  // Reached for an absent, null or empty list alike; a list whose entries are all skipped has its
  // own error below.
  if (entries.empty()) return Error::New("decode jwks: no keys published");

  KeyMap out;
  for (const auto& k : entries) {
    if (k.kty != "EC" || k.crv != "P-256" || k.x.empty() || k.y.empty()) continue;
    auto key = ParseECDSAPublicKey(k);
    if (!key.ok()) return key.error();
    // The id is trimmed just as CachedKeys trims the token's, so " k1 " is found as k1. When two
    // entries share an id, the later one replaces the earlier.
    std::string kid = base::TrimSpace(k.kid);
    if (kid.empty()) kid = "default";
    out[kid] = std::move(*key);
  }
  if (out.empty()) return Error::New("decode jwks: no ES256 keys published");
  return out;
}

}  // namespace vc::auth
