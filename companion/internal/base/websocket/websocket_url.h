// The parts of a ws:// or wss:// address that a dial needs.
#pragma once

#include <string>
#include <string_view>

#include "companion/internal/base/error.h"

namespace vc::base {

struct WsUrl {
  bool tls = false;
  std::string host;         // for resolving and certificate checks: no brackets around IPv6
  std::string port;         // decimal; the scheme's default when the address names none
  std::string host_header;  // the authority as written: "host" or "host:port"
  std::string target;       // path and query; "/" when the address has no path
};

// Refuses other schemes, user information and addresses without a host.
Result<WsUrl> ParseWsUrl(std::string_view url);

}  // namespace vc::base
