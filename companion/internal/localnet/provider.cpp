/*
 * Builds a snapshot of the machine's usable addresses from the list that getifaddrs returns.
 * Entries are first grouped by interface name and copied, then each group goes through
 * AppendAddrs, which does the filtering, and the result is sorted. The port, nonce and clock
 * reading are stored along the way, and a failed system call is returned as an error with no
 * snapshot.
 */
#include "companion/internal/localnet/provider.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "companion/internal/localnet/addresses.h"

namespace vc::localnet {
namespace {

int PrefixLength(const std::uint8_t* mask, std::size_t len) {
  int bits = 0;
  for (std::size_t i = 0; i < len; ++i) {
    std::uint8_t b = mask[i];
    while (b & 0x80) {
      ++bits;
      b = static_cast<std::uint8_t>(b << 1);
    }
    if (mask[i] != 0xff) break;
  }
  return bits;
}

// The address and mask of one entry, when it is an IP address with a mask.
std::optional<IpNet> EntryNet(const ifaddrs* entry) {
  // getifaddrs may leave either pointer null, so both are tested before the family is read.
  if (!entry->ifa_addr || !entry->ifa_netmask) return std::nullopt;
  IpNet net;
  if (entry->ifa_addr->sa_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    const auto* m = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
    // The address is stored in network byte order, so its bytes can be copied as they lie, most
    // significant first.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&a->sin_addr);
    net.ip.assign(bytes, bytes + 4);
    net.prefix = PrefixLength(reinterpret_cast<const std::uint8_t*>(&m->sin_addr), 4);
    return net;
  }
  if (entry->ifa_addr->sa_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
    const auto* m = reinterpret_cast<const sockaddr_in6*>(entry->ifa_netmask);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&a->sin6_addr);
    net.ip.assign(bytes, bytes + 16);
    net.prefix = PrefixLength(reinterpret_cast<const std::uint8_t*>(&m->sin6_addr), 16);
    return net;
  }
  return std::nullopt;
}

}  // namespace

base::Result<vc::localnet::Snapshot> SystemProvider::Snapshot(std::int64_t listen_port, std::string_view lan_nonce) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    return base::Error::New(std::string("list network interfaces: ") + std::strerror(errno));
  }
  // Interfaces in the system's order, each with its addresses.
  std::vector<std::string> order;
  std::map<std::string, std::vector<IpNet>> addresses;
  for (const ifaddrs* e = list; e; e = e->ifa_next) {
    // Interfaces that are down and loopback ones are dropped here, before any address is looked
    // at.
    if (!e->ifa_name || !(e->ifa_flags & IFF_UP) || (e->ifa_flags & IFF_LOOPBACK)) continue;
    // An interface appears once per address, so the same name comes back several times.
    // try_emplace keeps the list already begun, and only the first sighting adds the name to the
    // order.
    auto [it, inserted] = addresses.try_emplace(e->ifa_name);
    if (inserted) order.push_back(e->ifa_name);
    if (auto net = EntryNet(e)) it->second.push_back(std::move(*net));
  }
  // Names and addresses have been copied by now, so nothing below points into the freed list.
  freeifaddrs(list);

  // The qualified name is needed because inside this method plain Snapshot means the method
  // itself.
  vc::localnet::Snapshot snap;
  snap.listen_port = listen_port;
  snap.lan_nonce = std::string(lan_nonce);
  snap.last_refreshed_at = now_();
  // One snapshot is passed through all the calls, which lets AppendAddrs offer an address shared
  // by two interfaces only once.
  for (const std::string& name : order) AppendAddrs(snap, name, addresses[name], listen_port);
  SortSnapshot(snap);
  return snap;
}

}  // namespace vc::localnet
