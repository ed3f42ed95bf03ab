// Body records of the frame kinds (kinds.h), with their JSON forms.
//
// Keys are written in field order. Three kinds of emptiness:
// - plain fields are always written;
// - fields marked "omitted when empty" are left out when they hold an empty
//   text or list, 0 or false;
// - std::optional fields are left out when they hold no value and written
//   when they do, even as false or 0.
// Decoding follows the rest of the companion's JSON reading: unknown keys are
// ignored, null or absent keys leave a field alone, a wrong JSON type fails.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/internal/base/error.h"
#include "companion/internal/base/json.h"

namespace vc::protocol {

// One address at which the phone may reach the LAN probe listener.
struct LocalCandidate {
  std::string host;    // IP address in text form
  std::int64_t port = 0;
  std::string family;  // "ipv4"
  bool operator==(const LocalCandidate&) const = default;
};

// One torrent client as announced to the hosted service.
struct PresenceClient {
  std::string id;
  std::string label;
  std::string type;                       // "qbittorrent", "transmission", "deluge"
  std::string auth_state;
  std::vector<std::string> capabilities;  // omitted when empty
  std::string host_kind;                  // "local" or "lan"
  std::string host;
  std::int64_t port = 0;
  std::optional<std::int64_t> last_ok_at;  // Unix ms
  std::string last_error;                  // omitted when empty
  bool operator==(const PresenceClient&) const = default;
};

// "presence.hello": the first frame on every presence connection.
struct PresenceHelloBody {
  std::string device_id;
  std::string display_name;  // omitted when empty
  std::string agent_version;
  std::vector<std::string> caps;
  std::vector<LocalCandidate> local_candidates;  // omitted when empty
  std::string lan_nonce;                         // omitted when empty
  std::vector<PresenceClient> clients;           // omitted when empty
  bool operator==(const PresenceHelloBody&) const = default;
};

// "presence.ack".
struct PresenceAckBody {
  std::string session_id;
  std::int64_t server_time = 0;
  std::int64_t heartbeat_interval = 0;  // "heartbeat_interval_s"; <= 0: the default
  bool operator==(const PresenceAckBody&) const = default;
};

// "presence.heartbeat".
struct PresenceHeartbeatBody {
  std::int64_t at = 0;
  bool operator==(const PresenceHeartbeatBody&) const = default;
};

// "presence.update".
struct PresenceUpdateBody {
  std::string device_id;
  std::string display_name;  // omitted when empty
  bool online = false;
  std::optional<bool> direct_capable;
  std::optional<bool> relay_active;
  std::optional<bool> local_reach;  // "local_reachable"
  std::optional<std::int64_t> last_seen_at;
  std::vector<PresenceClient> clients;  // omitted when empty
  bool operator==(const PresenceUpdateBody&) const = default;
};

// "presence.bye".
struct PresenceByeBody {
  std::string reason;  // omitted when empty
  bool operator==(const PresenceByeBody&) const = default;
};

// "diag.ping" and "diag.pong".
struct DiagPingBody {
  std::int64_t at = 0;
  bool operator==(const DiagPingBody&) const = default;
};
struct DiagPongBody {
  std::int64_t at = 0;           // the ping's, echoed
  std::int64_t received_at = 0;  // the companion's time of answering
  bool operator==(const DiagPongBody&) const = default;
};

// "signal.offer" and "signal.abort".
struct SignalOfferBody {
  std::string session_id;
  std::string companion_id;
  std::string auth_nonce;
  bool operator==(const SignalOfferBody&) const = default;
};
struct SignalAbortBody {
  std::string session_id;
  std::string reason;
  bool operator==(const SignalAbortBody&) const = default;
};

// "signal.probe": the first frame of a LAN connection.
struct SignalProbeBody {
  std::string session_id;  // omitted when empty
  std::string lan_nonce;
  std::string access_token;  // omitted when empty
  bool operator==(const SignalProbeBody&) const = default;
};

// "signal.probe_ok".
struct SignalProbeOKBody {
  std::string session_id;  // omitted when empty
  std::int64_t received_at = 0;
  bool operator==(const SignalProbeOKBody&) const = default;
};

// The state words of the torrent-client adapters, copied unchanged.
using TorrentState = std::string;

// One torrent on the wire.
struct TorrentSummary {
  std::string client_id;
  std::string hash;
  std::string name;
  TorrentState state;
  double progress = 0;  // 0 to 1
  std::int64_t size_bytes = 0;
  std::int64_t downloaded_bytes = 0;
  std::int64_t uploaded_bytes = 0;
  std::int64_t download_speed_bps = 0;  // "dl_speed_bps"
  std::int64_t upload_speed_bps = 0;    // "up_speed_bps"
  std::optional<std::int64_t> eta_sec;  // "eta_s"
  std::int64_t peers = 0;
  std::int64_t seeds = 0;
  std::optional<std::int64_t> added_at;
  std::optional<std::int64_t> completed_at;
  std::string save_path;            // omitted when empty
  std::vector<std::string> labels;  // omitted when empty
  bool operator==(const TorrentSummary&) const = default;
};

// "torrent.list" and its answer.
struct TorrentListBody {
  std::string client_id;  // omitted when empty: all clients
  bool operator==(const TorrentListBody&) const = default;
};
struct TorrentListResultBody {
  std::vector<TorrentSummary> torrents;  // written as [] when empty
  bool operator==(const TorrentListResultBody&) const = default;
};

// "torrent.pause", "torrent.resume", "torrent.remove" and their answers.
struct TorrentRef {
  std::string client_id;
  std::string hash;
  bool operator==(const TorrentRef&) const = default;
};
struct TorrentControlBody {
  std::vector<TorrentRef> torrents;
  bool operator==(const TorrentControlBody&) const = default;
};
struct TorrentControlError {
  std::string hash;
  std::string error;
  bool operator==(const TorrentControlError&) const = default;
};
struct TorrentControlResultBody {
  std::int64_t updated = 0;
  std::vector<TorrentControlError> errors;  // omitted when empty
  bool operator==(const TorrentControlResultBody&) const = default;
};

// "torrent.add_magnet" and "torrent.add_file".
struct TorrentAddMagnetBody {
  std::string client_id;
  std::string magnet;
  std::string save_path;            // omitted when empty
  std::vector<std::string> labels;  // omitted when empty
  bool paused = false;              // omitted when false
  bool operator==(const TorrentAddMagnetBody&) const = default;
};
struct TorrentAddFileBody {
  std::string client_id;
  std::string name;
  std::string data;           // standard base64 with padding; omitted when empty
  std::string upload_ticket;  // omitted when empty
  std::string save_path;      // omitted when empty
  std::vector<std::string> labels;  // omitted when empty
  bool paused = false;              // omitted when false
  bool operator==(const TorrentAddFileBody&) const = default;
};

// The answers to both add commands.
struct TorrentAddResultBody {
  std::string hash;  // omitted when empty
  bool accepted = false;
  std::string error;  // omitted when empty
  bool operator==(const TorrentAddResultBody&) const = default;
};
using TorrentAddMagnetResultBody = TorrentAddResultBody;
using TorrentAddFileResultBody = TorrentAddResultBody;

// Preferences; every field is left out when it has no value.
struct TorrentPrefs {
  std::optional<std::int64_t> download_limit_bps;  // "dl_limit_bps"
  std::optional<std::int64_t> upload_limit_bps;    // "up_limit_bps"
  std::optional<bool> alt_speed_enabled;
  std::optional<std::int64_t> max_active_downloads;
  bool operator==(const TorrentPrefs&) const = default;
};

// "torrent.get_prefs", "torrent.set_prefs" and their common answer
// "torrent.prefs_result".
struct TorrentGetPrefsBody {
  std::string client_id;
  bool operator==(const TorrentGetPrefsBody&) const = default;
};
struct TorrentPrefsBody {
  std::string client_id;
  TorrentPrefs prefs;
  bool operator==(const TorrentPrefsBody&) const = default;
};
using TorrentSetPrefsBody = TorrentPrefsBody;
using TorrentPrefsResultBody = TorrentPrefsBody;

// The answer to "diag.companion_status".
struct CompanionStatusClient {
  std::string id;
  std::string type;
  std::string label;
  bool reachable = false;
  std::string last_error;  // omitted when empty
  bool operator==(const CompanionStatusClient&) const = default;
};
struct CompanionStatusBody {
  std::string companion_id;
  std::string agent_version;
  std::int64_t uptime_s = 0;
  std::vector<CompanionStatusClient> clients;  // written as [] when empty
  std::string path;                            // connection mode word
  std::string last_error;                      // omitted when empty
  bool operator==(const CompanionStatusBody&) const = default;
};

// Header name to its values, written with the names sorted.
using HTTPHeaders = std::map<std::string, std::vector<std::string>>;

// "http.request", "http.response" and "http.error".
struct HTTPProxyRequestBody {
  std::string client_id;
  std::string request_id;
  std::string method;
  std::string path_with_query;
  HTTPHeaders headers;       // written as {} when empty
  std::string body_base64;   // omitted when empty
  std::string body_ticket;   // omitted when empty
  bool operator==(const HTTPProxyRequestBody&) const = default;
};
struct HTTPProxyResponseBody {
  std::string client_id;
  std::string request_id;
  std::int64_t status = 0;
  HTTPHeaders headers;      // written as {} when empty
  std::string body_base64;  // omitted when empty
  bool operator==(const HTTPProxyResponseBody&) const = default;
};
struct HTTPProxyErrorBody {
  std::string client_id;
  std::string request_id;
  std::string code;
  std::string message;
  bool operator==(const HTTPProxyErrorBody&) const = default;
};

// "error".
struct ErrorBody {
  std::string code;
  std::string message;
  base::Json details = base::Json::object();  // any JSON values by key; omitted when empty
  bool operator==(const ErrorBody&) const = default;
};

// Every body record with a codec, for declaring and defining them in one go.
#define VC_PROTOCOL_BODY_RECORDS(X) \
  X(LocalCandidate) \
  X(PresenceClient) \
  X(PresenceHelloBody) \
  X(PresenceAckBody) \
  X(PresenceHeartbeatBody) \
  X(PresenceUpdateBody) \
  X(PresenceByeBody) \
  X(DiagPingBody) \
  X(DiagPongBody) \
  X(SignalOfferBody) \
  X(SignalAbortBody) \
  X(SignalProbeBody) \
  X(SignalProbeOKBody) \
  X(TorrentSummary) \
  X(TorrentListBody) \
  X(TorrentListResultBody) \
  X(TorrentRef) \
  X(TorrentControlBody) \
  X(TorrentControlError) \
  X(TorrentControlResultBody) \
  X(TorrentAddMagnetBody) \
  X(TorrentAddFileBody) \
  X(TorrentAddResultBody) \
  X(TorrentPrefs) \
  X(TorrentGetPrefsBody) \
  X(TorrentPrefsBody) \
  X(CompanionStatusClient) \
  X(CompanionStatusBody) \
  X(HTTPProxyRequestBody) \
  X(HTTPProxyResponseBody) \
  X(HTTPProxyErrorBody) \
  X(ErrorBody)

// Encoding and decoding, one pair per record. EncodeBody fails only on a
// number that JSON cannot hold (NaN, infinities). DecodeBody reads a whole
// JSON document; its errors carry no prefix.
#define VC_PROTOCOL_BODY_CODEC(Record)                          \
  base::Result<std::string> EncodeBody(const Record& body);     \
  base::Error DecodeBody(std::string_view json, Record& target);

VC_PROTOCOL_BODY_RECORDS(VC_PROTOCOL_BODY_CODEC)

#undef VC_PROTOCOL_BODY_CODEC

}  // namespace vc::protocol
