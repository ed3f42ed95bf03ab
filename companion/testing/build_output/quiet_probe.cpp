// Strings built the way the companion builds them everywhere: GCC 12 at -O3
// reports a bogus overlapping memcpy inside libstdc++ for each of these.
#include <string>
#include <string_view>

std::string Bracketed(std::string_view host) { return "[" + std::string(host) + "]"; }

std::string Unquoted(const std::string& q) { return "'" + q.substr(1, q.size() - 2) + "'"; }

std::string Found(bool found) {
  std::string path;
  path = found ? "/usr/sbin/scutil" : "";
  return path;
}
