// Base64 (RFC 4648) and base32 codecs with the decoding rules and error texts
// the companion's peers expect. Bytes are held in std::string.
#pragma once

#include <string>
#include <string_view>

#include "companion/internal/base/error.h"

namespace vc::base {

// Standard alphabet with '=' padding.
std::string Base64StdEncode(std::string_view bytes);
// Padding required; \r and \n are skipped; error
// "illegal base64 data at input byte N".
Result<std::string> Base64StdDecode(std::string_view text);

// URL alphabet without padding.
std::string Base64UrlEncode(std::string_view bytes);
// Refuses '=', '+', '/', and a length of 1 mod 4; skips \r and \n; accepts
// non-zero trailing bits (decoding is not strict).
Result<std::string> Base64UrlDecode(std::string_view text);

// Base32, standard alphabet (upper case A-Z2-7), without padding. Lower case
// and '=' are refused; error "illegal base32 data at input byte N".
Result<std::string> Base32StdDecodeNoPad(std::string_view text);

}  // namespace vc::base
