/*
 * Decodes, classifies and rewrites UTF-8 text, and splits and joins network addresses. DecodeRune
 * is the base: validation, quoting, trimming and non-ASCII case mapping walk a shrinking view,
 * decode one rune and drop its width. The pair {U+FFFD, 1} marks an invalid byte, whereas a real
 * U+FFFD in the text has width 3, so callers test both fields. The one object kept between calls
 * is a locale, created on first use and shared by case mapping and the printable test.
 */
#include "companion/internal/base/text.h"

#include <locale.h>
#include <wctype.h>

namespace vc::base {
namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

// glibc's built-in C.UTF-8 locale carries the full Unicode character classes
// and case mappings; a private locale object leaves the process locale alone.
locale_t UnicodeLocale() {
  // Created once, on first use, and kept for the life of the process. newlocale returns null on
  // failure, so callers test the result before they use it.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

bool InRanges(char32_t r, std::initializer_list<std::pair<char32_t, char32_t>> ranges) {
  for (auto [lo, hi] : ranges)
    if (r >= lo && r <= hi) return true;
  return false;
}

// Printable: letters, marks, numbers, punctuation, symbols and the ASCII
// space. glibc's "graph" class is close; it also counts non-ASCII spaces,
// format characters and private-use runes, which are not printable here.
bool IsPrintRune(char32_t r) {
  // ASCII is decided without the locale, so these answers hold even when newlocale failed.
  if (r < 0x80) return r >= 0x20 && r < 0x7f;
  if (r >= 0xD800 && r <= 0xDFFF) return false;
  if (InRanges(r, {{0xA0, 0xA0},       {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},
                   {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},
                   {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},
                   {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},   {0xE000, 0xF8FF},
                   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
                   {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
                   {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF}}))
    return false;
  locale_t loc = UnicodeLocale();
  // Without the locale every remaining rune counts as unprintable, so Quote writes it as an escape
  // instead of raw.
  if (!loc) return false;
  return iswgraph_l(static_cast<wint_t>(r), loc) != 0;
}

template <class Map>
std::string MapRunes(std::string_view s, Map map) {
  std::string out;
  // The input size is only a first guess: an invalid byte grows from one byte to the three of
  // U+FFFD.
  out.reserve(s.size());
  while (!s.empty()) {
    // The width is at least 1 for non-empty input, so the loop ends. An invalid byte reaches map
    // as U+FFFD.
    DecodedRune d = DecodeRune(s);
    AppendRune(out, map(d.rune));
    s.remove_prefix(d.width);
  }
  return out;
}

}  // namespace

DecodedRune DecodeRune(std::string_view s) {
  // A failure consumes a single byte, so decoding resumes at the very next one: the truncated pair
  // E2 82 gives two failures.
  constexpr DecodedRune kBad{0xFFFD, 1};
  if (s.empty()) return {0xFFFD, 0};
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c0 = b(0);
  if (c0 < 0x80) return {c0, 1};
  // The bounds test comes before the read, so a sequence cut off by the end of the text is
  // refused, not read past.
  auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < s.size() && b(i) >= lo && b(i) <= hi;
  };
  // C0 and C1 could only start overlong forms of ASCII, so two-byte leads begin at C2. C3 A9 gives
  // (3 << 6) | 0x29 = 0xE9.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    if (!cont(1)) return kBad;
    return {static_cast<char32_t>(((c0 & 0x1F) << 6) | (b(1) & 0x3F)), 2};
  }
  if (c0 >= 0xE0 && c0 <= 0xEF) {
    // Two lead bytes narrow the second byte: after E0 it starts at A0, which rules out overlong
    // forms, and after ED it stops at 9F, which rules out the surrogates D800 to DFFF.
    unsigned char lo = c0 == 0xE0 ? 0xA0 : 0x80, hi = c0 == 0xED ? 0x9F : 0xBF;
    if (!cont(1, lo, hi) || !cont(2)) return kBad;
    return {static_cast<char32_t>(((c0 & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F)), 3};
  }
  if (c0 >= 0xF0 && c0 <= 0xF4) {
    // After F0 the second byte starts at 90, so the value is at least 0x10000; after F4 it stops
    // at 8F, so the value is at most 0x10FFFF.
    unsigned char lo = c0 == 0xF0 ? 0x90 : 0x80, hi = c0 == 0xF4 ? 0x8F : 0xBF;
    if (!cont(1, lo, hi) || !cont(2) || !cont(3)) return kBad;
    return {static_cast<char32_t>(((c0 & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) |
                                  (b(3) & 0x3F)),
            4};
  }
  // Reached by stray continuation bytes, by C0 and C1, and by F5 to FF.
  return kBad;
}

void AppendRune(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    // For 0x20AC the three bytes are E0 | 2, 80 | 2 and 80 | 2C, that is E2 82 AC.
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

bool IsValidUTF8(std::string_view s) {
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    if (d.rune == 0xFFFD && d.width == 1) return false;
    s.remove_prefix(d.width);
  }
  return true;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    // Handled first, because the escape must show the original byte, which the decoded U+FFFD no
    // longer holds.
    if (d.width == 1 && d.rune == 0xFFFD) {
      unsigned char c = static_cast<unsigned char>(s[0]);
      out += "\\x";
      out += kLowerHex[c >> 4];
      out += kLowerHex[c & 0xF];
      s.remove_prefix(1);
      continue;
    }
    char32_t r = d.rune;
    s.remove_prefix(d.width);
    // This must precede the printable test: both characters are printable and would otherwise go
    // out without their backslash.
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
      continue;
    }
    if (IsPrintRune(r)) {
      AppendRune(out, r);
      continue;
    }
    // Here continue resumes the outer loop, while break falls through to the numeric escapes.
    switch (r) {
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    if (r < ' ' || r == 0x7F) {
      out += "\\x";
      out += kLowerHex[(r >> 4) & 0xF];
      out += kLowerHex[r & 0xF];
    } else if (r < 0x10000) {
      out += "\\u";
      // Four digits, highest first: 0xA0 gives 0, 0, a, 0.
      for (int shift = 12; shift >= 0; shift -= 4) out += kLowerHex[(r >> shift) & 0xF];
    } else {
      out += "\\U";
      for (int shift = 28; shift >= 0; shift -= 4) out += kLowerHex[(r >> shift) & 0xF];
    }
  }
  out += '"';
  return out;
}

bool IsSpaceRune(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string TrimSpace(std::string_view s) {
  // Leading: decode forward.
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    if (d.width == 1 && d.rune == 0xFFFD) break;
    if (!IsSpaceRune(d.rune)) break;
    s.remove_prefix(d.width);
  }
  // Trailing: find the start of the last rune (at most 4 bytes back).
  while (!s.empty()) {
    size_t start = s.size() - 1;
    // Bounds the backward scan to four bytes, the longest encoding. With six bytes left, start
    // moves from 5 down to 2 at most, even in a long run of continuation bytes.
    size_t limit = s.size() >= 4 ? s.size() - 4 : 0;
    while (start > limit && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    DecodedRune d = DecodeRune(s.substr(start));
    if (d.width != s.size() - start) break;  // not a whole rune: an invalid byte ends the trim
    if (d.width == 1 && d.rune == 0xFFFD) break;
    if (!IsSpaceRune(d.rune)) break;
    s.remove_suffix(d.width);
  }
  return std::string(s);
}

std::string ToLower(std::string_view s) {
  bool ascii = true;
  for (char c : s) ascii &= static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  locale_t loc = UnicodeLocale();
  // ASCII letters in mixed text are mapped by hand, so they change even when the locale is null;
  // other runes then pass through unchanged.
  return MapRunes(s, [loc](char32_t r) -> char32_t {
    if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
    return loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(r), loc)) : r;
  });
}

std::string ToUpper(std::string_view s) {
  bool ascii = true;
  for (char c : s) ascii &= static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  locale_t loc = UnicodeLocale();
  // Maps one rune to one rune, so a letter whose upper case needs two runes cannot expand.
  return MapRunes(s, [loc](char32_t r) -> char32_t {
    if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - 32 : r;
    return loc ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(r), loc)) : r;
  });
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Bytes from 0x80 up fall outside A to Z whether char is signed or not, so they must match
    // exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string HexEncode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned loop variable matters: a negative char would give a negative table index.
  for (unsigned char c : bytes) {
    out += kLowerHex[c >> 4];
    out += kLowerHex[c & 0xF];
  }
  return out;
}

Result<HostPort> SplitHostPort(std::string_view hostport) {
  auto fail = [&](std::string_view why) {
    // An empty input has nothing to show, so the message is the bare reason.
    if (hostport.empty()) return Error::New(std::string(why));
    return Error::New("address " + std::string(hostport) + ": " + std::string(why));
  };
  constexpr std::string_view kMissingPort = "missing port in address";
  constexpr std::string_view kTooManyColons = "too many colons in address";

  size_t i = hostport.rfind(':');
  if (i == std::string_view::npos) return fail(kMissingPort);
  std::string_view host;
  // Where the stray-bracket searches below begin. They stay 0 for a plain host and step past the
  // one legitimate pair otherwise: for [::1]:80, j is 1 and k is 5.
  size_t j = 0, k = 0;
  if (!hostport.empty() && hostport[0] == '[') {
    size_t end = hostport.find(']');
    if (end == std::string_view::npos) return fail("missing ']' in address");
    if (end + 1 == hostport.size()) return fail(kMissingPort);
    // The last colon must directly follow the bracket. In [::1]:80:90, end is 4 and i is 8, and a
    // colon follows the bracket, so there are too many; in [::1]x:80 an x follows, so the port
    // counts as missing.
    if (end + 1 != i) {
      if (hostport[end + 1] == ':') return fail(kTooManyColons);
      return fail(kMissingPort);
    }
    host = hostport.substr(1, end - 1);
    j = 1;
    k = end + 1;
  } else {
    host = hostport.substr(0, i);
    // An IPv6 host without brackets is ambiguous: ::1:80 could end in a port or in one more
    // address group.
    if (host.find(':') != std::string_view::npos) return fail(kTooManyColons);
  }
  if (hostport.find('[', j) != std::string_view::npos) return fail("unexpected '[' in address");
  if (hostport.find(']', k) != std::string_view::npos) return fail("unexpected ']' in address");
  return HostPort{std::string(host), std::string(hostport.substr(i + 1))};
}

Result<HostPort> SplitListenAddress(std::string_view hostport) {
  auto hp = SplitHostPort(hostport);
  if (!hp.ok()) return hp;
  const std::string& port = hp->port;
  const std::string where = "address " + std::string(hostport) + ": ";
  if (port.empty()) return Error::New(where + "missing port number (1 to 65535)");
  // Digits are checked before the arithmetic, so a sign, a space or a service name never reaches
  // it.
  if (port.find_first_not_of("0123456789") != std::string::npos)
    return Error::New(where + "port " + Quote(port) + " is not a number (1 to 65535)");
  unsigned long value = 0;
  for (char c : port) {
    value = value * 10 + static_cast<unsigned long>(c - '0');
    // Checked after each digit, so value never exceeds 655359 and a port of any length cannot
    // overflow. Leading zeros are accepted and stay in the returned text.
    if (value > 65535) return Error::New(where + "port " + port + " is out of range (1 to 65535)");
  }
  return hp;
}

std::string ErrorExcerpt(std::string_view text, std::size_t max_bytes) {
  // Trimming first skips leading blank lines, and keeps a mere trailing newline from counting as a
  // cut.
  std::string trimmed = TrimSpace(text);
  std::string_view line = trimmed;
  bool cut = false;
  if (std::size_t end = line.find_first_of("\r\n"); end != std::string_view::npos) {
    line = line.substr(0, end);
    cut = true;
  }
  if (line.size() > max_bytes) {
    // line[keep] is the first byte to drop, and in range because the line is longer than
    // max_bytes. With a two-byte rune at offset 2 and a limit of 3, keep moves from 3 to 2 and the
    // rune is left out whole.
    std::size_t keep = max_bytes;
    // Back up to the start of a rune: continuation bytes are 10xxxxxx.
    while (keep > 0 && (static_cast<unsigned char>(line[keep]) & 0xC0) == 0x80) --keep;
    line = line.substr(0, keep);
    cut = true;
  }
  // The cut may leave white space at the new end, so trim again. The ellipsis comes on top of
  // max_bytes.
  std::string out = TrimSpace(line);
  if (cut) out += "\u2026";
  return out;
}

std::string JoinHostPort(std::string_view host, std::string_view port) {
  std::string out;
  if (host.find(':') != std::string_view::npos) {
    out = "[" + std::string(host) + "]";
  } else {
    out = std::string(host);
  }
  out += ':';
  out += port;
  return out;
}

}  // namespace vc::base
