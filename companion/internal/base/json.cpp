#include "companion/internal/base/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include "companion/internal/base/text.h"

namespace vc::base {
namespace {

constexpr char kLowerHex[] = "0123456789abcdef";
// Deeper nesting is refused when read. Copying, comparing and writing a
// value recurse once a level, and some threads have small stacks (512 KiB
// on macOS): what comes from outside stays far from that. No document the
// companion reads needs more than a handful of levels.
constexpr size_t kMaxDepth = 100;

// ---------------------------------------------------------------- writing

// Bytes written as they are: printable ASCII but for the escaped ones.
bool IsPlainByte(unsigned char c, bool escape_html) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && !(escape_html && (c == '<' || c == '>' || c == '&'));
}

void AppendEscaped(std::string& out, std::string_view s, bool escape_html) {
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    // Long runs of plain bytes (Base64 bodies, names) are copied at once.
    size_t run = i;
    while (run < s.size() && IsPlainByte(static_cast<unsigned char>(s[run]), escape_html)) ++run;
    if (run > i) {
      out.append(s.data() + i, run - i);
      i = run;
      if (i == s.size()) break;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20 || (escape_html && (c == '<' || c == '>' || c == '&'))) {
            out += "\\u00";
            out += kLowerHex[c >> 4];
            out += kLowerHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    DecodedRune d = DecodeRune(s.substr(i));
    if (d.rune == 0xFFFD && d.width == 1) {
      out += "\\ufffd";
    } else if (d.rune == 0x2028 || d.rune == 0x2029) {
      out += d.rune == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, d.width));
    }
    i += d.width;
  }
  out += '"';
}

// The float form: shortest round-trip digits, plain notation between
// 1e-6 and 1e21, otherwise exponent form with at least one exponent digit.
void AppendFloat(std::string& out, double f) {
  char buf[64];
  double a = std::fabs(f);
  bool exp = a != 0 && (a < 1e-6 || a >= 1e21);
  auto res = std::to_chars(buf, buf + sizeof buf, f, exp ? std::chars_format::scientific : std::chars_format::fixed);
  std::string s(buf, res.ptr);
  if (exp) {
    size_t n = s.size();
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
    n = s.size();
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '+' && s[n - 2] == '0') s.erase(n - 2, 1);
  }
  out += s;
}

struct Indent {
  bool on = false;
  std::string_view prefix;
  std::string_view unit;
};

void NewLine(std::string& out, const Indent& ind, int depth) {
  out += '\n';
  out += ind.prefix;
  for (int i = 0; i < depth; ++i) out += ind.unit;
}

template <class J>
Error AppendValue(std::string& out, const J& v, const Indent& ind, int depth, bool nan_as_null) {
  using T = nlohmann::detail::value_t;
  switch (v.type()) {
    case T::null:
    case T::discarded:
    case T::binary:
      out += "null";
      return {};
    case T::boolean:
      out += v.template get<bool>() ? "true" : "false";
      return {};
    case T::number_integer:
      out += std::to_string(v.template get<int64_t>());
      return {};
    case T::number_unsigned:
      out += std::to_string(v.template get<uint64_t>());
      return {};
    case T::number_float: {
      double f = v.template get<double>();
      if (!std::isfinite(f)) {
        if (nan_as_null) {
          out += "null";
          return {};
        }
        return Error::New(std::string("json: unsupported value: ") + (std::isnan(f) ? "NaN" : f > 0 ? "+Inf" : "-Inf"));
      }
      AppendFloat(out, f);
      return {};
    }
    case T::string:
      AppendEscaped(out, v.template get_ref<const std::string&>(), true);
      return {};
    case T::array: {
      if (v.empty()) {
        out += "[]";
        return {};
      }
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        if (ind.on) NewLine(out, ind, depth + 1);
        if (Error err = AppendValue(out, e, ind, depth + 1, nan_as_null)) return err;
      }
      if (ind.on) NewLine(out, ind, depth);
      out += ']';
      return {};
    }
    case T::object: {
      if (v.empty()) {
        out += "{}";
        return {};
      }
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        if (ind.on) NewLine(out, ind, depth + 1);
        AppendEscaped(out, it.key(), true);
        out += ind.on ? ": " : ":";
        if (Error err = AppendValue(out, it.value(), ind, depth + 1, nan_as_null)) return err;
      }
      if (ind.on) NewLine(out, ind, depth);
      out += '}';
      return {};
    }
  }
  return {};
}

template <class J>
Result<std::string> MarshalImpl(const J& v, Indent ind) {
  std::string out;
  if (Error err = AppendValue(out, v, ind, 0, false)) return err;
  return out;
}

// ---------------------------------------------------------------- reading

std::string QuoteChar(unsigned char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  std::string s;
  AppendRune(s, c);  // the byte is quoted as the rune of the same number
  std::string q = Quote(s);
  return "'" + q.substr(1, q.size() - 2) + "'";
}

struct ParseFailure {
  bool eof = false;  // ran out of input inside a value
  std::string message;
};

// A JSON parser with the grammar and error texts above that builds an ordered
// value. A repeated key keeps its last value at its last position.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  // Parses one value starting after leading white space. On success pos()
  // is just after the value.
  bool ParseValue(OrderedJson& out) {
    struct Frame {
      OrderedJson value;
      std::string key;
      std::unordered_set<std::string> seen;
    };
    std::vector<Frame> stack;
    OrderedJson scalar;

    // Adds a finished value to its parent, or returns true when it is the top value.
    auto finish = [&](OrderedJson v) -> bool {
      if (stack.empty()) {
        out = std::move(v);
        return true;
      }
      Frame& top = stack.back();
      if (top.value.is_array()) {
        top.value.get_ref<OrderedJson::array_t&>().push_back(std::move(v));
      } else {
        auto& obj = top.value.get_ref<OrderedJson::object_t&>();
        if (!top.seen.insert(top.key).second) obj.erase(top.key);
        static_cast<std::vector<std::pair<const std::string, OrderedJson>>&>(obj).emplace_back(std::move(top.key),
                                                                                                std::move(v));
        top.key.clear();
      }
      return false;
    };

    enum class St { kValue, kValueOrEnd, kKeyOrEnd, kKey, kAfterValue };
    St st = St::kValue;
    for (;;) {
      SkipSpace();
      if (st == St::kAfterValue) {
        if (stack.empty()) return true;
        bool is_obj = stack.back().value.is_object();
        if (AtEnd()) return Eof();
        char c = s_[pos_];
        if (c == ',') {
          ++pos_;
          st = is_obj ? St::kKey : St::kValue;
          continue;
        }
        if ((is_obj && c == '}') || (!is_obj && c == ']')) {
          ++pos_;
          OrderedJson v = std::move(stack.back().value);
          stack.pop_back();
          if (finish(std::move(v))) return true;
          continue;
        }
        return Fail(c, is_obj ? "after object key:value pair" : "after array element");
      }
      if (st == St::kKeyOrEnd || st == St::kKey) {
        if (AtEnd()) return Eof();
        char c = s_[pos_];
        if (st == St::kKeyOrEnd && c == '}') {
          ++pos_;
          OrderedJson v = std::move(stack.back().value);
          stack.pop_back();
          if (finish(std::move(v))) return true;
          st = St::kAfterValue;
          continue;
        }
        if (c != '"') return Fail(c, "looking for beginning of object key string");
        std::string key;
        if (!ParseString(key)) return false;
        SkipSpace();
        if (AtEnd()) return Eof();
        if (s_[pos_] != ':') return Fail(s_[pos_], "after object key");
        ++pos_;
        stack.back().key = std::move(key);
        st = St::kValue;
        continue;
      }
      // kValue or kValueOrEnd
      if (AtEnd()) return Eof();
      char c = s_[pos_];
      if (st == St::kValueOrEnd && c == ']') {
        ++pos_;
        OrderedJson v = std::move(stack.back().value);
        stack.pop_back();
        if (finish(std::move(v))) return true;
        st = St::kAfterValue;
        continue;
      }
      if (c == '{' || c == '[') {
        if (stack.size() >= kMaxDepth) {
          failure_.message = "exceeded max depth";
          return false;
        }
        ++pos_;
        stack.push_back(Frame{c == '{' ? OrderedJson::object() : OrderedJson::array(), {}, {}});
        st = c == '{' ? St::kKeyOrEnd : St::kValueOrEnd;
        continue;
      }
      if (!ParseScalar(scalar)) return false;
      if (finish(std::move(scalar))) return true;
      st = St::kAfterValue;
    }
  }

  void SkipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }
  bool AtEnd() const { return pos_ >= s_.size(); }
  size_t pos() const { return pos_; }
  const ParseFailure& failure() const { return failure_; }

  bool Fail(char c, std::string_view context) {
    failure_.message = "invalid character " + QuoteChar(static_cast<unsigned char>(c)) + " " + std::string(context);
    return false;
  }
  bool Eof() {
    failure_.eof = true;
    failure_.message = "unexpected end of JSON input";
    return false;
  }

 private:
  bool ParseScalar(OrderedJson& out) {
    char c = s_[pos_];
    if (c == '"') {
      std::string str;
      if (!ParseString(str)) return false;
      out = std::move(str);
      return true;
    }
    if (c == '-' || (c >= '0' && c <= '9')) return ParseNumber(out);
    if (c == 't') return ParseLiteral("true", out, OrderedJson(true));
    if (c == 'f') return ParseLiteral("false", out, OrderedJson(false));
    if (c == 'n') return ParseLiteral("null", out, OrderedJson(nullptr));
    return Fail(c, "looking for beginning of value");
  }

  bool ParseLiteral(std::string_view word, OrderedJson& out, OrderedJson value) {
    ++pos_;
    for (size_t i = 1; i < word.size(); ++i, ++pos_) {
      if (AtEnd()) return Eof();
      if (s_[pos_] != word[i])
        return Fail(s_[pos_], "in literal " + std::string(word) + " (expecting " + QuoteChar(word[i]) + ")");
    }
    out = std::move(value);
    return true;
  }

  bool ParseNumber(OrderedJson& out) {
    size_t start = pos_;
    bool is_float = false;
    if (s_[pos_] == '-') {
      ++pos_;
      if (AtEnd()) return Eof();
      if (s_[pos_] < '0' || s_[pos_] > '9') return Fail(s_[pos_], "in numeric literal");
    }
    if (s_[pos_] == '0') {
      ++pos_;
    } else {
      while (!AtEnd() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    }
    if (!AtEnd() && s_[pos_] == '.') {
      is_float = true;
      ++pos_;
      if (AtEnd()) return Eof();
      if (s_[pos_] < '0' || s_[pos_] > '9') return Fail(s_[pos_], "after decimal point in numeric literal");
      while (!AtEnd() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    }
    if (!AtEnd() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      is_float = true;
      ++pos_;
      if (AtEnd()) return Eof();
      if (s_[pos_] == '+' || s_[pos_] == '-') {
        ++pos_;
        if (AtEnd()) return Eof();
      }
      if (s_[pos_] < '0' || s_[pos_] > '9') return Fail(s_[pos_], "in exponent of numeric literal");
      while (!AtEnd() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    }
    std::string_view lit = s_.substr(start, pos_ - start);
    if (!is_float) {
      if (lit[0] == '-') {
        int64_t v;
        auto r = std::from_chars(lit.data(), lit.data() + lit.size(), v);
        if (r.ec == std::errc() && r.ptr == lit.data() + lit.size()) {
          out = v;
          return true;
        }
      } else {
        uint64_t v;
        auto r = std::from_chars(lit.data(), lit.data() + lit.size(), v);
        if (r.ec == std::errc() && r.ptr == lit.data() + lit.size()) {
          if (v <= static_cast<uint64_t>(INT64_MAX)) {
            out = static_cast<int64_t>(v);
          } else {
            out = v;
          }
          return true;
        }
      }
    }
    // Out-of-range values become infinities in strtod; the typed readers
    // refuse them, since they hold a float.
    out = std::strtod(std::string(lit).c_str(), nullptr);
    return true;
  }

  static int HexVal(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool ReadHex4(char32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i, ++pos_) {
      if (AtEnd()) return Eof();
      int h = HexVal(s_[pos_]);
      if (h < 0) return Fail(s_[pos_], "in \\u hexadecimal character escape");
      out = out << 4 | static_cast<char32_t>(h);
    }
    return true;
  }

  bool ParseString(std::string& out) {
    ++pos_;  // opening quote
    for (;;) {
      if (AtEnd()) return Eof();
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return Fail(static_cast<char>(c), "in string literal");
      if (c == '\\') {
        ++pos_;
        if (AtEnd()) return Eof();
        char e = s_[pos_++];
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            char32_t r;
            if (!ReadHex4(r)) return false;
            if (r >= 0xD800 && r < 0xDC00) {
              // A high surrogate pairs only with an escaped low surrogate.
              if (pos_ + 6 <= s_.size() && s_[pos_] == '\\' && s_[pos_ + 1] == 'u') {
                size_t save = pos_;
                pos_ += 2;
                char32_t r2;
                if (!ReadHex4(r2)) return false;
                if (r2 >= 0xDC00 && r2 < 0xE000) {
                  AppendRune(out, 0x10000 + ((r - 0xD800) << 10) + (r2 - 0xDC00));
                  break;
                }
                pos_ = save;
              }
              AppendRune(out, 0xFFFD);
            } else {
              AppendRune(out, r);  // a lone low surrogate becomes U+FFFD
            }
            break;
          }
          default:
            --pos_;
            return Fail(e, "in string escape code");
        }
        continue;
      }
      if (c < 0x80) {
        out += static_cast<char>(c);
        ++pos_;
        continue;
      }
      DecodedRune d = DecodeRune(s_.substr(pos_));
      if (d.rune == 0xFFFD && d.width == 1) {
        out += "\xEF\xBF\xBD";  // invalid UTF-8 reads as U+FFFD
      } else {
        out.append(s_.substr(pos_, d.width));
      }
      pos_ += d.width;
    }
  }

  std::string_view s_;
  size_t pos_ = 0;
  ParseFailure failure_;
};

std::string TypeWordOf(const OrderedJson& v) {
  switch (v.type()) {
    case nlohmann::detail::value_t::string: return "string";
    case nlohmann::detail::value_t::boolean: return "bool";
    case nlohmann::detail::value_t::array: return "array";
    case nlohmann::detail::value_t::object: return "object";
    case nlohmann::detail::value_t::null: return "null";
    default: return "number";
  }
}

}  // namespace

// ---------------------------------------------------------------- public writing

Result<std::string> Marshal(const OrderedJson& v) { return MarshalImpl(v, {}); }
Result<std::string> Marshal(const Json& v) { return MarshalImpl(v, {}); }
Result<std::string> MarshalIndent(const OrderedJson& v, std::string_view prefix, std::string_view indent) {
  return MarshalImpl(v, Indent{true, prefix, indent});
}
Result<std::string> MarshalIndent(const Json& v, std::string_view prefix, std::string_view indent) {
  return MarshalImpl(v, Indent{true, prefix, indent});
}

std::string WriteJson(const OrderedJson& v) {
  std::string out;
  (void)AppendValue(out, v, Indent{}, 0, true);
  return out;
}
std::string WriteJson(const Json& v) {
  std::string out;
  (void)AppendValue(out, v, Indent{}, 0, true);
  return out;
}

void AppendJsonString(std::string& out, std::string_view s) { AppendEscaped(out, s, true); }

Error AppendJsonNumber(std::string& out, double f) {
  if (!std::isfinite(f))
    return Error::New(std::string("json: unsupported value: ") + (std::isnan(f) ? "NaN" : f > 0 ? "+Inf" : "-Inf"));
  AppendFloat(out, f);
  return {};
}

Result<std::string> CompactJson(std::string_view raw, bool escape_html) {
  if (auto parsed = ParseJson(raw); !parsed.ok()) return parsed.error();
  std::string out;
  out.reserve(raw.size());
  bool in_string = false;
  for (size_t i = 0; i < raw.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (!in_string) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
      if (c == '"') in_string = true;
      out += static_cast<char>(c);
      continue;
    }
    if (c == '\\') {
      out += static_cast<char>(c);
      out += raw[++i];  // the input is valid: an escape always has its next byte
      continue;
    }
    if (c == '"') in_string = false;
    if (escape_html && (c == '<' || c == '>' || c == '&')) {
      out += "\\u00";
      out += kLowerHex[c >> 4];
      out += kLowerHex[c & 0xF];
      continue;
    }
    if (escape_html && c == 0xE2 && i + 2 < raw.size() && static_cast<unsigned char>(raw[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(raw[i + 2]) & ~1u) == 0xA8) {
      out += static_cast<unsigned char>(raw[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    out += static_cast<char>(c);
  }
  return out;
}

// ---------------------------------------------------------------- public reading

Result<OrderedJson> ParseJson(std::string_view text) {
  Parser p(text);
  OrderedJson out;
  p.SkipSpace();
  if (!p.ParseValue(out)) return Error::New(p.failure().message);
  p.SkipSpace();
  if (!p.AtEnd()) {
    p.Fail(text[p.pos()], "after top-level value");
    return Error::New(p.failure().message);
  }
  return out;
}

Result<OrderedJson> ParseFirstJson(std::string_view text) {
  Parser p(text);
  OrderedJson out;
  p.SkipSpace();
  if (p.AtEnd()) return Error::New("EOF");
  if (!p.ParseValue(out)) return Error::New(p.failure().eof ? "unexpected EOF" : p.failure().message);
  return out;
}

std::string JsonTypeWord(const OrderedJson& v) {
  std::string w = TypeWordOf(v);
  if (w != "number") return w;
  std::string out = "number ";
  if (v.is_number_float()) {
    AppendFloat(out, v.get<double>());
  } else {
    out += v.dump();
  }
  return out;
}

Error JsonTypeError(std::string_view word, std::string_view target) {
  return Error::New("json: cannot unmarshal " + std::string(word) + " into " + std::string(target));
}

JsonReader::JsonReader(const OrderedJson& v, std::string record) : record_(std::move(record)) {
  if (v.is_object()) {
    obj_ = &v;
  } else if (!v.is_null()) {
    err_ = JsonTypeError(TypeWordOf(v), "Go value of type " + (record_.empty() ? std::string("object") : record_));
  }
}

namespace {
// The last member whose key matches (ASCII case-insensitively), optionally
// skipping nulls. Every matching member applies in document order; a
// null is a no-op for scalars, so the last non-null one decides them, while
// for lists, maps and raw values a later null resets the field.
const OrderedJson* LastMatch(const OrderedJson* obj, std::string_view key, bool skip_null) {
  if (!obj) return nullptr;
  const OrderedJson* found = nullptr;
  for (auto it = obj->begin(); it != obj->end(); ++it)
    if (EqualFoldASCII(it.key(), key) && !(skip_null && it.value().is_null())) found = &it.value();
  return found;
}
}  // namespace

const OrderedJson* JsonReader::Find(std::string_view key) const { return LastMatch(obj_, key, true); }

Error JsonReader::TypeError(std::string_view key, const OrderedJson& v, std::string_view go_type) const {
  std::string word = TypeWordOf(v);
  if (word == "number" && !go_type.starts_with("float") && go_type != "string" && go_type != "bool")
    word = JsonTypeWord(v);
  return JsonTypeError(word,
                       "Go struct field " + record_ + "." + std::string(key) + " of type " + std::string(go_type));
}

JsonReader& JsonReader::Get(std::string_view key, std::string& out) {
  const OrderedJson* v = Find(key);
  if (!v || !err_.ok()) return *this;
  if (!v->is_string()) {
    Fail(TypeError(key, *v, "string"));
    return *this;
  }
  out = v->get<std::string>();
  return *this;
}

JsonReader& JsonReader::Get(std::string_view key, bool& out) {
  const OrderedJson* v = Find(key);
  if (!v || !err_.ok()) return *this;
  if (!v->is_boolean()) {
    Fail(TypeError(key, *v, "bool"));
    return *this;
  }
  out = v->get<bool>();
  return *this;
}

JsonReader& JsonReader::Get(std::string_view key, int64_t& out) {
  const OrderedJson* v = Find(key);
  if (!v || !err_.ok()) return *this;
  if (v->is_number_integer() && !v->is_number_unsigned()) {
    out = v->get<int64_t>();
  } else {
    Fail(TypeError(key, *v, "int64"));
  }
  return *this;
}

JsonReader& JsonReader::Get(std::string_view key, int& out) {
  const OrderedJson* v = Find(key);
  if (!v || !err_.ok()) return *this;
  if (v->is_number_integer() && !v->is_number_unsigned() && v->get<int64_t>() >= INT32_MIN &&
      v->get<int64_t>() <= INT32_MAX) {
    out = static_cast<int>(v->get<int64_t>());
  } else {
    Fail(TypeError(key, *v, "int"));
  }
  return *this;
}

JsonReader& JsonReader::Get(std::string_view key, double& out) {
  const OrderedJson* v = Find(key);
  if (!v || !err_.ok()) return *this;
  if (!v->is_number() || !std::isfinite(v->get<double>())) {
    Fail(TypeError(key, *v, "float64"));
    return *this;
  }
  out = v->get<double>();
  return *this;
}

JsonReader& JsonReader::Get(std::string_view key, Instant& out) {
  const OrderedJson* v = Find(key);
  if (!v || !err_.ok()) return *this;
  if (!v->is_string()) {
    Fail(TypeError(key, *v, "time.Time"));
    return *this;
  }
  auto t = ParseRFC3339(v->get_ref<const std::string&>());
  if (!t.ok()) {
    Fail(t.error());
    return *this;
  }
  out = *t;
  return *this;
}

JsonReader& JsonReader::Get(std::string_view key, std::vector<std::string>& out) {
  if (!err_.ok()) return *this;
  const OrderedJson* v = LastMatch(obj_, key, false);
  if (!v) return *this;
  if (v->is_null()) {  // a null empties the list
    out.clear();
    return *this;
  }
  if (!v->is_array()) {
    Fail(TypeError(key, *v, "[]string"));
    return *this;
  }
  std::vector<std::string> list;
  for (const auto& e : *v) {
    if (e.is_null()) {
      list.emplace_back();
    } else if (e.is_string()) {
      list.push_back(e.get<std::string>());
    } else {
      Fail(TypeError(key, e, "string"));
      return *this;
    }
  }
  out = std::move(list);
  return *this;
}

JsonReader& JsonReader::Get(std::string_view key, OrderedJson& out) {
  if (!err_.ok()) return *this;
  if (const OrderedJson* found = LastMatch(obj_, key, false)) out = *found;
  return *this;
}

JsonReader& JsonReader::GetObject(std::string_view key, Json& out) {
  if (!err_.ok()) return *this;
  const OrderedJson* found = LastMatch(obj_, key, false);
  if (!found) return *this;
  if (found->is_null()) {
    out = Json::object();
    return *this;
  }
  if (!found->is_object()) {
    Fail(TypeError(key, *found, "map[string]interface {}"));
    return *this;
  }
  out = Json(*found);
  return *this;
}

JsonReader JsonReader::Object(std::string_view key, std::string record) {
  static const OrderedJson kNull;
  const OrderedJson* v = Find(key);
  std::string name = record.empty() ? record_ + "." + std::string(key) : std::move(record);
  if (!v) return JsonReader(kNull, name);
  if (!v->is_object()) {
    Fail(TypeError(key, *v, name));
    return JsonReader(kNull, name);
  }
  return JsonReader(*v, name);
}

}  // namespace vc::base
