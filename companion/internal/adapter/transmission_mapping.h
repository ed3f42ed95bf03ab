// Transmission RPC replies mapped onto the shared records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "companion/internal/adapter/reply_json.h"
#include "companion/internal/adapter/types.h"

namespace vc::adapter {

// The torrent fields a list asks for (labels and groups only when the daemon
// is known to have them).
std::vector<std::string> TransmissionTorrentFields(bool labels, bool groups);

TorrentState MapTransmissionState(const nlohmann::json& torrent);
TorrentSummary MapTransmissionTorrent(const nlohmann::json& torrent, const std::string& client_id);

// A reply member under its name, else under the name with "-" written "_".
const nlohmann::json* TransmissionReadValue(const nlohmann::json& obj, std::string_view name);

// The text of an "error" member of a reply.
std::string TransmissionErrorMessage(const nlohmann::json& error);

// Version text (trimmed, one leading "v" dropped) at least major.minor.patch.
bool SemverAtLeast(std::string_view text, int major, int minor, int patch);

// Keys (and "fields" entries) with "-" written "_", at any depth.
nlohmann::json TransmissionAdaptArguments(const nlohmann::json& args);

Preferences TransmissionPreferencesFromSession(const nlohmann::json& session);

// Streams the torrents of a "torrent-get" reply into summaries: those found
// under "arguments" go to [0], under "result" to [1].
ReplyStream TransmissionTorrentStream(const std::string& client_id, std::vector<TorrentSummary> (*lists)[2]);

}  // namespace vc::adapter
