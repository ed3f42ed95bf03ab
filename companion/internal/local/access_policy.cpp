#include "companion/internal/local/access_policy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "companion/internal/adminapi/refusal.h"
#include "companion/internal/base/text.h"

namespace vc::local {
namespace {

std::string LowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Lower-case, and one trailing dot dropped ("Example.LOCAL." is "example.local").
std::string NormaliseName(std::string_view name) {
  std::string out = LowerASCII(name);
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

struct ParsedIp {
  bool v6 = false;
  std::array<uint8_t, 16> bytes{};  // v4 uses the first four
};

std::optional<ParsedIp> ParseIp(std::string_view text) {
  std::string s(text);
  if (auto pct = s.find('%'); pct != std::string::npos) s.resize(pct);  // zone of a v6 address
  ParsedIp ip;
  in_addr a4{};
  if (inet_pton(AF_INET, s.c_str(), &a4) == 1) {
    std::memcpy(ip.bytes.data(), &a4, 4);
    return ip;
  }
  in6_addr a6{};
  if (inet_pton(AF_INET6, s.c_str(), &a6) == 1) {
    std::memcpy(ip.bytes.data(), &a6, 16);
    static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(ip.bytes.data(), kMapped, 12) == 0) {  // ::ffff:a.b.c.d is a.b.c.d
      std::memmove(ip.bytes.data(), ip.bytes.data() + 12, 4);
      std::fill(ip.bytes.begin() + 4, ip.bytes.end(), 0);
      return ip;
    }
    ip.v6 = true;
    return ip;
  }
  return std::nullopt;
}

bool IsLoopbackIp(const ParsedIp& ip) {
  if (!ip.v6) return ip.bytes[0] == 127;
  static constexpr uint8_t kLoop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::memcmp(ip.bytes.data(), kLoop, 16) == 0;
}

bool IsLocalhostName(std::string_view name) {
  return name == "localhost" || (name.size() > 10 && name.ends_with(".localhost"));
}

// The host of an origin "scheme://host[:port]", normalised; empty when it has none.
std::string OriginHost(std::string_view origin) {
  auto scheme_end = origin.find("://");
  if (scheme_end == std::string_view::npos) return "";
  std::string_view authority = origin.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  return HostHeaderName(authority).value_or("");
}

}  // namespace

std::optional<std::string> HostHeaderName(std::string_view value) {
  std::string_view host;
  if (!value.empty() && value.front() == '[') {
    auto close = value.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = value.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return std::nullopt;
    host = value.substr(1, close - 1);
    // Inside brackets only an IPv6 literal makes sense; a zone is written "%25eth0".
    if (!ParseIp(host) || !ParseIp(host)->v6) return std::nullopt;
    return LowerASCII(host);
  }
  auto colon = value.find(':');
  if (colon != std::string_view::npos && value.find(':', colon + 1) != std::string_view::npos)
    return std::nullopt;  // an unbracketed IPv6 literal or garbage
  host = value.substr(0, colon);
  return NormaliseName(host);
}

bool IsLoopbackListenAddress(std::string_view listen_address) {
  auto hp = base::SplitHostPort(listen_address);
  if (!hp.ok()) return false;
  std::string host = NormaliseName(hp->host);
  if (IsLocalhostName(host)) return true;
  auto ip = ParseIp(host);
  return ip && IsLoopbackIp(*ip);
}

bool IsLocalPeerAddress(std::string_view text) {
  auto ip = ParseIp(text);
  if (!ip) return false;
  if (IsLoopbackIp(*ip)) return true;
  const auto& b = ip->bytes;
  if (!ip->v6) {
    return b[0] == 10 ||                            // 10/8
           (b[0] == 172 && (b[1] & 0xf0) == 16) ||  // 172.16/12
           (b[0] == 192 && b[1] == 168) ||          // 192.168/16
           (b[0] == 169 && b[1] == 254) ||          // 169.254/16 link-local
           (b[0] == 100 && (b[1] & 0xc0) == 64);    // 100.64/10 shared (CGNAT, tailnets)
  }
  return (b[0] & 0xfe) == 0xfc ||                  // fc00::/7 unique local
         (b[0] == 0xfe && (b[1] & 0xc0) == 0x80);  // fe80::/10 link-local
}

std::vector<std::string> MachineHostNames() {
  std::vector<std::string> names;
  auto add = [&](std::string_view n) {
    std::string v = NormaliseName(n);
    if (!v.empty() && std::find(names.begin(), names.end(), v) == names.end()) names.push_back(v);
  };
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return names;
  std::string host = NormaliseName(buf);
  std::string short_name = host.substr(0, host.find('.'));
  add(host);
  add(short_name);
  add(short_name + ".local");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) == 0) {
    if (res && res->ai_canonname) add(res->ai_canonname);
    freeaddrinfo(res);
  }
  return names;
}

AccessPolicy::AccessPolicy(std::string_view listen_address, std::vector<std::string> allowed_origins,
                           std::vector<std::string> own_host_names)
    : loopback_only_(IsLoopbackListenAddress(listen_address)), allowed_origins_(std::move(allowed_origins)) {
  if (loopback_only_) return;
  for (const auto& n : own_host_names) extra_host_names_.push_back(NormaliseName(n));
  for (const auto& o : allowed_origins_)
    if (std::string h = OriginHost(o); !h.empty()) extra_host_names_.push_back(h);
}

bool AccessPolicy::HostAllowed(std::string_view host_header) const {
  if (host_header.empty()) return true;  // as good as no Host header
  auto name = HostHeaderName(host_header);
  if (!name || name->empty()) return false;
  if (ParseIp(*name) || IsLocalhostName(*name)) return true;
  return std::find(extra_host_names_.begin(), extra_host_names_.end(), *name) != extra_host_names_.end();
}

bool AccessPolicy::OriginAllowed(std::string_view origin, const std::optional<std::string>& host_header) const {
  std::string own = "http://" + host_header.value_or("");
  if (base::EqualFoldASCII(origin, own)) return true;
  for (const auto& allowed : allowed_origins_)
    if (base::EqualFoldASCII(origin, allowed)) return true;
  return false;
}

std::optional<AdminReply> AccessPolicy::Check(const RequestHead& head) const {
  if (!loopback_only_ && !IsLocalPeerAddress(head.peer_address)) return FailureReply(403, adminapi::kAddressNotAllowed);
  if (head.host && !HostAllowed(*head.host)) return FailureReply(403, adminapi::kHostNotAllowed);
  if (head.origin && !head.origin->empty() && !OriginAllowed(*head.origin, head.host))
    return FailureReply(403, adminapi::kOriginNotAllowed);
  return std::nullopt;
}

}  // namespace vc::local
