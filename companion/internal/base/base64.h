// Base64 (RFC 4648) and base32 codecs with Go's encoding/base64 and
// encoding/base32 decoding rules. Bytes are held in std::string.
#pragma once

#include <string>
#include <string_view>

#include "companion/internal/base/error.h"

namespace vc::base {

// Standard alphabet with '=' padding (Go base64.StdEncoding).
std::string Base64StdEncode(std::string_view bytes);
// Padding required; \r and \n are skipped; error
// "illegal base64 data at input byte N".
Result<std::string> Base64StdDecode(std::string_view text);

// URL alphabet without padding (Go base64.RawURLEncoding).
std::string Base64UrlEncode(std::string_view bytes);
// Refuses '=', '+', '/', and a length of 1 mod 4; skips \r and \n; accepts
// non-zero trailing bits (Go's decoder is not strict).
Result<std::string> Base64UrlDecode(std::string_view text);

// Base32, standard alphabet (upper case A-Z2-7), without padding. Lower case
// and '=' are refused; error "illegal base32 data at input byte N".
Result<std::string> Base32StdDecodeNoPad(std::string_view text);

}  // namespace vc::base
