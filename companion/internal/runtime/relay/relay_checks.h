// The checks and conversions every relayed exchange shares: header names and
// sets, the request checks by client type, the client's base and target
// addresses, the response reading and cleaning, and the inline size limit.
// Failures are protocol::FrameErrors carrying the session code the phone is told.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/internal/base/error.h"
#include "companion/internal/base/http/http_client.h"
#include "companion/internal/config/config.h"
#include "companion/internal/protocol/bodies.h"

namespace vc::runtime::relay {

// Header name to its values; names in canonical form.
using HeaderSet = protocol::HTTPHeaders;

// "relay_payload_blocked": the reply is too large for one relayed frame.
inline constexpr const char* kRelayPayloadBlocked = "relay_payload_blocked";

// "content-type" -> "Content-Type"; a name holding a space or a byte that a
// header name may not hold is returned unchanged.
std::string CanonicalHeaderKey(std::string_view name);

// The phone's headers as a header set: canonical names, values in order.
HeaderSet HeaderFromFrame(const protocol::HTTPHeaders& headers);

// What a client type lets through.
struct RelayRule {
  std::vector<std::string> methods;  // upper case, compared exactly
  std::string prefix;                // of path_with_query and of the resolved path
};

// Method, then path prefix (as given and after dot segments are resolved),
// then upgrade and streaming headers.
base::Error ValidateProxyRequest(const RelayRule& rule, std::string_view method, std::string_view path_with_query,
                                 const HeaderSet& headers);
bool HasUnsupportedProxyHeaders(const HeaderSet& headers);

// "http://host:port" (https when use_tls); an IPv6 literal is bracketed.
std::string ProxyBaseURL(const config::ClientConfig& rec);
// The address path_with_query names on the client's web server; never
// another host.
base::Result<std::string> ProxyTargetURL(std::string_view path_with_query, const config::ClientConfig& rec);

// Only Accept, User-Agent, Content-Type and Accept-Language of the phone's
// headers go to the torrent client.
void CopyAllowedProxyHeaders(std::vector<base::HttpHeader>& out, const HeaderSet& phone);

// A header value that would split the request (CR, LF, NUL or another
// control byte but tab) makes the request unbuildable.
base::Error CheckOutgoingHeaders(const std::vector<base::HttpHeader>& headers);

// The torrent client's answer as relayed.
struct ProxyResponse {
  int status = 0;
  HeaderSet headers;
  std::string body;
};

// Hop-by-hop and framing headers dropped, the rest in canonical form.
HeaderSet SanitizeProxyResponseHeaders(const std::vector<base::HttpHeader>& headers);
// Refuses upgrades and event streams, 401/403 and 500 and above.
base::Result<ProxyResponse> ReadProxyResponse(base::HttpResponse response);

// The largest body that fits one relayed frame under the configured cap:
// 3 * (cap - 16384) / 4, or 0 for a cap of 16384 or less.
std::size_t InlineRelayLimit(int64_t cap_bytes);

// The connection settings a client's relay state was built from.
std::string ProxyClientFingerprint(const config::ClientConfig& rec);

// path_with_query without its query (for log lines: a query may carry secrets).
std::string PathWithoutQuery(std::string_view path_with_query);

}  // namespace vc::runtime::relay
