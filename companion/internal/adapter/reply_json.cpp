/*
 * Turns reply text into a JSON document with an explicit stack of frames instead of recursion.
 * ParseDocument reads a value, Attach puts it into the innermost open container, and AfterValue
 * consumes the comma or closing brackets behind it and, in an object, the next key. When a stream
 * is given, a container whose path matches hands its elements to on_element as they complete and
 * stays empty itself. Values under a refused member go through the same syntax checks with nothing
 * stored. The first failure stops the parse, and its text carries the byte offset.
 */
#include "companion/internal/adapter/reply_json.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>
#include <utility>

namespace vc::adapter {
namespace {

using nlohmann::json;

// A JSON reader for untrusted replies: iterative, nesting bounded, members
// that are not wanted are scanned but never built, and the elements of a
// streamed container are handed over one at a time.
class ReplyParser {
 public:
  ReplyParser(std::string_view text, const ReplyStream* stream)
      : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()), stream_(stream) {
    // The depth check stops the stack from outgrowing this reservation, so open frames are not
    // moved by a reallocation.
    frames_.reserve(kMaxReplyDepth);
  }

  // Usable once per parser, because the root is moved out at the end.
  base::Result<json> Parse(bool allow_trailing) {
    if (!ParseDocument()) return base::Error::New(failure_);
    if (!allow_trailing) {
      SkipSpace();
      if (p_ != end_) {
        Fail(std::string("invalid character ") + Quoted(*p_) + " after top-level value");
        return base::Error::New(failure_);
      }
    }
    return std::move(root_);
  }

 private:
  struct Frame {
    bool object = false;
    // False for everything inside a skipped member: the text is still checked, but no value or key
    // is kept.
    bool build = true;
    bool element = false;   // an element object of a streamed container
    bool on_path = false;   // reached from the root through object members only
    int stream_path = -1;   // >= 0: the elements are streamed
    // Set when keep_member refuses the current key and cleared when that member's value ends.
    bool skip_member = false;
    json value;
    // The name waiting for its value; in an element object it is the name keep_member returned.
    std::string key;
    // Keys from the root down to this container, filled in only when it is reached through
    // objects.
    std::vector<std::string> path;
  };

  static std::string Quoted(char c) {
    if (static_cast<unsigned char>(c) < 0x20) return "'\\x" + std::to_string(static_cast<unsigned char>(c)) + "'";
    return std::string("'") + c + "'";
  }

  // Keeps the first reason only, with the offset at that moment, and returns false so that callers
  // can return the call itself.
  bool Fail(std::string why) {
    if (failure_.empty()) failure_ = std::move(why) + " (at byte " + std::to_string(p_ - begin_) + ")";
    return false;
  }
  bool FailEnd() { return Fail("unexpected end of JSON input"); }

  void SkipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // Whether the value starting now is built, and under which frame settings.
  bool BuildNext() const {
    if (frames_.empty()) return true;
    const Frame& top = frames_.back();
    return top.build && !top.skip_member;
  }

  // For {"a":[1,2]} the loop opens the object and reads the key "a", opens the array, attaches 1,
  // passes the comma, attaches 2, and then AfterValue closes both containers and sets done_.
  bool ParseDocument() {
    // Values and containers alternate: expect a value, then a separator.
    while (true) {
      SkipSpace();
      if (p_ >= end_) return FailEnd();
      char c = *p_;
      if (c == '{' || c == '[') {
        // Tested before the push: with 64 containers open, the next bracket fails.
        if (static_cast<int>(frames_.size()) >= kMaxReplyDepth)
          return Fail("JSON nesting is deeper than " + std::to_string(kMaxReplyDepth) + " levels");
        ++p_;
        OpenContainer(c == '{');
        SkipSpace();
        if (p_ >= end_) return FailEnd();
        // An empty container is recognised only right after its opening bracket. After a comma a
        // value or key is required, so [1,] fails at the closing bracket.
        if (*p_ == (c == '{' ? '}' : ']')) {
          ++p_;
          if (!CloseContainer()) return false;
          if (!AfterValue()) return false;
          if (done_) return true;
          continue;
        }
        if (c == '{' && !ReadKey()) return false;
        continue;
      }
      json v;
      // A null target makes ReadScalar check the syntax without producing a value.
      bool build = BuildNext();
      if (!ReadScalar(build ? &v : nullptr)) return false;
      if (build && !Attach(std::move(v))) return false;
      if (!AfterValue()) return false;
      if (done_) return true;
    }
  }

  // After a complete value: a separator, a close, or the end of the document.
  bool AfterValue() {
    // Loops because one value can end several containers, as the 1 does in [[1]].
    while (true) {
      if (frames_.empty()) {
        done_ = true;
        return true;
      }
      Frame& top = frames_.back();
      // Cleared before a comma can bring in the next key, so a refusal covers one member and not
      // its siblings.
      top.skip_member = false;
      SkipSpace();
      if (p_ >= end_) return FailEnd();
      char c = *p_;
      if (c == ',') {
        ++p_;
        if (top.object) return ReadKey();
        return true;
      }
      if (c == (top.object ? '}' : ']')) {
        ++p_;
        if (!CloseContainer()) return false;
        continue;
      }
      return Fail(std::string("invalid character ") + Quoted(c) + (top.object ? " after object key:value pair"
                                                                             : " after array element"));
    }
  }

  void OpenContainer(bool object) {
    Frame f;
    f.object = object;
    // Inherited from the parent, so a skipped member stays unbuilt at every level below it.
    f.build = BuildNext();
    f.value = object ? json::object() : json::array();
    if (frames_.empty()) {
      f.on_path = true;
    } else {
      const Frame& parent = frames_.back();
      // Children of a streamed container stay off the path, so nothing inside an element can match
      // a stream path. Only object elements are marked, which limits keep_member to their direct
      // members.
      if (parent.stream_path >= 0) {
        f.element = object;
      } else if (parent.on_path && parent.object) {
        f.on_path = true;
        f.path = parent.path;
        f.path.push_back(parent.key);
      }
    }
    // With paths {{"a","b"},{"r","b"}}, the array in {"r":{"b":[]}} has the path {"r","b"} and
    // gets index 1. If a path is listed twice, the later index is used.
    if (stream_ && f.build && f.on_path && !f.element) {
      for (std::size_t i = 0; i < stream_->paths.size(); ++i)
        if (stream_->paths[i] == f.path) f.stream_path = static_cast<int>(i);
    }
    if (!object && f.stream_path < 0) f.on_path = false;
    frames_.push_back(std::move(f));
  }

  // The frame is popped first so that Attach sees the parent on top. A streamed container is
  // attached too, still empty, which lets the caller check its presence and type.
  bool CloseContainer() {
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    if (!f.build) return true;
    return Attach(std::move(f.value));
  }

  bool Attach(json v) {
    if (frames_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Frame& parent = frames_.back();
    if (parent.stream_path >= 0) {
      // The element goes straight to the callback and is not stored, so this parser holds one
      // built element at a time.
      stream_->on_element(parent.stream_path, parent.object ? parent.key : std::string(), std::move(v));
    } else if (parent.object) {
      // A repeated key overwrites the earlier value, also when keep_member maps two names to the
      // same one.
      parent.value[parent.key] = std::move(v);
    } else {
      parent.value.push_back(std::move(v));
    }
    return true;
  }

  bool ReadKey() {
    SkipSpace();
    if (p_ >= end_) return FailEnd();
    if (*p_ != '"') return Fail(std::string("invalid character ") + Quoted(*p_) + " looking for beginning of object key string");
    Frame& top = frames_.back();
    std::string key;
    // In an unbuilt frame the key is checked and dropped.
    if (!ReadString(top.build ? &key : nullptr)) return false;
    SkipSpace();
    if (p_ >= end_) return FailEnd();
    if (*p_ != ':') return Fail(std::string("invalid character ") + Quoted(*p_) + " after object key");
    ++p_;
    if (!top.build) return true;
    // An element frame exists only under a streamed container, so stream_ is not null here.
    if (top.element && stream_->keep_member) {
      std::optional<std::string> kept = stream_->keep_member(key);
      if (!kept) {
        top.skip_member = true;
        return true;
      }
      top.key = std::move(*kept);
      return true;
    }
    top.key = std::move(key);
    return true;
  }

  bool ReadScalar(json* out) {
    char c = *p_;
    if (c == '"') {
      if (!out) return ReadString(nullptr);
      std::string s;
      if (!ReadString(&s)) return false;
      *out = std::move(s);
      return true;
    }
    if (c == 't') return Literal("true", out, json(true));
    if (c == 'f') return Literal("false", out, json(false));
    if (c == 'n') return Literal("null", out, json(nullptr));
    if (c == '-' || (c >= '0' && c <= '9')) return ReadNumber(out);
    return Fail(std::string("invalid character ") + Quoted(c) + " looking for beginning of value");
  }

  bool Literal(std::string_view word, json* out, json value) {
    // Too few bytes left counts as a cut-off reply before the letters are compared, so a text
    // ending in "tru" reports an unexpected end.
    if (static_cast<std::size_t>(end_ - p_) < word.size()) return FailEnd();
    if (std::memcmp(p_, word.data(), word.size()) != 0) return Fail("invalid literal");
    p_ += word.size();
    if (out) *out = std::move(value);
    return true;
  }

  // Walks the JSON number grammar before converting. A leading zero ends the integer part, so in
  // [01] the 0 is read and AfterValue refuses the 1.
  bool ReadNumber(json* out) {
    const char* start = p_;
    if (*p_ == '-') ++p_;
    if (p_ >= end_) return FailEnd();
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
      return Fail("invalid number");
    }
    bool integer = true;
    if (p_ < end_ && *p_ == '.') {
      integer = false;
      ++p_;
      if (p_ >= end_ || *p_ < '0' || *p_ > '9') return Fail("invalid number");
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ >= end_ || *p_ < '0' || *p_ > '9') return Fail("invalid number");
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    // A skipped number is not converted, so its size cannot fail the reply.
    if (!out) return true;
    // Whole numbers stay exact: negative ones as int64, the others as uint64. One that fits
    // neither, such as 18446744073709551616, falls through to double.
    if (integer) {
      if (*start == '-') {
        int64_t v;
        auto r = std::from_chars(start, p_, v);
        if (r.ec == std::errc() && r.ptr == p_) {
          *out = v;
          return true;
        }
      } else {
        uint64_t v;
        auto r = std::from_chars(start, p_, v);
        if (r.ec == std::errc() && r.ptr == p_) {
          *out = v;
          return true;
        }
      }
    }
    double d = 0;
    auto r = std::from_chars(start, p_, d);
    if (r.ec == std::errc::result_out_of_range) {
      // Too small rounds to zero; too large has no value.
      std::string_view lit(start, static_cast<std::size_t>(p_ - start));
      // Looks at the exponent's sign only: 1e-400 becomes 0, while 1e400 fails with at most 32
      // characters of it quoted.
      if (lit.find("e-") == std::string_view::npos && lit.find("E-") == std::string_view::npos)
        return Fail("number " + std::string(lit.substr(0, 32)) + " is out of range");
      d = 0;
    } else if (r.ec != std::errc() || r.ptr != p_) {
      return Fail("invalid number");
    }
    *out = d;
    return true;
  }

  static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Moves p_ past the four digits only when all are hexadecimal, so an error offset points at the
  // first of them.
  bool Read4(uint32_t* u) {
    if (end_ - p_ < 4) return FailEnd();
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      int h = Hex(p_[i]);
      if (h < 0) return Fail("invalid \\u escape in string");
      v = v * 16 + static_cast<uint32_t>(h);
    }
    p_ += 4;
    *u = v;
    return true;
  }

  // Writes one to four bytes by size; 0x20AC takes the third branch and becomes E2 82 AC. Callers
  // must replace surrogates first, since this function would encode them as they are.
  static void AppendUtf8(std::string* out, uint32_t r) {
    if (r < 0x80) {
      out->push_back(static_cast<char>(r));
    } else if (r < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (r >> 6)));
      out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
    } else if (r < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (r >> 12)));
      out->push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (r >> 18)));
      out->push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
    }
  }

  // At an opening quote. With out, the unescaped text is stored there.
  bool ReadString(std::string* out) {
    ++p_;
    while (true) {
      // Plain text is copied in runs between escapes. Bytes from 0x80 up pass without a UTF-8
      // check, so a built string can hold invalid UTF-8.
      const char* run = p_;
      while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) ++p_;
      if (out) out->append(run, static_cast<std::size_t>(p_ - run));
      if (p_ >= end_) return FailEnd();
      char c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c != '\\') return Fail("invalid control character in string");
      ++p_;
      if (p_ >= end_) return FailEnd();
      char e = *p_++;
      char plain = 0;
      switch (e) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
          uint32_t u = 0;
          if (!Read4(&u)) return false;
          if (u >= 0xD800 && u < 0xDC00 && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
            const char* save = p_;
            p_ += 2;
            uint32_t lo = 0;
            if (!Read4(&lo)) return false;
            if (lo >= 0xDC00 && lo < 0xE000) {
              u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
            } else {
              p_ = save;  // a lone high surrogate; the next escape stands alone
              u = 0xFFFD;
            }
          } else if (u >= 0xD800 && u < 0xE000) {
            // A lone surrogate has no valid UTF-8 form, so the replacement character stands in for
            // it.
            u = 0xFFFD;
          }
          if (out) AppendUtf8(out, u);
          continue;
        }
        default: return Fail("invalid escape in string");
      }
      if (out) out->push_back(plain);
    }
  }

  const char* p_;
  const char* begin_;
  const char* end_;
  const ReplyStream* stream_;
  std::vector<Frame> frames_;
  json root_;
  // Tells ParseDocument that the root value is complete; without it, true from AfterValue means
  // another value must follow.
  bool done_ = false;
  std::string failure_;
};

}  // namespace

// Elements are delivered during the parse, so on_element may already have run when an error comes
// back; callers must then discard what they collected. The text and the stream must stay alive for
// the whole call.
base::Result<nlohmann::json> ParseReply(std::string_view text, bool allow_trailing, const ReplyStream* stream) {
  ReplyParser parser(text, stream);
  return parser.Parse(allow_trailing);
}

std::string JsonText(const nlohmann::json& v) { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

}  // namespace vc::adapter
