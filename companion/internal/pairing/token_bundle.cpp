#include "companion/internal/pairing/token_bundle.h"

#include <limits>

namespace vc::pairing {
namespace {

// Lifetimes come from the hosted service; an absurd one saturates, a little
// inside the range of Unix milliseconds so that the instant converts back to
// milliseconds without overflow.
base::Instant expiry(int64_t issued_at_ms, int64_t lifetime_sec) {
  __int128 ms = static_cast<__int128>(issued_at_ms) + static_cast<__int128>(lifetime_sec) * 1000;
  constexpr __int128 kMax = std::numeric_limits<int64_t>::max() / 1000 * 1000;
  constexpr __int128 kMin = -kMax;
  if (ms > kMax) ms = kMax;
  if (ms < kMin) ms = kMin;
  return base::Instant::FromUnixMilli(static_cast<int64_t>(ms));
}

}  // namespace

base::Instant AccessTokenExpiry(const TokenBundlePayload& payload) {
  return expiry(payload.issued_at, payload.access_token_expires_in);
}

base::Instant RefreshTokenExpiry(const TokenBundlePayload& payload) {
  return expiry(payload.issued_at, payload.refresh_token_expires_in);
}

}  // namespace vc::pairing
