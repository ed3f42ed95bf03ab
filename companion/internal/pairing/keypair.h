// The companion's pairing key pair: X25519, held as two PEM texts.
#pragma once

#include <string>

#include "companion/internal/base/error.h"

namespace vc::pairing {

struct KeyPairPEM {
  std::string public_key_pem;   // "PUBLIC KEY": SubjectPublicKeyInfo DER
  std::string private_key_pem;  // "PRIVATE KEY": unencrypted PKCS#8 DER
};

// Makes a fresh X25519 key pair from the system's secure random source.
base::Result<KeyPairPEM> GenerateKeyPairPEM();

}  // namespace vc::pairing
