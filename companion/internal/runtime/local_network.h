// The local network snapshot as the runtime keeps it: the LAN probe
// listener's port and nonce with the machine's private addresses, and the
// provider that lists them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "companion/internal/base/error.h"
#include "companion/internal/base/instant.h"
#include "companion/internal/base/json.h"
#include "companion/internal/protocol/bodies.h"

namespace vc::runtime {

struct LocalInterface {
  std::string name;
  std::string host;
  std::string cidr;
  std::string family;  // "ipv4" or "ipv6"
  bool operator==(const LocalInterface&) const = default;
};

struct LocalNetworkSnapshot {
  int64_t listen_port = 0;                            // omitted when 0
  std::string lan_nonce;                              // omitted when empty; never served
  std::vector<protocol::LocalCandidate> candidates;   // omitted when empty
  std::vector<LocalInterface> interfaces;             // omitted when empty
  base::Instant last_refreshed_at;
  std::string last_error;                             // omitted when empty
  bool operator==(const LocalNetworkSnapshot&) const = default;
};

base::OrderedJson ToJson(const LocalNetworkSnapshot& s);

// Lists the machine's private addresses for a listener port and nonce.
class LocalNetworkProvider {
 public:
  virtual ~LocalNetworkProvider() = default;
  virtual base::Result<LocalNetworkSnapshot> Snapshot(int64_t listen_port, const std::string& lan_nonce) = 0;
};

}  // namespace vc::runtime
