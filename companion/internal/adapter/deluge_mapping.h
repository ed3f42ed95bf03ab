// Deluge Web JSON-RPC replies mapped onto the shared records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "companion/internal/adapter/reply_json.h"
#include "companion/internal/adapter/types.h"

namespace vc::adapter {

// The torrent status fields a list asks for.
const std::vector<std::string>& DelugeTorrentFields();

TorrentState MapDelugeState(std::string_view state, double progress_fraction);
TorrentSummary MapDelugeTorrent(const std::string& hash, const nlohmann::json& status, const std::string& client_id);
Preferences DelugePreferencesFromConfig(const nlohmann::json& config);

// Streams the members of a "core.get_torrents_status" reply's "result" into summaries.
ReplyStream DelugeTorrentStream(const std::string& client_id, std::vector<TorrentSummary>* out);

}  // namespace vc::adapter
