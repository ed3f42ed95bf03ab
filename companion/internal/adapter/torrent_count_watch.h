// Refusing a torrent list that cannot be sent while it is read: the phone
// gets a client's list in one frame, so a reply naming more torrents than a
// frame can carry is stopped at the first torrent too many, before the rest
// is read, parsed and mapped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "companion/internal/base/error.h"
#include "companion/internal/base/http/http_client.h"

namespace vc::adapter {

// The frame a list goes out in (256 KiB), and the fewest bytes one torrent
// takes in it: at most kMaxListedTorrents torrents fit.
inline constexpr std::size_t kListFrameBytes = 262144;
inline constexpr std::size_t kMinListedTorrentBytes = 160;
inline constexpr std::size_t kMaxListedTorrents = kListFrameBytes / kMinListedTorrentBytes;

// Counts the JSON objects and arrays that open at `depth` (the root opens at
// 0) in a reply body, without parsing it: string contents are skipped, and
// nothing else is kept.
class TorrentCountWatcher : public base::BodyWatcher {
 public:
  explicit TorrentCountWatcher(int depth) : depth_(depth) {}

  bool Take(std::string_view piece) override;

  // The body named more torrents than fit in a frame (and was stopped).
  bool Refused() const { return count_ > kMaxListedTorrents; }
  // "<step>: more than 1638 torrents, more than one reply to the phone can carry"
  base::Error Refusal(std::string_view step) const;

 private:
  int depth_;
  int open_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
  std::size_t count_ = 0;
};

}  // namespace vc::adapter
