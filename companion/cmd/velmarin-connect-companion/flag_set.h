// The command line's flag parser. It reads flags the way the companion's
// users and the macOS app write them: one or two leading dashes, "-name=value"
// or "-name value" for text and numbers, a bare "-name" (or "-name=false")
// for booleans; the last of repeated flags wins; parsing stops at the first
// argument that is not a flag or after "--". "-h" and "-help" ask for help.
// Messages match what scripts written against earlier releases expect.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "companion/internal/base/error.h"

namespace vc::cmd {

class FlagSet {
 public:
  void String(const std::string& name, std::string* target, std::string def, std::string usage);
  void Bool(const std::string& name, bool* target, bool def, std::string usage);
  void Int(const std::string& name, int64_t* target, int64_t def, std::string usage);

  struct Outcome {
    bool help = false;              // "-h", "-help" or "--help"
    base::Error error;              // any other failure
    std::vector<std::string> rest;  // the arguments after the flags
  };
  Outcome Parse(const std::vector<std::string>& args);

 private:
  enum class Kind { kString, kBool, kInt };
  struct Flag {
    std::string name;
    Kind kind;
    void* target;
    std::string usage;
  };
  const Flag* find(const std::string& name) const;
  base::Error set(const Flag& f, const std::string& value) const;
  std::vector<Flag> flags_;
};

// Booleans: 1 t T TRUE true True / 0 f F FALSE false False.
bool ParseGoBool(const std::string& s, bool* out);
// 64-bit integers, base from the prefix: sign, 0x/0o/0b prefixes, leading 0 for octal,
// underscores between digits. Error text "parse error" or "value out of range".
base::Result<int64_t> ParseGoInt(const std::string& s);

}  // namespace vc::cmd
