/*
 * Converts bytes to and from base64 and base32 text. Encoding cuts 24-bit groups into six-bit
 * indexes; decoding looks characters up in a 256-entry reverse table built from the same alphabet,
 * so both directions agree. The public base64 functions only pick the alphabet, table and padding
 * rule for the shared Encode and Decode, while base32 runs its own bit accumulator. A failed
 * decode returns an error with a byte offset and no partial output.
 */
#include "companion/internal/base/base64.h"

#include <array>

namespace vc::base {
namespace {

constexpr std::string_view kStdAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view kBase32Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

using DecodeMap = std::array<uint8_t, 256>;

DecodeMap MakeMap(std::string_view alphabet) {
  DecodeMap m;
  // 0xFF can mark characters outside the alphabet because real values stop at 63.
  m.fill(0xFF);
  for (size_t i = 0; i < alphabet.size(); ++i) m[static_cast<unsigned char>(alphabet[i])] = static_cast<uint8_t>(i);
  return m;
}

Error Corrupt(size_t at, std::string_view kind) {
  return Error::New("illegal " + std::string(kind) + " data at input byte " + std::to_string(at));
}

std::string Encode(std::string_view src, std::string_view alphabet, bool pad) {
  std::string out;
  out.reserve((src.size() + 2) / 3 * 4);
  size_t i = 0;
  auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(src[k])); };
  for (; i + 3 <= src.size(); i += 3) {
    uint32_t v = b(i) << 16 | b(i + 1) << 8 | b(i + 2);
    out += alphabet[v >> 18 & 0x3F];
    out += alphabet[v >> 12 & 0x3F];
    out += alphabet[v >> 6 & 0x3F];
    out += alphabet[v & 0x3F];
  }
  size_t rem = src.size() - i;
  if (rem == 0) return out;
  // Missing bytes count as zero bits. For "f" (0x66) v is 0x660000, which gives indexes 25 and 32,
  // so "Zg" and then "==" if padded.
  uint32_t v = b(i) << 16;
  if (rem == 2) v |= b(i + 1) << 8;
  out += alphabet[v >> 18 & 0x3F];
  out += alphabet[v >> 12 & 0x3F];
  if (rem == 2) {
    out += alphabet[v >> 6 & 0x3F];
    if (pad) out += '=';
  } else if (pad) {
    out += "==";
  }
  return out;
}

// Decodes four characters at a time, non-strict, with or without '='.
Result<std::string> Decode(std::string_view src, const DecodeMap& map, bool padded) {
  std::string out;
  out.reserve(src.size() / 4 * 3 + 3);
  size_t si = 0;
  auto is_nl = [](char c) { return c == '\n' || c == '\r'; };
  while (si < src.size()) {
    uint8_t dbuf[4] = {0, 0, 0, 0};
    size_t dlen = 4;
    Error trailing;
    for (size_t j = 0; j < 4; ++j) {
      if (si == src.size()) {
        if (j == 0) return out;
        // One character carries only six bits, less than a byte. Without newlines in the group, si
        // - j is its start: padded "Zm9vYg" ends with si 6 and j 2, so it reports 4.
        if (j == 1 || padded) return Corrupt(si - j, "base64");
        dlen = j;
        break;
      }
      char in = src[si++];
      uint8_t v = map[static_cast<unsigned char>(in)];
      if (v != 0xFF) {
        dbuf[j] = v;
        continue;
      }
      if (is_nl(in)) {
        // Cancels the loop's ++j so a newline takes no slot. At j == 0 the unsigned value wraps
        // and the increment brings it back to 0.
        --j;
        continue;
      }
      if (!padded || in != '=') return Corrupt(si - 1, "base64");
      if (j == 0 || j == 1) return Corrupt(si - 1, "base64");
      // Two characters need a second '=', possibly after newlines; three need just the one already
      // read.
      if (j == 2) {
        while (si < src.size() && is_nl(src[si])) ++si;
        if (si == src.size()) return Corrupt(src.size(), "base64");
        if (src[si] != '=') return Corrupt(si - 1, "base64");
        ++si;
      }
      while (si < src.size() && is_nl(src[si])) ++si;
      if (si < src.size()) trailing = Corrupt(si, "base64");
      dlen = j;
      break;
    }
    uint32_t val = uint32_t{dbuf[0]} << 18 | uint32_t{dbuf[1]} << 12 | uint32_t{dbuf[2]} << 6 | dbuf[3];
    // A group of dlen characters yields dlen - 1 bytes, and leftover low bits are dropped, so "Zh"
    // decodes to "f" just as "Zg" does.
    if (dlen >= 2) out += static_cast<char>(val >> 16);
    if (dlen >= 3) out += static_cast<char>(val >> 8);
    if (dlen >= 4) out += static_cast<char>(val);
    if (trailing) return trailing;
  }
  return out;
}

}  // namespace

std::string Base64StdEncode(std::string_view bytes) { return Encode(bytes, kStdAlphabet, true); }
std::string Base64UrlEncode(std::string_view bytes) { return Encode(bytes, kUrlAlphabet, false); }

Result<std::string> Base64StdDecode(std::string_view text) {
  // Built once, on the first call; initialization of a local static is thread-safe.
  static const DecodeMap map = MakeMap(kStdAlphabet);
  return Decode(text, map, true);
}

Result<std::string> Base64UrlDecode(std::string_view text) {
  static const DecodeMap map = MakeMap(kUrlAlphabet);
  return Decode(text, map, false);
}

Result<std::string> Base32StdDecodeNoPad(std::string_view text) {
  static const DecodeMap map = MakeMap(kBase32Alphabet);
  std::string out;
  uint64_t acc = 0;
  int bits = 0;
  size_t n = 0;  // characters taken; newlines are skipped and not counted
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n' || c == '\r') continue;
    uint8_t v = map[static_cast<unsigned char>(c)];
    if (v == 0xFF) return Corrupt(i, "base32");
    acc = acc << 5 | v;
    bits += 5;
    ++n;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(acc >> bits);
      // Keeps just the unused bits, fewer than eight, so acc cannot overflow on long input. "MZ"
      // gives 12 << 5 | 25 = 409; 409 >> 2 is 102, 'f', and 1 stays behind.
      acc &= (uint64_t{1} << bits) - 1;
    }
  }
  // A final group of 1, 3 or 6 characters cannot come from any byte count.
  size_t tail = n % 8;
  if (tail == 1 || tail == 3 || tail == 6) return Corrupt(text.size(), "base32");
  return out;
}

}  // namespace vc::base
