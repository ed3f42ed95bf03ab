// Reading the hosted service's key-set document (JWKS):
// {"keys": [{"kty": "EC", "kid": "...", "crv": "P-256", "x": "...", "y": "..."}, ...]}.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "companion/internal/auth/es256.h"
#include "companion/internal/base/error.h"

namespace vc::auth {

// Key id -> key. Entries without a key id are kept under "default".
using KeyMap = std::map<std::string, EcPublicKey>;

// The ES256 keys of a key-set document (its first JSON value). Entries other
// than EC on P-256 with both coordinates are skipped; the first entry that
// fails to parse fails the whole document. Errors read "decode jwks: ...".
base::Result<KeyMap> DecodeKeySet(std::string_view document);

}  // namespace vc::auth
