// The adapter for Transmission's RPC interface.
#pragma once

#include <memory>

#include "companion/internal/adapter/client.h"
#include "companion/internal/adapter/common.h"

namespace vc::adapter {

// Speaks both request styles (hyphenated names with "tag", underscored names
// with "id"), follows the session-id handshake and sends Basic credentials
// when the record has any.
std::unique_ptr<Client> NewTransmissionClient(const ClientSettings& settings);

}  // namespace vc::adapter
