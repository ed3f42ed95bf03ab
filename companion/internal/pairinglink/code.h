// The pairing code the user approves in the phone app: six letters or
// digits, written "ABC-123".
#pragma once

#include <string>
#include <string_view>

#include "companion/internal/base/error.h"

namespace vc::pairinglink {

// Upper-cases a to z, drops everything that is not A to Z or 0 to 9
// (separators, blanks, punctuation, other letters) and writes the six that
// remain as "XXX-XXX". Any other count: "pairing code must be 6 letters or digits".
base::Result<std::string> NormalizeCode(std::string_view text);

}  // namespace vc::pairinglink
