// Who may use the admin API, checked on every request head before routing:
//  - peer: on a listener that is not loopback-only, callers from outside the
//    loopback and private address ranges are refused ("address not allowed");
//  - Host: the name the caller used must be an IP literal, "localhost" or a
//    ".localhost" name, and on a listener that is not loopback-only also one
//    of the machine's own names or a host of an allowed origin; anything else
//    is refused ("host not allowed") so that a web page whose own name was
//    rebound to this machine cannot reach the API;
//  - Origin: a request that names an origin passes only from the server's own
//    origin ("http://" and the Host it was sent to) or an allowed origin
//    ("origin not allowed").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/internal/local/admin_message.h"

namespace vc::local {

class AccessPolicy {
 public:
  // listen_address is the configured "host:port"; own_host_names are the
  // machine's names (only used when the listener is not loopback-only).
  AccessPolicy(std::string_view listen_address, std::vector<std::string> allowed_origins,
               std::vector<std::string> own_host_names);

  bool loopback_only() const { return loopback_only_; }

  // The refusal for this request, or nothing when it may go on.
  std::optional<AdminReply> Check(const RequestHead& head) const;

 private:
  bool HostAllowed(std::string_view host_header) const;
  bool OriginAllowed(std::string_view origin, const std::optional<std::string>& host_header) const;

  bool loopback_only_;
  std::vector<std::string> allowed_origins_;
  std::vector<std::string> extra_host_names_;  // normalised: own names, allowed origins' hosts
};

// True when the listen address's host is "localhost", a ".localhost" name or
// a loopback IP literal (127.0.0.0/8, ::1).
bool IsLoopbackListenAddress(std::string_view listen_address);

// True for loopback and private-range addresses (10/8, 172.16/12, 192.168/16,
// 169.254/16, 100.64/10, fc00::/7, fe80::/10, and their IPv4-mapped forms).
bool IsLocalPeerAddress(std::string_view ip);

// The machine's own names, lower-case: the host name, its short form, the
// short form with ".local", and the canonical name the resolver gives (which
// may consult /etc/hosts or DNS).
std::vector<std::string> MachineHostNames();

// The host part of a Host header value, lower-case, without brackets or a
// trailing dot; nullopt when the value is malformed.
std::optional<std::string> HostHeaderName(std::string_view host_header);

}  // namespace vc::local
