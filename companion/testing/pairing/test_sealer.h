// Seals token bundles the way the hosted service does, for tests and the
// fuzzer. Written with OpenSSL calls of its own (the PKEY HKDF interface,
// the encrypt side of GCM) so that it checks the opener rather than mirrors it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "companion/internal/base/error.h"
#include "companion/internal/pairing/token_bundle.h"

namespace vc::pairing::testing {

inline constexpr std::string_view kSharedInfoLabel = "velmarin-connect/pairing-bundle/v1";

struct SealOptions {
  std::optional<std::string> salt;  // raw bytes; default 16 random bytes
  std::optional<std::string> iv;    // raw bytes; default 12 random bytes
  std::string info{kSharedInfoLabel};
  // How many of the trailing bytes of ciphertext||tag go into the tag field
  // (16 is the usual split).
  size_t tag_field_size = 16;
  std::string aad;  // additional data the opener does not expect
};

// Seals plaintext for the X25519 public key in recipient_public_pem.
base::Result<SealedTokenBundle> Seal(std::string_view recipient_public_pem, std::string_view plaintext,
                                     const SealOptions& options = {});

}  // namespace vc::pairing::testing
