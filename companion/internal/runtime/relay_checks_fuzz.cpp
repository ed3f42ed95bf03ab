// Any path_with_query that passes a client type's checks must address that
// client's own web server, under the type's prefix, once resolved.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "companion/internal/base/url.h"
#include "companion/internal/runtime/relay_checks.h"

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
    auto parsed = vc::base::ParseURL(*target);
    if (!parsed.ok()) std::abort();
    if (parsed->scheme != "http" || parsed->host != "127.0.0.1:8080") std::abort();
    if (parsed->EscapedPath().rfind(rule.prefix, 0) != 0) std::abort();
  }
  return 0;
}
