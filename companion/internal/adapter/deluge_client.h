// The adapter for Deluge's web interface (JSON-RPC at "/json").
#pragma once

#include <memory>

#include "companion/internal/adapter/client.h"
#include "companion/internal/adapter/common.h"

namespace vc::adapter {

// Logs in with the record's password and, when the web interface is not
// attached to a daemon, attaches it to the first daemon it knows.
std::unique_ptr<Client> NewDelugeClient(const ClientSettings& settings);

}  // namespace vc::adapter
