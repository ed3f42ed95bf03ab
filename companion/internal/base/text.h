// Text helpers whose exact rules the companion's messages depend on (quoting,
// trimming, case mapping, host and port). Every function works on UTF-8 text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "companion/internal/base/error.h"

namespace vc::base {

// Quoted form: double quotes, \" \\ \a \b \f \n \r \t \v,
// other control bytes and DEL as \xHH, unprintable runes as \uHHHH or
// \UHHHHHHHH, invalid UTF-8 bytes as \xHH; printable non-ASCII runes kept.
std::string Quote(std::string_view s);

// Strips Unicode white space (ASCII \t \n \v \f \r and
// space, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000) from both ends. U+200B and U+FEFF are not white space.
std::string TrimSpace(std::string_view s);

// True for the runes TrimSpace removes.
bool IsSpaceRune(char32_t r);

// Unicode-aware simple case mapping; an invalid UTF-8 byte becomes U+FFFD.
std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);

// ASCII-only case-insensitive comparison (enough for keys and header names).
bool EqualFoldASCII(std::string_view a, std::string_view b);

// Lower-case hexadecimal of the bytes, high nibble first.
std::string HexEncode(std::string_view bytes);

// True when s is valid UTF-8 (no surrogates, no overlong forms).
bool IsValidUTF8(std::string_view s);

// Decodes one rune at s[0..]; returns {rune, width}. Invalid input gives
// {U+FFFD, 1}; empty input gives {U+FFFD, 0}.
struct DecodedRune {
  char32_t rune;
  size_t width;
};
DecodedRune DecodeRune(std::string_view s);
// Appends the UTF-8 encoding of r (invalid runes as U+FFFD).
void AppendRune(std::string& out, char32_t r);

// An error text as a person reads it: the first line without surrounding
// white space, at most max_bytes long (cut on a UTF-8 boundary), with "…"
// added when anything was left out. Replies of other programs (an HTML error
// page, a long body) go into messages only through this.
inline constexpr std::size_t kErrorExcerptBytes = 300;
std::string ErrorExcerpt(std::string_view text, std::size_t max_bytes = kErrorExcerptBytes);

// "host:port" or "[v6]:port"; errors read
// "address <input>: missing port in address" (also "too many colons in
// address", "missing ']' in address", "unexpected '[' in address",
// "unexpected ']' in address"). Empty host or port is accepted.
struct HostPort {
  std::string host;
  std::string port;
};
Result<HostPort> SplitHostPort(std::string_view hostport);

// SplitHostPort for an address to listen on: the port must be a decimal
// number up to 65535 (0 lets the system pick a free one). Refuses what the
// resolver would otherwise accept and wrap, such as "host:99999" or a
// service name, with a message that names the port.
Result<HostPort> SplitListenAddress(std::string_view hostport);

// host:port, with brackets around a host that contains ':' (IPv6).
std::string JoinHostPort(std::string_view host, std::string_view port);

}  // namespace vc::base
