// qBittorrent Web API replies mapped onto the shared records.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "companion/internal/adapter/types.h"
#include "companion/internal/base/error.h"

namespace vc::adapter {

TorrentState MapQBittorrentState(std::string_view state, double progress);

// Category first (when not blank), then the comma-separated tags; trimmed,
// blanks dropped, duplicates kept.
std::vector<std::string> MergeQBittorrentLabels(std::string_view category, std::string_view tags);

// Add-form fields for labels: "category" = the first, "tags" = the rest.
void ApplyQBittorrentLabelFields(std::vector<std::pair<std::string, std::string>>* fields,
                                 const std::vector<std::string>& labels);

// The body of /api/v2/torrents/info. Keys match without regard to letter
// case; a value of the wrong type fails the whole list.
base::Result<std::vector<TorrentSummary>> ParseQBittorrentTorrents(std::string_view body,
                                                                   const std::string& client_id);

// The body of /api/v2/app/preferences with the default save path already read.
base::Result<Preferences> ParseQBittorrentPreferences(std::string_view body, const std::string& default_save_path);

}  // namespace vc::adapter
