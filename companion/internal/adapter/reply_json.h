// Reading torrent clients' JSON replies, which are untrusted: nesting depth is
// bounded, and large lists are mapped one element at a time instead of being
// held whole as a document.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "companion/internal/base/error.h"

namespace vc::adapter {

inline constexpr int kMaxReplyDepth = 64;

struct ReplyStream {
  // Object keys from the root to the container whose elements are streamed
  // (empty: the root itself). Several paths may be given; the index of the
  // one matched is passed to on_element.
  std::vector<std::vector<std::string>> paths;
  // For members of element objects: the key to keep them under, or nullopt to
  // skip the member unread. Unset keeps every member.
  std::function<std::optional<std::string>(const std::string& key)> keep_member;
  // Called once per element, in document order; `key` is the member name for
  // elements of an object and empty for elements of an array. The container
  // itself stays empty in the returned document.
  std::function<void(int path, const std::string& key, nlohmann::json&& element)> on_element;
};

// Parses one JSON document. With allow_trailing, text after the first value
// is not read. Errors read "<JSON syntax problem>".
base::Result<nlohmann::json> ParseReply(std::string_view text, bool allow_trailing = false,
                                        const ReplyStream* stream = nullptr);

// Compact JSON text of a value; invalid UTF-8 is replaced, never thrown on.
std::string JsonText(const nlohmann::json& v);

}  // namespace vc::adapter
