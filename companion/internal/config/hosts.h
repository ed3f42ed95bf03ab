// The hosted service's names that the companion uses by default, and the
// label the service and the companion share for the sealed token bundle.
// They sit under the reserved ".example" domain so that nothing is sent to a
// real host until an operator configures the service's addresses.
#pragma once

#include <string_view>

namespace vc::config {

// Host of the hosted service's REST API, presence WebSocket and key set.
inline constexpr std::string_view kAPIHost = "api.velmarin.example";
inline constexpr std::string_view kDefaultAPIBaseURL = "https://api.velmarin.example";
inline constexpr std::string_view kDefaultPresenceURL = "wss://api.velmarin.example/v1/presence/ws";
inline constexpr std::string_view kDefaultJWKSURL = "https://api.velmarin.example/.well-known/jwks.json";
inline constexpr std::string_view kDefaultJWTAudience = "velmarin-connect";

// STUN host and the default STUN entry.
inline constexpr std::string_view kSTUNHost = "stun.velmarin.example";
inline constexpr std::string_view kDefaultSTUNServer = "stun.velmarin.example:3478";

// Web host of the pairing link ("https://velmarin.example/connect/pair?...").
inline constexpr std::string_view kPairingWebHost = "velmarin.example";

// HKDF info label of the sealed token bundle (34 ASCII bytes, shared with the service).
inline constexpr std::string_view kPairingBundleHKDFInfo = "velmarin-connect/pairing-bundle/v1";
static_assert(kPairingBundleHKDFInfo.size() == 34);

}  // namespace vc::config
