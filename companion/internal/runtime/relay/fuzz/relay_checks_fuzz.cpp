// Any path_with_query that passes a client type's checks must address that
// client's own web server, under the type's prefix, once resolved.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "companion/internal/runtime/relay/relay_checks.h"

using namespace vc::runtime::relay;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), size);
  vc::config::ClientConfig rec;
  rec.host = "127.0.0.1";
  rec.port = 8080;
  const RelayRule rules[] = {{{"GET", "POST"}, "/api/"}, {{"POST"}, "/transmission/"}, {{"POST"}, "/json"}};
  for (const auto& rule : rules) {
    if (ValidateProxyRequest(rule, "POST", path, {})) continue;
    auto target = ProxyTargetURL(path, rec);
    if (!target.ok()) continue;
    // The authority ends where the prefix's first "/" begins, so nothing
    // after it can name another host; no byte may split the request line.
    if (target->rfind("http://127.0.0.1:8080" + rule.prefix, 0) != 0) std::abort();
    for (char c : *target)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) std::abort();
  }
  return 0;
}
