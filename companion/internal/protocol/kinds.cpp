/*
 * Builds the protocol names that are computed or listed at run time, next to the constants in the
 * header.
 */
#include "companion/internal/protocol/kinds.h"

namespace vc::protocol {

// The action is not checked: "pause" gives "torrent.pause_result", equal to kTorrentPauseResult,
// but any other text is pasted in too.
std::string TorrentControlResultKind(std::string_view action) {
  std::string kind = "torrent.";
  kind += action;
  kind += "_result";
  return kind;
}

std::vector<std::string> Capabilities() {
  return {
      "pairing.code.v1",
      "diag.pong.v1",
      "diag.companion_status.v1",
      "signal.try_local.v1",
      "signal.probe.v1",
      "runtime.backend.v1",
      "signal.relay_fallback.v1",
      "torrent.list.v1",
      "torrent.add_magnet.v1",
      "torrent.add_file.inline.v1",
      "torrent.control.v1",
      "torrent.prefs.v1",
  };
}

}  // namespace vc::protocol
