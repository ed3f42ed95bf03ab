// Reading X25519 keys from PEM texts. The first PEM block in the text is
// used whatever its label says; only its body decides what the key is.
#pragma once

#include <string_view>

#include "companion/internal/base/error.h"
#include "companion/internal/pairing/openssl_util.h"

namespace vc::pairing {

// A PKCS#8 X25519 private key: "decode private key pem", "parse private key: ...",
// "private key is not x25519".
base::Result<ossl::Pkey> parsePrivateKey(std::string_view pem);

// A SubjectPublicKeyInfo X25519 public key: "decode public key pem",
// "parse public key: ...", "public key is not x25519".
base::Result<ossl::Pkey> parsePublicKey(std::string_view pem);

}  // namespace vc::pairing
