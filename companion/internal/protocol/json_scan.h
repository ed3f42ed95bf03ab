// Small JSON scanning tools for the envelope: the frame's body must be kept
// as the exact text it arrived in, which a parse into a tree cannot give.
// Validity and error texts are those of the companion's JSON reader
// (base/json.h).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "companion/internal/base/error.h"

namespace vc::protocol::json_scan {

// Nesting deeper than this is refused.
inline constexpr std::size_t kMaxDepth = 10000;

// Checks that text is exactly one JSON value with optional whitespace
// around it. Errors read like "invalid character 'x' looking for beginning
// of value" or "unexpected end of JSON input".
base::Error Validate(std::string_view text);

// Validate for text whose first non-whitespace byte is '{', in the same
// single pass handing each member of that object to `member` as it is read:
// the key's literal (quotes included) and the value's text. After an error
// the members already handed over mean nothing.
base::Error ValidateObject(std::string_view text,
                           const std::function<void(std::string_view key, std::string_view value)>& member);

// The tools below expect text that Validate accepted.

// Index of the first non-whitespace byte at or after pos.
std::size_t SkipSpace(std::string_view text, std::size_t pos);
// Index just past the value that starts at pos.
std::size_t SkipValue(std::string_view text, std::size_t pos);
// The text of a string literal (quotes included): escapes resolved, bad
// UTF-8 and lone surrogates turned into U+FFFD.
std::string Unquote(std::string_view literal);
// Appends text without whitespace outside strings, number literals kept as
// they are; inside strings '<', '>', '&', U+2028 and U+2029 are written as
// \u escapes, the form peers receive from every other JSON the companion
// writes.
void AppendCompact(std::string& out, std::string_view text);

}  // namespace vc::protocol::json_scan
