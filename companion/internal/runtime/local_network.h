// The local network snapshot as the runtime keeps it (see localnet).
#pragma once

#include "companion/internal/localnet/provider.h"
#include "companion/internal/localnet/snapshot.h"

namespace vc::runtime {

using LocalNetworkSnapshot = localnet::Snapshot;
using LocalNetworkProvider = localnet::Provider;

}  // namespace vc::runtime
