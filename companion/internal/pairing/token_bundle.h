// The sealed token bundle that the hosted service hands out when a pairing
// completes, and the token payload sealed inside it.
#pragma once

#include <cstdint>
#include <string>

#include "companion/internal/base/instant.h"

namespace vc::pairing {

// As it arrives in the service's pairing-status answer. The four binary
// fields are base64url without padding.
struct SealedTokenBundle {
  int64_t v = 0;           // format version; not read
  std::string alg;         // algorithm name; not read
  std::string epk;         // the service's ephemeral X25519 public key, PEM (SubjectPublicKeyInfo)
  std::string salt;        // HKDF salt
  std::string iv;          // AES-GCM nonce, 12 bytes decoded
  std::string tag;         // AES-GCM tag, 16 bytes decoded
  std::string ciphertext;  // encrypted payload
};

// The decrypted JSON payload.
struct TokenBundlePayload {
  std::string companion_id;
  std::string trust_owner_id;
  std::string access_token;
  int64_t access_token_expires_in = 0;  // seconds
  std::string refresh_token;
  int64_t refresh_token_expires_in = 0;  // seconds
  int64_t issued_at = 0;                 // Unix milliseconds

  bool operator==(const TokenBundlePayload&) const = default;
};

// When the tokens expire: issued_at milliseconds after the Unix epoch plus the
// lifetime in seconds. Nothing is checked: an issued_at of 0 counts from 1970
// and a lifetime of 0 or less gives an instant at or before the issue time.
base::Instant AccessTokenExpiry(const TokenBundlePayload& payload);
base::Instant RefreshTokenExpiry(const TokenBundlePayload& payload);

}  // namespace vc::pairing
