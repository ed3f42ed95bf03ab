// JSON reading and writing with the rules and error texts the companion's
// peers (hosted service, phone app, admin API clients) expect.
//
// Writing: records keep their key order (OrderedJson); maps (Json) are
// sorted; '<' '>' '&' are written as \u003c \u003e \u0026, U+2028/U+2029 are
// escaped, invalid UTF-8 becomes \ufffd; floats are printed shortest (1.0 as
// 1); NaN and infinities make Marshal fail.
//
// Reading: parsed objects keep document order and a repeated key keeps only
// its last value (placed where it last appeared). JsonReader fills record
// fields: null or absent leaves a field alone, a wrong type is an error,
// unknown keys are ignored, and keys match case-insensitively (the last
// matching member in the document wins).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "companion/internal/base/error.h"
#include "companion/internal/base/instant.h"

namespace vc::base {

using Json = nlohmann::json;                 // sorted keys: maps
using OrderedJson = nlohmann::ordered_json;  // insertion order: records

// ---- writing ----

// Compact encoding; fails on NaN/Inf ("json: unsupported value: NaN").
Result<std::string> Marshal(const OrderedJson& v);
Result<std::string> Marshal(const Json& v);
// Indented encoding: every element on a line of its own that starts with
// prefix and one indent per level of nesting; no trailing newline.
Result<std::string> MarshalIndent(const OrderedJson& v, std::string_view prefix, std::string_view indent);
Result<std::string> MarshalIndent(const Json& v, std::string_view prefix, std::string_view indent);

// Like Marshal for values known to be finite; a NaN/Inf is written as null.
std::string WriteJson(const OrderedJson& v);
std::string WriteJson(const Json& v);

// Appends s as a JSON string literal (with quotes) under the rules above.
// For hand-written writers that mix in raw JSON.
void AppendJsonString(std::string& out, std::string_view s);
// Appends a float as Marshal writes it; NaN and infinities fail as there.
Error AppendJsonNumber(std::string& out, double f);

// Validates raw JSON text and removes whitespace outside strings, keeping
// number literals byte for byte; with escape_html, '<' '>' '&' and
// U+2028/U+2029 inside strings are escaped.
// Errors are the parse errors below.
Result<std::string> CompactJson(std::string_view raw, bool escape_html = true);

// ---- reading ----

// The whole document must be one value (whitespace around it allowed).
// Errors read: "unexpected end of JSON input", "invalid character 'x'
// looking for beginning of value", "invalid character 'x' after top-level
// value", ...
Result<OrderedJson> ParseJson(std::string_view text);

// The first value of the text; whatever follows it is ignored (a stream
// decoder's reading). Empty or blank input gives "EOF"; input that ends
// inside the value gives "unexpected EOF".
Result<OrderedJson> ParseFirstJson(std::string_view text);

// Reads the fields of one JSON object into record fields, keeping the first
// error. `record` names the record in messages, which read:
// "json: cannot unmarshal string into Go struct field Frame.v of type int".
class JsonReader {
 public:
  // A reader over v. null gives a reader with no keys; a non-object sets the
  // error "json: cannot unmarshal array into Go value of type <record>".
  explicit JsonReader(const OrderedJson& v, std::string record = "");

  // The value of the last member whose key matches case-insensitively and
  // is not null, or nullptr (every matching member applies in order, and
  // null leaves a scalar alone). Lists, maps and raw values also take a
  // later null, which empties them.
  const OrderedJson* Find(std::string_view key) const;

  JsonReader& Get(std::string_view key, std::string& out);
  JsonReader& Get(std::string_view key, bool& out);
  JsonReader& Get(std::string_view key, int& out);
  JsonReader& Get(std::string_view key, int64_t& out);
  JsonReader& Get(std::string_view key, double& out);
  JsonReader& Get(std::string_view key, Instant& out);  // RFC 3339 text
  JsonReader& Get(std::string_view key, std::vector<std::string>& out);  // null → empty
  // Any JSON value (objects, arrays, ...) as it is.
  JsonReader& Get(std::string_view key, OrderedJson& out);
  // An object (sorted map). Wrong type is an error; null leaves it.
  JsonReader& GetObject(std::string_view key, Json& out);
  // Present and non-null → set; else left as is (usually nullopt).
  template <class T>
  JsonReader& Get(std::string_view key, std::optional<T>& out) {
    if (!Find(key)) return *this;
    T v{};
    if (out) v = *out;
    Get(key, v);
    if (err_.ok()) out = std::move(v);
    return *this;
  }
  // A nested object's reader (an empty reader when absent or null; a wrong
  // type sets this reader's error).
  JsonReader Object(std::string_view key, std::string record = "");

  // Records a caller-detected failure if none is recorded yet.
  void Fail(Error err) {
    if (err_.ok()) err_ = std::move(err);
  }
  const Error& error() const { return err_; }
  bool ok() const { return err_.ok(); }

 private:
  Error TypeError(std::string_view key, const OrderedJson& v, std::string_view go_type) const;

  const OrderedJson* obj_ = nullptr;
  std::string record_;
  Error err_;
};

// The JSON type word messages use: "string", "number", "bool",
// "array", "object", "null"; for numbers with the literal: "number 1.5".
std::string JsonTypeWord(const OrderedJson& v);

// The one wording of a value of the wrong JSON type:
// "json: cannot unmarshal <word> into <target>", where target names what was
// expected ("Go value of type []string", "Go struct field Frame.v of type int").
Error JsonTypeError(std::string_view word, std::string_view target);

}  // namespace vc::base
