// Opening the sealed token bundle of a completed pairing: an X25519
// agreement between the companion's pairing key and the service's ephemeral
// key, HKDF-SHA256 to an AES-256 key, then AES-256-GCM.
#pragma once

#include <string>
#include <string_view>

#include "companion/internal/base/error.h"
#include "companion/internal/pairing/token_bundle.h"

namespace vc::pairing {

// Opens `bundle` with the companion's private key (PEM). The first failing
// step is returned, its text naming the step ("decode salt: ...",
// "decrypt token bundle: ..."), its cause attached.
base::Result<TokenBundlePayload> DecryptTokenBundle(std::string_view private_key_pem,
                                                    const SealedTokenBundle& bundle);

// HKDF-SHA256 of the 32-byte shared secret with `salt` and the bundle's info
// label; 32 bytes out, the AES-256 key.
base::Result<std::string> deriveKey(std::string_view shared_secret, std::string_view salt);

}  // namespace vc::pairing
