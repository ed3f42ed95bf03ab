/*
 * Counts opening brackets byte by byte and keeps the string, escape and nesting state between
 * calls, so a body may be split anywhere, even inside an escape.
 */
#include "companion/internal/adapter/torrent_count_watch.h"

namespace vc::adapter {

bool TorrentCountWatcher::Take(std::string_view piece) {
  for (char c : piece) {
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string_ = true;
        break;
      case '{':
      case '[':
        // Only a bracket at the watched depth raises the count. It stops at 1639, one over the
        // limit, which is what Refused tests.
        if (open_ == depth_ && ++count_ > kMaxListedTorrents) return false;
        ++open_;
        break;
      case '}':
      case ']':
        if (open_ > 0) --open_;
        break;
      default:
        break;
    }
  }
  return true;
}

base::Error TorrentCountWatcher::Refusal(std::string_view step) const {
  return base::Error::New(std::string(step) + ": more than " + std::to_string(kMaxListedTorrents) +
                          " torrents, more than one reply to the phone can carry");
}

}  // namespace vc::adapter
