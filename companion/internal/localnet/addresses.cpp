/*
 * Decides which interface addresses enter a snapshot and in what textual form. ParseIpNet turns
 * text into the byte form that AppendAddrs takes; AppendAddrs then classifies each address with
 * the helpers above it and appends to the snapshot it is given. It can be called once per
 * interface on the same snapshot, because it reads back the candidates already there to avoid
 * repeating one.
 */
#include "companion/internal/localnet/addresses.h"

#include <arpa/inet.h>

#include <set>

namespace vc::localnet {
namespace {

// The mapped form is ten zero bytes, two 0xff bytes and then the four IPv4 bytes.
bool IsV4Mapped(const std::vector<std::uint8_t>& ip) {
  if (ip.size() != 16) return false;
  for (int i = 0; i < 10; ++i)
    if (ip[i] != 0) return false;
  return ip[10] == 0xff && ip[11] == 0xff;
}

bool GlobalUnicastV4(const std::uint8_t* a) {
  if (a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0) return false;              // unspecified
  if (a[0] == 127) return false;                                                  // loopback
  if (a[0] == 169 && a[1] == 254) return false;                                   // link-local
  if (a[0] >= 224 && a[0] <= 239) return false;                                   // multicast
  if (a[0] == 255 && a[1] == 255 && a[2] == 255 && a[3] == 255) return false;     // limited broadcast
  return true;
}

bool PrivateV4(const std::uint8_t* a) {
  // The mask keeps the upper half of the second byte, so 172.16 to 172.31 match: 31 & 0xf0 is 16,
  // while 32 & 0xf0 is 32.
  return a[0] == 10 || (a[0] == 172 && (a[1] & 0xf0) == 16) || (a[0] == 192 && a[1] == 168);
}

// Reads 16 bytes without checking, so the caller must have tested the size.
bool GlobalUnicastV6(const std::vector<std::uint8_t>& ip) {
  bool zero = true, loopback = true;
  for (int i = 0; i < 16; ++i) {
    if (ip[i] != 0) zero = false;
    // Loopback survives only if the first 15 bytes are 0 and the last is 1.
    if (ip[i] != (i == 15 ? 1 : 0)) loopback = false;
  }
  if (zero || loopback) return false;
  if (ip[0] == 0xff) return false;                          // multicast, link-local multicast included
  // Only the top two bits of the second byte belong to the fe80::/10 prefix, so fe80 to febf
  // match.
  if (ip[0] == 0xfe && (ip[1] & 0xc0) == 0x80) return false;  // link-local unicast
  return true;
}

// The family fixes how many bytes are read, 4 or 16; the buffer is large enough for the text of
// either.
std::string Text(int family, const std::uint8_t* bytes) {
  char buf[INET6_ADDRSTRLEN] = {};
  inet_ntop(family, bytes, buf, sizeof buf);
  return buf;
}

}  // namespace

std::optional<IpNet> ParseIpNet(std::string_view cidr) {
  std::size_t slash = cidr.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string host(cidr.substr(0, slash));
  std::string bits(cidr.substr(slash + 1));
  IpNet out;
  std::uint8_t buf[16];
  int max_bits;
  if (inet_pton(AF_INET, host.c_str(), buf) == 1) {
    out.ip.assign(buf, buf + 4);
    max_bits = 32;
  } else if (inet_pton(AF_INET6, host.c_str(), buf) == 1) {
    out.ip.assign(buf, buf + 16);
    max_bits = 128;
  } else {
    return std::nullopt;
  }
  // Allowing at most three digits, and digits only, keeps std::stoi from throwing and rules out
  // signs and spaces.
  if (bits.empty() || bits.size() > 3 || bits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  out.prefix = std::stoi(bits);
  if (out.prefix > max_bits) return std::nullopt;
  return out;
}

void AppendAddrs(Snapshot& snapshot, std::string_view interface_name, const std::vector<IpNet>& addresses,
                 std::int64_t port) {
  // Keys of the candidates so far, so that an address on two interfaces is offered once.
  std::set<std::string> seen;
  for (const protocol::LocalCandidate& c : snapshot.candidates) seen.insert(c.family + "|" + c.host);

  for (const IpNet& net : addresses) {
    if (net.ip.size() == 4 || IsV4Mapped(net.ip)) {
      // In the mapped form the IPv4 address starts at byte 12.
      const std::uint8_t* a = net.ip.data() + (net.ip.size() == 16 ? 12 : 0);
      if (!GlobalUnicastV4(a) || !PrivateV4(a)) continue;
      // A mapped prefix also counts the 96 fixed bits in front, so /120 becomes /24.
      int prefix = net.ip.size() == 16 && net.prefix >= 96 ? net.prefix - 96 : net.prefix;
      std::string host = Text(AF_INET, a);
      snapshot.interfaces.push_back(
          Interface{std::string(interface_name), host, host + "/" + std::to_string(prefix), "ipv4"});
      // The interface has been recorded by now, so a repeated address or a missing port costs only
      // the candidate. The insert reports true just the first time a key is seen.
      if (port > 0 && seen.insert("ipv4|" + host).second) {
        snapshot.candidates.push_back(protocol::LocalCandidate{host, port, "ipv4"});
      }
    } else if (net.ip.size() == 16) {
      // Masking out the lowest bit lets both fc and fd through, which together make up fc00::/7.
      if (!GlobalUnicastV6(net.ip) || (net.ip[0] & 0xfe) != 0xfc) continue;
      std::string host = Text(AF_INET6, net.ip.data());
      snapshot.interfaces.push_back(
          Interface{std::string(interface_name), host, host + "/" + std::to_string(net.prefix), "ipv6"});
    }
  }
}

}  // namespace vc::localnet
