/*
 * Registers flags as typed pointers with their defaults, then walks an argument list and writes
 * each parsed value straight to the target its flag was registered with. Parse looks the flag up
 * by name and hands the text to set, which goes by the flag's kind to ParseGoBool or ParseGoInt;
 * ParseGoInt takes off the sign and leaves the digits to ParseMagnitude. Flags must be registered
 * before Parse runs, and their targets must still be alive then. Parse stops at the first error,
 * and values written before it stay written.
 */
#include "companion/cmd/velmarin-connect-companion/flag_set.h"

#include <limits>

#include "companion/internal/base/text.h"

namespace vc::cmd {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Underscores may only separate digits (or follow a base prefix).
bool UnderscoreOK(std::string_view s) {
  // The last thing seen: '^' for the start, '0' for a digit or base prefix, '_' for an underscore,
  // '!' for anything else. "1__0" fails because the second underscore follows '_' and not '0'.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    // The prefix counts as a digit, so "0x_1F" passes while "_1" does not.
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && Lower(c) >= 'a' && Lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

const base::Error& ErrSyntax() {
  static const base::Error e = base::Error::New("parse error");
  return e;
}
const base::Error& ErrRange() {
  static const base::Error e = base::Error::New("value out of range");
  return e;
}

// Unsigned magnitude with base prefixes; *overflow set past 2^64-1.
base::Error ParseMagnitude(std::string_view s, uint64_t* out) {
  if (s.empty()) return ErrSyntax();
  // The prefix is stripped from s below, but UnderscoreOK has to see it: "0_7" is valid only
  // because of its leading 0.
  const std::string_view whole = s;
  int base = 10;
  bool underscores = false;
  if (s[0] == '0') {
    if (s.size() >= 3 && Lower(s[1]) == 'b') {
      base = 2, s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
      base = 8, s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
      base = 16, s.remove_prefix(2);
    } else {
      // A plain leading 0 means octal: "017" gives 15, "08" is refused at the 8, and "0" leaves no
      // digits and gives 0. A bare "0x" also lands here and is refused at the x.
      base = 8, s.remove_prefix(1);
    }
  }
  uint64_t n = 0;
  bool range = false;
  for (char c : s) {
    int d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
      d = Lower(c) - 'a' + 10;
    } else {
      return ErrSyntax();
    }
    if (d >= base) return ErrSyntax();
    // Digits are still checked after an overflow, so a bad character further on gives a parse
    // error and not a range error.
    if (range) continue;
    // Dividing the limit keeps the test itself from overflowing. In base 10, n =
    // 1844674407370955161 may still take a 5, which gives exactly 2^64-1, but not a 6.
    if (n > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
      range = true;
      continue;
    }
    n = n * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  if (underscores && !UnderscoreOK(whole)) return ErrSyntax();
  if (range) return ErrRange();
  *out = n;
  return {};
}

}  // namespace

// Only these exact spellings count; for others, such as "yes" or "tRUE", the result is false and
// *out keeps its value.
bool ParseGoBool(const std::string& s, bool* out) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") {
    *out = true;
    return true;
  }
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") {
    *out = false;
    return true;
  }
  return false;
}

base::Result<int64_t> ParseGoInt(const std::string& input) {
  std::string_view s = input;
  if (s.empty()) return ErrSyntax();
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  uint64_t mag = 0;
  if (base::Error err = ParseMagnitude(s, &mag)) return err;
  // 2^63 is one more than the largest int64_t, so that magnitude is accepted only with a minus
  // sign.
  const uint64_t cutoff = uint64_t{1} << 63;
  if (!neg && mag >= cutoff) return ErrRange();
  if (neg && mag > cutoff) return ErrRange();
  // The magnitude 2^63 does not fit in int64_t and could not be negated after a cast, so the
  // minimum is returned directly.
  if (neg) return mag == cutoff ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(mag);
  return static_cast<int64_t>(mag);
}

void FlagSet::String(const std::string& name, std::string* target, std::string def, std::string usage) {
  *target = std::move(def);
  // The target is kept as void*; the kind stored beside it is what lets set cast it back to the
  // right type, so the two must agree.
  flags_.push_back({name, Kind::kString, target, std::move(usage)});
}

void FlagSet::Bool(const std::string& name, bool* target, bool def, std::string usage) {
  *target = def;
  flags_.push_back({name, Kind::kBool, target, std::move(usage)});
}

void FlagSet::Int(const std::string& name, int64_t* target, int64_t def, std::string usage) {
  *target = def;
  flags_.push_back({name, Kind::kInt, target, std::move(usage)});
}

// With a name registered twice the first one is found. The pointer refers into flags_ and holds
// only until another flag is registered.
const FlagSet::Flag* FlagSet::find(const std::string& name) const {
  for (const auto& f : flags_)
    if (f.name == name) return &f;
  return nullptr;
}

// Writes through the flag's target pointer, which is why it can be const. A value that fails to
// parse leaves the target as it was.
base::Error FlagSet::set(const Flag& f, const std::string& value) const {
  switch (f.kind) {
    case Kind::kString:
      *static_cast<std::string*>(f.target) = value;
      return {};
    case Kind::kBool: {
      bool b = false;
      if (!ParseGoBool(value, &b))
        return base::Error::New("invalid boolean value " + base::Quote(value) + " for -" + f.name + ": parse error");
      *static_cast<bool*>(f.target) = b;
      return {};
    }
    case Kind::kInt: {
      auto n = ParseGoInt(value);
      if (!n.ok())
        return base::Error::WithCause(
            "invalid value " + base::Quote(value) + " for flag -" + f.name + ": " + n.error().Text(), n.error());
      *static_cast<int64_t*>(f.target) = *n;
      return {};
    }
  }
  return {};
}

FlagSet::Outcome FlagSet::Parse(const std::vector<std::string>& args) {
  Outcome out;
  size_t i = 0;
  while (i < args.size()) {
    const std::string& s = args[i];
    // An empty argument or a lone "-" is not a flag and ends the parsing; it stays in the rest.
    if (s.size() < 2 || s[0] != '-') break;
    size_t dashes = 1;
    if (s[1] == '-') {
      dashes = 2;
      if (s.size() == 2) {  // "--" ends the flags
        ++i;
        break;
      }
    }
    std::string name = s.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      out.error = base::Error::New("bad flag syntax: " + s);
      return out;
    }
    ++i;
    bool has_value = false;
    std::string value;
    // Only the first "=" splits, so "-name=a=b" gives the value "a=b". An empty value, as in
    // "-name=", still counts as given.
    if (size_t eq = name.find('=', 1); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      has_value = true;
    }
    const Flag* f = find(name);
    if (!f) {
      // Reached only when no flag of that name is registered, so a registered "h" or "help" takes
      // precedence.
      if (name == "help" || name == "h") {
        out.help = true;
        return out;
      }
      out.error = base::Error::New("flag provided but not defined: -" + name);
      return out;
    }
    // A boolean does not take the next argument: "-name false" sets true, and "false" then ends
    // the flags as the first plain argument.
    if (f->kind == Kind::kBool) {
      if (base::Error err = set(*f, has_value ? value : "true")) {
        out.error = err;
        return out;
      }
      continue;
    }
    if (!has_value) {
      if (i >= args.size()) {
        out.error = base::Error::New("flag needs an argument: -" + name);
        return out;
      }
      // The next argument is taken whatever it looks like, so "-name -5" passes "-5" as the value.
      value = args[i++];
    }
    if (base::Error err = set(*f, value)) {
      out.error = err;
      return out;
    }
  }
  // Filled only on success; after an error or a help request the rest is empty.
  out.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return out;
}

}  // namespace vc::cmd
