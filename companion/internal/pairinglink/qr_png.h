// The pairing QR image: the web link as a QR code in a PNG.
#pragma once

#include <string>
#include <string_view>

#include "companion/internal/base/error.h"

namespace vc::pairinglink {

inline constexpr int kDefaultQRSize = 320;

// A square PNG of `size` pixels (0 or less: 320) showing the web link of the
// code at error-correction level M, dark modules on light with the standard
// four-module quiet zone. When the symbol does not fit, the image is larger
// than asked rather than refused. The code's error is returned unchanged.
base::Result<std::string> QRPNG(std::string_view code, int size);

}  // namespace vc::pairinglink
