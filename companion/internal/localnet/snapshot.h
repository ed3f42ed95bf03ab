// The local network snapshot: the machine's private addresses and the LAN
// probe listener's port, from which the phone learns where to reach the
// companion directly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "companion/internal/base/instant.h"
#include "companion/internal/base/json.h"
#include "companion/internal/protocol/bodies.h"

namespace vc::localnet {

// One private address of a network interface.
struct Interface {
  std::string name;    // the operating system's interface name
  std::string host;    // the IP address in text form
  std::string cidr;    // address and prefix length, e.g. 192.168.1.20/24
  std::string family;  // "ipv4" or "ipv6"
  bool operator==(const Interface&) const = default;
};

struct Snapshot {
  std::int64_t listen_port = 0;  // the LAN probe listener's port; 0 when it has none
  std::string lan_nonce;         // the listener's nonce, for "presence.hello" only
  // Private IPv4 addresses with the listener's port.
  std::vector<protocol::LocalCandidate> candidates;
  // Every private address found, IPv4 and IPv6.
  std::vector<Interface> interfaces;
  base::Instant last_refreshed_at;
  std::string last_error;  // the failure of a refresh that failed
  bool operator==(const Snapshot&) const = default;
};

// The JSON form served by the admin API and printed by the command line:
// listen_port, candidates, interfaces and last_error left out when empty,
// last_refreshed_at always written. The nonce is never written: it goes only
// to the hosted service, inside "presence.hello".
base::OrderedJson ToJson(const Snapshot& snapshot);

// Interfaces by name, family, host; candidates by family, host, port. Texts
// compare byte by byte ("192.168.1.10" before "192.168.1.9").
void SortSnapshot(Snapshot& snapshot);

// The port of a listen address such as "0.0.0.0:50000"; 0 for an empty text,
// an address without a port, or a port that is not a decimal number.
std::int64_t ProbePort(std::string_view listen_address);

}  // namespace vc::localnet
