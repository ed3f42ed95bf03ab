// Frame kinds (the envelope's "t") and the capability names the companion
// announces. Kinds are compared exactly, case included.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vc::protocol {

// Presence link between the companion and the hosted service.
inline constexpr std::string_view kPresenceHello = "presence.hello";
inline constexpr std::string_view kPresenceAck = "presence.ack";
inline constexpr std::string_view kPresenceHeartbeat = "presence.heartbeat";
inline constexpr std::string_view kPresenceUpdate = "presence.update";
inline constexpr std::string_view kPresenceBye = "presence.bye";

// Diagnostics.
inline constexpr std::string_view kDiagPing = "diag.ping";
inline constexpr std::string_view kDiagPong = "diag.pong";
inline constexpr std::string_view kDiagCompanionStatus = "diag.companion_status";

// Signalling and the LAN handshake.
inline constexpr std::string_view kSignalOffer = "signal.offer";
inline constexpr std::string_view kSignalAbort = "signal.abort";
inline constexpr std::string_view kSignalProbe = "signal.probe";
inline constexpr std::string_view kSignalProbeOK = "signal.probe_ok";

// Torrent commands and their answers.
inline constexpr std::string_view kTorrentList = "torrent.list";
inline constexpr std::string_view kTorrentListResult = "torrent.list_result";
inline constexpr std::string_view kTorrentPause = "torrent.pause";
inline constexpr std::string_view kTorrentPauseResult = "torrent.pause_result";
inline constexpr std::string_view kTorrentResume = "torrent.resume";
inline constexpr std::string_view kTorrentResumeResult = "torrent.resume_result";
inline constexpr std::string_view kTorrentRemove = "torrent.remove";
inline constexpr std::string_view kTorrentRemoveResult = "torrent.remove_result";
inline constexpr std::string_view kTorrentAddMagnet = "torrent.add_magnet";
inline constexpr std::string_view kTorrentAddMagnetResult = "torrent.add_magnet_result";
inline constexpr std::string_view kTorrentAddFile = "torrent.add_file";
inline constexpr std::string_view kTorrentAddFileResult = "torrent.add_file_result";
inline constexpr std::string_view kTorrentGetPrefs = "torrent.get_prefs";
inline constexpr std::string_view kTorrentSetPrefs = "torrent.set_prefs";
inline constexpr std::string_view kTorrentPrefsResult = "torrent.prefs_result";

// HTTP relay to a torrent client's web interface.
inline constexpr std::string_view kHTTPRequest = "http.request";
inline constexpr std::string_view kHTTPResponse = "http.response";
inline constexpr std::string_view kHTTPError = "http.error";

// A failed session command or a refused LAN peer.
inline constexpr std::string_view kError = "error";

// The answer kind of a control command: "torrent." + action + "_result" for
// the actions "pause", "resume" and "remove".
std::string TorrentControlResultKind(std::string_view action);

// The capability names announced when pairing and in every presence hello,
// in the order they are sent; a fresh list on every call.
std::vector<std::string> Capabilities();

}  // namespace vc::protocol
