#include "companion/internal/base/websocket/websocket_url.h"

#include "companion/internal/base/url.h"

namespace vc::base {

Result<WsUrl> ParseWsUrl(std::string_view url) {
  Result<Url> parsed = ParseURL(url);
  if (!parsed.ok()) return parsed.error();
  auto bad = [&](std::string_view why) {
    return Error::New("invalid websocket address " + parsed->String() + ": " + std::string(why));
  };
  if (!parsed->opaque.empty()) return bad("not a hierarchical address");
  WsUrl out;
  if (parsed->scheme == "ws") {
    out.port = "80";
  } else if (parsed->scheme == "wss") {
    out.tls = true;
    out.port = "443";
  } else {
    return bad("scheme must be ws or wss");
  }
  // Credentials in the address would travel in logs and error texts.
  if (parsed->has_user) return bad("user information is not allowed");
  out.host = parsed->Hostname();
  if (out.host.empty()) return bad("missing host");
  std::string port = parsed->Port();
  if (!port.empty()) {
    // The length is tested first so that stoi gets at most five characters and cannot overflow:
    // 123456 fails by length, 99999 by value.
    if (port.size() > 5 || std::stoi(port) > 65535) return bad("invalid port");
    out.port = port;
  }
  out.host_header = parsed->host;
  out.target = parsed->RequestURI();
  return out;
}

}  // namespace vc::base
