// ES256 (ECDSA over P-256 with SHA-256) as JSON Web Signatures use it, on
// OpenSSL: public keys from a JWK's coordinates and checks of raw r||s
// signatures.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "companion/internal/base/error.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace vc::auth {

// A P-256 public key; immutable once made and safe to use from several threads.
using EcPublicKey = std::shared_ptr<EVP_PKEY>;

// The key at the point (x, y), each a big-endian unsigned integer of any
// length (leading zero bytes allowed, shorter than 32 bytes allowed). A point
// that is not on P-256 gives "decode jwks: key is not on P-256 curve".
base::Result<EcPublicKey> P256KeyFromCoordinates(std::string_view x, std::string_view y);

// True when signature (exactly 64 bytes: r then s, big-endian) is a valid
// ES256 signature of signing_input under key.
bool VerifyES256(const EcPublicKey& key, std::string_view signing_input, std::string_view signature);

}  // namespace vc::auth
