// Which interface addresses the phone may use, and how they enter a snapshot.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/internal/localnet/snapshot.h"

namespace vc::localnet {

// An interface address with its network prefix, as the operating system
// reports it. IPv4 addresses are held in 4 bytes, IPv6 in 16.
struct IpNet {
  std::vector<std::uint8_t> ip;  // 4 or 16 bytes
  int prefix = 0;                // leading one bits of the mask
};

// "192.168.1.20/24", "fd00::5/64": for tests and logs. Nullopt when malformed.
std::optional<IpNet> ParseIpNet(std::string_view cidr);

// Adds the addresses of one interface: private IPv4 addresses (10/8,
// 172.16/12, 192.168/16, also in IPv4-mapped form) as interfaces and, when
// port > 0, as candidates, once per address across interfaces; unique local
// IPv6 addresses (fc00::/7) as interfaces only. Everything else (loopback,
// link-local, multicast, broadcast, unspecified, public) is skipped.
void AppendAddrs(Snapshot& snapshot, std::string_view interface_name, const std::vector<IpNet>& addresses,
                 std::int64_t port);

}  // namespace vc::localnet
