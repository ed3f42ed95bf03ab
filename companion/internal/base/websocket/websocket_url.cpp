#include "companion/internal/base/websocket/websocket_url.h"

#include <algorithm>
#include <cctype>

namespace vc::base {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

Result<WsUrl> ParseWsUrl(std::string_view url) {
  auto bad = [&](std::string_view why) {
    return Error::New("invalid websocket address " + std::string(url) + ": " + std::string(why));
  };
  // Whitespace or control characters would change the upgrade request itself.
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return bad("invalid character");
  }
  std::size_t colon = url.find("://");
  if (colon == std::string_view::npos) return bad("missing scheme");
  WsUrl out;
  std::string scheme = Lower(url.substr(0, colon));
  if (scheme == "ws") {
    out.tls = false;
    out.port = "80";
  } else if (scheme == "wss") {
    out.tls = true;
    out.port = "443";
  } else {
    return bad("scheme must be ws or wss");
  }
  std::string_view rest = url.substr(colon + 3);
  std::size_t fragment = rest.find('#');
  if (fragment != std::string_view::npos) rest = rest.substr(0, fragment);
  std::size_t path_start = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, path_start);
  std::string_view target = path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
  if (authority.find('@') != std::string_view::npos) return bad("user information is not allowed");
  if (authority.empty()) return bad("missing host");

  std::string_view host = authority;
  std::string_view port;
  if (authority.front() == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return bad("unclosed IPv6 literal");
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return bad("junk after IPv6 literal");
      port = after.substr(1);
    }
  } else {
    std::size_t c = authority.rfind(':');
    if (c != std::string_view::npos) {
      host = authority.substr(0, c);
      port = authority.substr(c + 1);
    }
  }
  if (host.empty()) return bad("missing host");
  if (!port.empty()) {
    if (!AllDigits(port) || port.size() > 5 || std::stoi(std::string(port)) > 65535) return bad("invalid port");
    out.port = std::string(port);
  }
  out.host = std::string(host);
  out.host_header = std::string(authority);
  out.target = target.empty() ? "/" : std::string(target);
  if (out.target.front() == '?') out.target.insert(out.target.begin(), '/');
  return out;
}

}  // namespace vc::base
