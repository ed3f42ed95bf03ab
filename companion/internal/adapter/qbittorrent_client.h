// The adapter for qBittorrent's Web API v2.
#pragma once

#include <memory>

#include "companion/internal/adapter/client.h"
#include "companion/internal/adapter/common.h"

namespace vc::adapter {

// Logs in with a form post, keeps the session cookie for the adapter's
// life and logs out again on Close.
std::unique_ptr<Client> NewQBittorrentClient(const ClientSettings& settings);

}  // namespace vc::adapter
