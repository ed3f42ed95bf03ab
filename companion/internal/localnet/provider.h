// Where snapshots come from: the operating system's interface list, or a
// stand-in given to the runtime (tests, other platforms).
#pragma once

#include <cstdint>
#include <string_view>

#include "companion/internal/base/error.h"
#include "companion/internal/base/instant.h"
#include "companion/internal/localnet/snapshot.h"

namespace vc::localnet {

class Provider {
 public:
  virtual ~Provider() = default;
  // A fresh snapshot for the listener's port and nonce, sorted.
  virtual base::Result<vc::localnet::Snapshot> Snapshot(std::int64_t listen_port, std::string_view lan_nonce) = 0;
};

// Reads the interfaces that are up and not loopback from the operating system.
class SystemProvider : public Provider {
 public:
  explicit SystemProvider(base::NowFunc now = base::SystemNow) : now_(std::move(now)) {}
  base::Result<vc::localnet::Snapshot> Snapshot(std::int64_t listen_port, std::string_view lan_nonce) override;

 private:
  base::NowFunc now_;
};

}  // namespace vc::localnet
