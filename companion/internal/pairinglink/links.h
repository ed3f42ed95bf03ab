// The two links that open the phone app's approval screen with the pairing
// code filled in: one on the service's web site, one in the app's own scheme.
#pragma once

#include <string>
#include <string_view>

#include "companion/internal/base/error.h"

namespace vc::pairinglink {

inline constexpr std::string_view kLinkSource = "companion_pair_link";

struct PairingLinkSet {
  std::string code;     // normalised, "ABC-123"
  std::string web_url;  // https://<web host>/connect/pair?code=ABC-123&source=companion_pair_link
  std::string app_url;  // velmarin://connect/pair?code=ABC-123&source=companion_pair_link
  std::string source;   // "companion_pair_link"
};

// Normalises the code (its error is returned unchanged) and builds both links.
base::Result<PairingLinkSet> Build(std::string_view code);

}  // namespace vc::pairinglink
