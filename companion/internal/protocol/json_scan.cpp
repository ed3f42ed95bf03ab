#include "companion/internal/protocol/json_scan.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "companion/internal/base/text.h"

namespace vc::protocol::json_scan {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Compact text has no whitespace between tokens: one compare settles most calls.
inline std::size_t SkipWhitespace(std::string_view s, std::size_t pos) {
  while (pos < s.size() && static_cast<unsigned char>(s[pos]) <= ' ' && IsSpace(s[pos])) ++pos;
  return pos;
}

// Word-at-a-time tests for runs of plain bytes in strings: each tells
// whether any of the eight bytes of w equals c (or is below n).
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
inline std::uint64_t Load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
// Each mask has the high bit set in the first byte that matches (bits of
// later bytes may be set wrongly, which the lowest set bit never is).
inline std::uint64_t ZeroBytes(std::uint64_t w) { return (w - kOnes) & ~w & kHighs; }
inline std::uint64_t BytesEqual(std::uint64_t w, unsigned char c) { return ZeroBytes(w ^ (kOnes * c)); }
inline std::uint64_t BytesBelow(std::uint64_t w, unsigned char n) {  // n <= 128
  return (w - kOnes * n) & ~w & kHighs;
}

#if defined(__GNUC__)
#define VC_ALWAYS_INLINE [[gnu::always_inline]] inline
#define VC_ALWAYS_LAMBDA __attribute__((always_inline))
#else
#define VC_ALWAYS_INLINE inline
#define VC_ALWAYS_LAMBDA
#endif

// Index of the first byte at or after pos that is a quote, a backslash or a
// control byte (or the end).
VC_ALWAYS_INLINE std::size_t PlainStringBytesEnd(std::string_view s, std::size_t pos) {
#if defined(__SSE2__)
  // Sixteen bytes at a time: most keys and short values end in the first block.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i below_space = _mm_set1_epi8(0x1F);
  while (pos + 16 <= s.size()) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + pos));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, below_space), v);  // v <= 0x1F
    const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), control);
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
    if (mask != 0) return pos + static_cast<std::size_t>(std::countr_zero(mask));
    pos += 16;
  }
#endif
  while (pos + 8 <= s.size()) {
    const std::uint64_t w = Load8(s.data() + pos);
    const std::uint64_t stop = BytesEqual(w, '"') | BytesEqual(w, '\\') | BytesBelow(w, 0x20);
    if (stop != 0) {
      // On little-endian machines the first byte in memory is the lowest.
      if constexpr (std::endian::native == std::endian::little) return pos + std::countr_zero(stop) / 8;
      break;
    }
    pos += 8;
  }
  while (pos < s.size()) {
    const auto u = static_cast<unsigned char>(s[pos]);
    if (u == '"' || u == '\\' || u < 0x20) break;
    ++pos;
  }
  return pos;
}

// The same, out of line, for the token-by-token readers below; only the
// validity check's loop has the body inlined.
std::size_t SkipStringBytes(std::string_view s, std::size_t pos) { return PlainStringBytesEnd(s, pos); }

// The offending byte is quoted as if it were the rune of the same value.
std::string QuoteChar(char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  std::string rune;
  base::AppendRune(rune, static_cast<unsigned char>(c));
  std::string q = base::Quote(rune);
  return "'" + q.substr(1, q.size() - 2) + "'";
}

base::Error InvalidChar(char c, std::string_view context) {
  std::string text = "invalid character ";
  text += QuoteChar(c);
  text += ' ';
  text += context;
  return base::Error::New(std::move(text));
}

base::Error UnexpectedEnd() { return base::Error::New("unexpected end of JSON input"); }

// The end of the valid value starting at s[pos], or npos when the value is
// invalid, ends early or nests deeper than this check keeps track of. It
// accepts exactly what the Validator below accepts and nothing more; the
// Validator reads again whatever this refuses, for the error's exact text.
// One loop with the position in a register: a torrent list is tens of
// thousands of short tokens.
std::size_t ValidValueEnd(std::string_view s, std::size_t pos, std::size_t depth_base) {
  constexpr std::size_t kNpos = std::string_view::npos;
  constexpr std::size_t kTracked = 64;
  char open[kTracked];  // '{' or '[' for each open container
  std::size_t depth = 0;
  const std::size_t n = s.size();
  auto string_end = [&](std::size_t at) VC_ALWAYS_LAMBDA -> std::size_t {  // at: the opening quote
    ++at;
    while (true) {
      at = PlainStringBytesEnd(s, at);
      if (at >= n) return kNpos;
      if (s[at] == '"') return at + 1;
      if (s[at] != '\\' || at + 1 >= n) return kNpos;
      switch (s[at + 1]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          at += 2;
          break;
        case 'u':
          if (at + 6 > n || !IsHex(s[at + 2]) || !IsHex(s[at + 3]) || !IsHex(s[at + 4]) || !IsHex(s[at + 5]))
            return kNpos;
          at += 6;
          break;
        default:
          return kNpos;
      }
    }
  };
  auto digits_end = [&](std::size_t at) {
    while (at < n && IsDigit(s[at])) ++at;
    return at;
  };
  auto number_end = [&](std::size_t at) -> std::size_t {
    if (s[at] == '-') ++at;
    if (at >= n || !IsDigit(s[at])) return kNpos;
    at = s[at] == '0' ? at + 1 : digits_end(at);
    if (at < n && s[at] == '.') {
      if (++at >= n || !IsDigit(s[at])) return kNpos;
      at = digits_end(at);
    }
    if (at < n && (s[at] == 'e' || s[at] == 'E')) {
      if (++at < n && (s[at] == '+' || s[at] == '-')) ++at;
      if (at >= n || !IsDigit(s[at])) return kNpos;
      at = digits_end(at);
    }
    return at;
  };
  auto literal_end = [&](std::size_t at, std::string_view word) -> std::size_t {
    return s.compare(at, word.size(), word) == 0 ? at + word.size() : kNpos;
  };
  // A member's key and colon at `at`; gives where its value starts.
  auto member_value_start = [&](std::size_t at) VC_ALWAYS_LAMBDA -> std::size_t {
    if (at >= n || s[at] != '"' || (at = string_end(at)) == kNpos) return kNpos;
    at = SkipWhitespace(s, at);
    if (at >= n || s[at] != ':') return kNpos;
    return SkipWhitespace(s, at + 1);
  };

  while (true) {
    // A value at pos.
    if (pos >= n) return kNpos;
    const char c = s[pos];
    if (c == '{' || c == '[') {
      if (depth + depth_base >= kMaxDepth || depth == kTracked) return kNpos;
      pos = SkipWhitespace(s, pos + 1);
      if (pos >= n) return kNpos;
      if (s[pos] == (c == '{' ? '}' : ']')) {
        ++pos;
      } else {
        open[depth++] = c;
        if (c == '{') pos = member_value_start(pos);
        continue;  // the first element or member's value
      }
    } else if (c == '"') {
      pos = string_end(pos);
    } else if (c == '-' || IsDigit(c)) {
      pos = number_end(pos);
    } else if (c == 't') {
      pos = literal_end(pos, "true");
    } else if (c == 'f') {
      pos = literal_end(pos, "false");
    } else if (c == 'n') {
      pos = literal_end(pos, "null");
    } else {
      return kNpos;
    }
    if (pos == kNpos) return kNpos;
    // After a value: the next element or member, or closing brackets.
    while (true) {
      if (depth == 0) return pos;
      pos = SkipWhitespace(s, pos);
      if (pos >= n) return kNpos;
      const bool in_object = open[depth - 1] == '{';
      if (s[pos] == ',') {
        pos = SkipWhitespace(s, pos + 1);
        if (in_object) pos = member_value_start(pos);
        break;  // the next value
      }
      if (s[pos] != (in_object ? '}' : ']')) return kNpos;
      ++pos;
      --depth;
    }
  }
}

class Validator {
 public:
  explicit Validator(std::string_view s) : s_(s) {}

  base::Error Run() {
    pos_ = SkipWhitespace(s_, 0);
    if (base::Error err = WholeValue()) return err;
    return End();
  }

  // The top-level object at pos_, each member handed to `member` once read.
  base::Error RunObject(const std::function<void(std::string_view, std::string_view)>& member) {
    pos_ = SkipWhitespace(s_, 0);
    pos_ = SkipWhitespace(s_, pos_ + 1);  // the opening brace
    if (pos_ >= s_.size()) return UnexpectedEnd();
    if (s_[pos_] == '}') {
      ++pos_;
      return End();
    }
    depth_base_ = 1;
    while (true) {
      const std::size_t key_start = pos_;
      std::size_t key_end = 0;
      if (base::Error err = Key(&key_end)) return err;
      const std::size_t value_start = pos_;
      if (base::Error err = WholeValue()) return err;
      member(s_.substr(key_start, key_end - key_start), s_.substr(value_start, pos_ - value_start));
      pos_ = SkipWhitespace(s_, pos_);
      if (pos_ >= s_.size()) return UnexpectedEnd();
      const char c = s_[pos_];
      if (c == '}') break;
      if (c != ',') return InvalidChar(c, "after object key:value pair");
      pos_ = SkipWhitespace(s_, pos_ + 1);
    }
    ++pos_;
    return End();
  }

 private:
  // What may follow the top-level value: whitespace only.
  base::Error End() {
    pos_ = SkipWhitespace(s_, pos_);
    if (pos_ < s_.size()) return InvalidChar(s_[pos_], "after top-level value");
    return {};
  }

  // One value at pos_, containers read to their end; leaves pos_ just past it.
  base::Error WholeValue() {
    if (const std::size_t end = ValidValueEnd(s_, pos_, depth_base_); end != std::string_view::npos) {
      pos_ = end;
      return {};
    }
    // Read again token by token for the error's text.
    if (base::Error err = Value()) return err;
    while (true) {
      if (stack_.empty()) break;
      pos_ = SkipWhitespace(s_, pos_);
      if (pos_ >= s_.size()) return UnexpectedEnd();
      const char c = s_[pos_];
      const bool in_object = stack_.back() == '{';
      if (c == ',') {
        pos_ = SkipWhitespace(s_, pos_ + 1);
        if (in_object) {
          if (base::Error err = Key()) return err;
        }
        if (base::Error err = Value()) return err;
      } else if (c == (in_object ? '}' : ']')) {
        ++pos_;
        stack_.pop_back();
      } else {
        return InvalidChar(c, in_object ? "after object key:value pair" : "after array element");
      }
    }
    return {};
  }

  // A key string and its colon; pos_ is at the key's first byte. key_end,
  // when given, receives the index just past the key's closing quote.
  base::Error Key(std::size_t* key_end = nullptr) {
    if (pos_ >= s_.size()) return UnexpectedEnd();
    if (s_[pos_] != '"') return InvalidChar(s_[pos_], "looking for beginning of object key string");
    if (base::Error err = String()) return err;
    if (key_end) *key_end = pos_;
    pos_ = SkipWhitespace(s_, pos_);
    if (pos_ >= s_.size()) return UnexpectedEnd();
    if (s_[pos_] != ':') return InvalidChar(s_[pos_], "after object key");
    pos_ = SkipWhitespace(s_, pos_ + 1);
    return {};
  }

  // One value at pos_. Containers are opened here and closed by Run's loop;
  // an empty container is closed at once. Leaves pos_ after what it read.
  base::Error Value() {
    while (true) {
      if (pos_ >= s_.size()) return UnexpectedEnd();
      const char c = s_[pos_];
      if (c == '{' || c == '[') {
        if (stack_.size() + depth_base_ >= kMaxDepth) return InvalidChar(c, "exceeded max depth");
        pos_ = SkipWhitespace(s_, pos_ + 1);
        if (pos_ >= s_.size()) return UnexpectedEnd();
        const char close = c == '{' ? '}' : ']';
        if (s_[pos_] == close) {
          ++pos_;
          return {};
        }
        stack_.push_back(c);
        if (c == '{') {
          if (base::Error err = Key()) return err;
        }
        continue;  // the first member's value
      }
      if (c == '"') return String();
      if (c == '-' || IsDigit(c)) return Number();
      if (c == 't') return Literal("true");
      if (c == 'f') return Literal("false");
      if (c == 'n') return Literal("null");
      return InvalidChar(c, "looking for beginning of value");
    }
  }

  base::Error String() {
    ++pos_;  // opening quote
    while (true) {
      pos_ = SkipStringBytes(s_, pos_);
      if (pos_ >= s_.size()) return UnexpectedEnd();
      const char c = s_[pos_];
      if (c == '"') {
        ++pos_;
        return {};
      }
      if (c != '\\') return InvalidChar(c, "in string literal");
      if (++pos_ >= s_.size()) return UnexpectedEnd();
      const char e = s_[pos_];
      switch (e) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          ++pos_;
          break;
        case 'u':
          ++pos_;
          for (int i = 0; i < 4; ++i, ++pos_) {
            if (pos_ >= s_.size()) return UnexpectedEnd();
            if (!IsHex(s_[pos_])) return InvalidChar(s_[pos_], "in \\u hexadecimal character escape");
          }
          break;
        default:
          return InvalidChar(e, "in string escape code");
      }
    }
  }

  base::Error Number() {
    if (s_[pos_] == '-') {
      if (++pos_ >= s_.size()) return UnexpectedEnd();
      if (!IsDigit(s_[pos_])) return InvalidChar(s_[pos_], "in numeric literal");
    }
    if (s_[pos_] == '0') {
      ++pos_;
    } else {
      while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      if (++pos_ >= s_.size()) return UnexpectedEnd();
      if (!IsDigit(s_[pos_])) return InvalidChar(s_[pos_], "after decimal point in numeric literal");
      while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      if (++pos_ >= s_.size()) return UnexpectedEnd();
      if (s_[pos_] == '+' || s_[pos_] == '-') {
        if (++pos_ >= s_.size()) return UnexpectedEnd();
      }
      if (!IsDigit(s_[pos_])) return InvalidChar(s_[pos_], "in exponent of numeric literal");
      while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
    }
    return {};
  }

  base::Error Literal(std::string_view word) {
    for (std::size_t i = 0; i < word.size(); ++i, ++pos_) {
      if (pos_ >= s_.size()) return UnexpectedEnd();
      if (s_[pos_] != word[i]) {
        std::string context = "in literal ";
        context += word;
        context += " (expecting ";
        context += QuoteChar(word[i]);
        context += ')';
        return InvalidChar(s_[pos_], context);
      }
    }
    return {};
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::size_t depth_base_ = 0;  // containers open around the value being read
  std::vector<char> stack_;     // '{' or '[' for each open container
};

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

char32_t ReadHex4(std::string_view s, std::size_t at) {
  char32_t r = 0;
  for (std::size_t i = 0; i < 4; ++i) r = (r << 4) | static_cast<char32_t>(HexValue(s[at + i]));
  return r;
}

}  // namespace

base::Error Validate(std::string_view text) { return Validator(text).Run(); }

base::Error ValidateObject(std::string_view text,
                           const std::function<void(std::string_view key, std::string_view value)>& member) {
  return Validator(text).RunObject(member);
}

std::size_t SkipSpace(std::string_view text, std::size_t pos) { return SkipWhitespace(text, pos); }

std::size_t SkipValue(std::string_view text, std::size_t pos) {
  std::size_t depth = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '"') {
      ++pos;
      while (true) {
        pos = SkipStringBytes(text, pos);
        if (text[pos] == '"') break;
        pos += 2;  // an escape; control bytes cannot occur in valid text
      }
      ++pos;
    } else if (c == '{' || c == '[') {
      ++depth;
      ++pos;
    } else if (c == '}' || c == ']') {
      --depth;
      ++pos;
    } else if (depth > 0) {
      ++pos;
    } else {
      // A number or a literal at the top: it ends where the next token begins.
      while (pos < text.size() && !IsSpace(text[pos]) && text[pos] != ',' && text[pos] != '}' &&
             text[pos] != ']')
        ++pos;
      return pos;
    }
    if (depth == 0) return pos;
  }
  return pos;
}

std::string Unquote(std::string_view literal) {
  std::string_view s = literal.substr(1, literal.size() - 2);
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto u = static_cast<unsigned char>(s[i]);
    if (u == '\\') {
      const char e = s[i + 1];
      i += 2;
      switch (e) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          char32_t r = ReadHex4(s, i);
          i += 4;
          if (r >= 0xD800 && r < 0xDC00) {
            // A high surrogate counts only when a low one follows at once.
            if (i + 6 <= s.size() && s[i] == '\\' && s[i + 1] == 'u') {
              const char32_t lo = ReadHex4(s, i + 2);
              if (lo >= 0xDC00 && lo < 0xE000) {
                r = 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00);
                i += 6;
              } else {
                r = 0xFFFD;
              }
            } else {
              r = 0xFFFD;
            }
          } else if (r >= 0xDC00 && r < 0xE000) {
            r = 0xFFFD;
          }
          base::AppendRune(out, r);
          break;
        }
        default: out += e; break;  // '"', '\\', '/'
      }
    } else if (u < 0x80) {
      out += s[i++];
    } else {
      const base::DecodedRune d = base::DecodeRune(s.substr(i));
      if (d.rune == 0xFFFD && d.width == 1) {
        base::AppendRune(out, 0xFFFD);
      } else {
        out.append(s.substr(i, d.width));
      }
      i += d.width;
    }
  }
  return out;
}

void AppendCompact(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (IsSpace(c)) {
      ++i;
      continue;
    }
    if (c != '"') {
      out += c;
      ++i;
      continue;
    }
    out += '"';
    ++i;
    while (true) {
      // A run of bytes that need nothing done.
      std::size_t run = i;
      while (run + 8 <= n) {
        const std::uint64_t w = Load8(text.data() + run);
        const std::uint64_t stop = BytesEqual(w, '"') | BytesEqual(w, '\\') | BytesEqual(w, '<') |
                                   BytesEqual(w, '>') | BytesEqual(w, '&') | BytesEqual(w, 0xE2);
        if (stop != 0) {
          if constexpr (std::endian::native == std::endian::little) run += std::countr_zero(stop) / 8;
          break;
        }
        run += 8;
      }
      while (run < n) {
        const char b = text[run];
        if (b == '"' || b == '\\' || b == '<' || b == '>' || b == '&' || b == '\xE2') break;
        ++run;
      }
      out.append(text.substr(i, run - i));
      i = run;
      const char b = text[i];
      if (b == '"') {
        out += '"';
        ++i;
        break;
      }
      if (b == '\\') {
        out.append(text.substr(i, 2));
        i += 2;
      } else if (b == '<') {
        out += "\\u003c";
        ++i;
      } else if (b == '>') {
        out += "\\u003e";
        ++i;
      } else if (b == '&') {
        out += "\\u0026";
        ++i;
      } else if (i + 2 < n && text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
        out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
        i += 3;
      } else {
        out += b;
        ++i;
      }
    }
  }
}

}  // namespace vc::protocol::json_scan
