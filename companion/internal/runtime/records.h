// The records the runtime serves on the admin API and prints on the command
// line. Their shapes and JSON writers belong to the admin API's contract.
#pragma once

#include "companion/internal/adminapi/records.h"
#include "companion/internal/runtime/local_network.h"

namespace vc::runtime {

using base::Instant;

using adminapi::BackendStatus;
using adminapi::PresenceState;
using adminapi::Snapshot;
using adminapi::State;
using adminapi::PresenceWord;
using adminapi::StateWord;

using adminapi::PublicClient;
using adminapi::PublicPairingState;
using adminapi::ToJson;

}  // namespace vc::runtime
