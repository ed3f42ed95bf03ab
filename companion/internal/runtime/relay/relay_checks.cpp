/*
 * Decides what of a phone's request may go to a torrent client and what of the answer may come
 * back. On the way out, ValidateProxyRequest holds method, path and headers against the client
 * type's rule, and ProxyTargetURL builds the address from the client's record. On the way back,
 * ReadProxyResponse refuses an answer or reduces it to status, cleaned headers and body. The
 * functions share no state. ProxyTargetURL knows nothing of the rule, so the prefix is guaranteed
 * only for a path that passed ValidateProxyRequest first.
 */
#include "companion/internal/runtime/relay/relay_checks.h"

#include <algorithm>

#include "companion/internal/base/text.h"
#include "companion/internal/base/url.h"
#include "companion/internal/protocol/frame_error.h"

namespace vc::runtime::relay {

namespace code = protocol::code;
using protocol::NewFrameError;
namespace {

// The bytes HTTP allows in a header name. Space, colon and bytes above 0x7f fail; the unsigned
// parameter keeps the latter from comparing as negative.
bool IsTokenByte(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool Contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// The name matches in any letter case and later headers of the same name are ignored. Null means
// absent, which differs from present but empty; the pointer is good only as long as the vector is.
const std::string* FirstValue(const std::vector<base::HttpHeader>& headers, std::string_view name) {
  for (const auto& h : headers)
    if (base::EqualFoldASCII(base::TrimSpace(h.name), name)) return &h.value;
  return nullptr;
}

// The path a request for path_with_query would carry once its "." and ".."
// segments are resolved; nullopt when it does not parse (the target step
// reports that).
std::optional<std::string> ResolvedPath(std::string_view path_with_query) {
  auto ref = base::ParseRequestURI(path_with_query);
  if (!ref.ok()) return std::nullopt;
  // This host only serves as a base for resolving and is never contacted. "/api/../json" resolves
  // to "/json" here.
  auto root = base::ParseURL("http://relay.invalid/");
  if (!root.ok()) return std::nullopt;
  return root->ResolveReference(*ref).EscapedPath();
}

// The same after percent-decoding: "%2e%2e" is a dot segment to the web
// servers of the clients, so it is one to the check too.
std::optional<std::string> DecodedResolvedPath(std::string_view path_with_query) {
  auto ref = base::ParseRequestURI(path_with_query);
  if (!ref.ok()) return std::nullopt;
  auto root = base::ParseURL("http://relay.invalid/");
  if (!root.ok()) return std::nullopt;
  // Only the decoded path is carried over, so "/api/%2e%2e/json" is resolved as "/api/../json" and
  // comes out as "/json", outside the "/api/" prefix.
  base::Url decoded;
  decoded.path = ref->path;  // decoded, without the escaped form
  return root->ResolveReference(decoded).path;
}

}  // namespace

std::string CanonicalHeaderKey(std::string_view name) {
  for (char c : name)
    if (!IsTokenByte(static_cast<unsigned char>(c))) return std::string(name);
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The next letter is a capital only right after a dash: "x-ab-CD" becomes "X-Ab-Cd", and
    // "x-2fa" becomes "X-2fa".
    upper = c == '-';
  }
  return out;
}

HeaderSet HeaderFromFrame(const protocol::HTTPHeaders& headers) {
  HeaderSet out;
  for (const auto& [name, values] : headers) {
    auto& dst = out[CanonicalHeaderKey(name)];
    // Appended and not assigned, because "accept" and "Accept" share one canonical key and neither
    // spelling's values may be lost.
    dst.insert(dst.end(), values.begin(), values.end());
  }
  return out;
}

bool HasUnsupportedProxyHeaders(const HeaderSet& headers) {
  for (const auto& [raw_name, values] : headers) {
    // CanonicalHeaderKey leaves a name with spaces as it is, so " Upgrade " is only caught because
    // of the trimming here.
    const std::string name = base::ToLower(base::TrimSpace(raw_name));
    if (name == "upgrade" || name == "sec-websocket-key" || name == "sec-websocket-version" ||
        name == "sec-websocket-protocol")
      return true;
    for (const auto& v : values) {
      const std::string value = base::ToLower(v);
      // A substring search, since the value can be a list such as "keep-alive, Upgrade".
      if (name == "connection" && Contains(value, "upgrade")) return true;
      if (name == "accept" && Contains(value, "text/event-stream")) return true;
    }
  }
  return false;
}

base::Error ValidateProxyRequest(const RelayRule& rule, std::string_view method, std::string_view path_with_query,
                                 const HeaderSet& headers) {
  if (std::find(rule.methods.begin(), rule.methods.end(), method) == rule.methods.end())
    return NewFrameError(code::kBadRequest, "proxy method " + std::string(method) + " is not allowed");
  // A path shorter than the prefix gives a shorter piece, which compares unequal.
  bool path_ok = path_with_query.substr(0, rule.prefix.size()) == rule.prefix;
  if (path_ok) {
    // One resolved form outside the prefix is enough to refuse. An empty result is no objection,
    // so a path that does not parse still has to go through ProxyTargetURL.
    for (const auto& resolved : {ResolvedPath(path_with_query), DecodedResolvedPath(path_with_query)})
      if (resolved && resolved->substr(0, rule.prefix.size()) != rule.prefix) path_ok = false;
  }
  if (!path_ok)
    return NewFrameError(code::kBadRequest,
                           "path " + std::string(path_with_query) + " is not allowed for this client type");
  if (HasUnsupportedProxyHeaders(headers))
    return NewFrameError(code::kNotImplemented,
                           "upgrade, streaming, and connection-control proxy requests are not supported");
  return {};
}

std::string ProxyBaseURL(const config::ClientConfig& rec) {
  std::string host = rec.host;
  // An IPv6 literal needs its brackets to be an address at all.
  if (host.find(':') != std::string::npos && (host.empty() || host.front() != '[')) host = "[" + host + "]";
  return std::string(rec.use_tls ? "https" : "http") + "://" + host + ":" + std::to_string(rec.port);
}

base::Result<std::string> ProxyTargetURL(std::string_view path_with_query, const config::ClientConfig& rec) {
  auto ref = base::ParseRequestURI(path_with_query);
  if (!ref.ok()) return NewFrameError(code::kBadRequest, "path_with_query is invalid: " + ref.error().Text());
  if (ref->IsAbs() || !ref->host.empty() || ref->path.empty() || ref->path.front() != '/')
    return NewFrameError(code::kBadRequest, "path_with_query must be a relative absolute path");
  auto base_url = base::ParseURL(ProxyBaseURL(rec));
  if (!base_url.ok())
    return NewFrameError(code::kBadRequest, "client base url is invalid: " + base_url.error().Text());
  base::Url target = base_url->ResolveReference(*ref);
  // Resolution keeps the base's scheme and host; checked again because the
  // request must never reach another host.
  if (target.scheme != base_url->scheme || target.host != base_url->host)
    return NewFrameError(code::kBadRequest, "path_with_query must be a relative absolute path");
  return target.String();
}

void CopyAllowedProxyHeaders(std::vector<base::HttpHeader>& out, const HeaderSet& phone) {
  for (const auto& [name, values] : phone) {
    const std::string key = base::ToLower(base::TrimSpace(name));
    // The list names what passes, so the phone's Cookie, Authorization and Host headers stay
    // behind without being mentioned.
    if (key != "accept" && key != "user-agent" && key != "content-type" && key != "accept-language") continue;
    const std::string canonical = CanonicalHeaderKey(name);
    for (const auto& v : values) out.push_back({canonical, v});
  }
}

base::Error CheckOutgoingHeaders(const std::vector<base::HttpHeader>& headers) {
  for (const auto& h : headers) {
    for (char c : h.value) {
      auto b = static_cast<unsigned char>(c);
      // Bytes from 0x80 up are let through; as plain char they could be negative and would be
      // refused as control bytes. The error quotes the header's name, not its value.
      if ((b < 0x20 && b != '\t') || b == 0x7f)
        return base::Error::New("invalid header field value for " + base::Quote(h.name));
    }
  }
  return {};
}

HeaderSet SanitizeProxyResponseHeaders(const std::vector<base::HttpHeader>& headers) {
  HeaderSet out;
  for (const auto& h : headers) {
    const std::string key = base::ToLower(base::TrimSpace(h.name));
    // These describe the connection to the torrent client, which ends here. The body travels on
    // inside a frame as base64, so its old length and transfer encoding no longer apply.
    if (key == "connection" || key == "keep-alive" || key == "proxy-authenticate" || key == "proxy-authorization" ||
        key == "te" || key == "trailer" || key == "transfer-encoding" || key == "upgrade" ||
        key == "content-length")
      continue;
    out[CanonicalHeaderKey(h.name)].push_back(h.value);
  }
  return out;
}

base::Result<ProxyResponse> ReadProxyResponse(base::HttpResponse response) {
  // Refusals are settled before the status checks, so an event stream sent with status 503 is
  // reported as not implemented and not as a client error.
  bool refused = response.status == 101;
  if (const std::string* v = FirstValue(response.headers, "connection"); v && Contains(base::ToLower(*v), "upgrade"))
    refused = true;
  if (const std::string* v = FirstValue(response.headers, "upgrade"); v && !base::TrimSpace(*v).empty())
    refused = true;
  if (const std::string* v = FirstValue(response.headers, "content-type")) {
    // "text/event-stream; charset=utf-8" is cut to its media type; without a semicolon the whole
    // value is taken.
    std::string media = base::ToLower(base::TrimSpace(std::string_view(*v).substr(0, v->find(';'))));
    if (media == "text/event-stream") refused = true;
  }
  if (refused)
    return NewFrameError(code::kNotImplemented, "upgrade and streaming proxy responses are not supported");
  // This code and the unauthorised one below are among those that make relay.cpp mark the client
  // as failing; the refusal above is not.
  if (response.status >= 500)
    return NewFrameError(code::kClientError, "torrent client returned HTTP " + std::to_string(response.status));
  if (response.status == 401 || response.status == 403)
    return NewFrameError(code::kClientUnauthorised,
                           "torrent client returned HTTP " + std::to_string(response.status));
  // Whatever is left, such as a 404, is the client's own answer and keeps its status.
  ProxyResponse out;
  out.status = response.status;
  out.headers = SanitizeProxyResponseHeaders(response.headers);
  out.body = std::move(response.body);
  return out;
}

std::size_t InlineRelayLimit(int64_t cap_bytes) {
  // Also catches zero and negative caps, which must not reach the unsigned conversion below. With
  // a limit of 0 any reply that has a body is blocked.
  if (cap_bytes <= 16384) return 0;
  // 3 * d / 4 without overflowing for any cap.
  const int64_t d = cap_bytes - 16384;
  // A cap of 262144 gives d = 245760 and a limit of 184320. For d = 7 the parts are 3 and 9 / 4 =
  // 2, together 5, the same as 21 / 4 rounded down.
  return static_cast<std::size_t>(d / 4 * 3 + (d % 4) * 3 / 4);
}

// Label and health fields are left out, so a rename or the health save after an exchange does not
// change the result. It contains the password in clear and must stay out of logs.
std::string ProxyClientFingerprint(const config::ClientConfig& rec) {
  return rec.type + "|" + rec.host + "|" + std::to_string(rec.port) + "|" + (rec.use_tls ? "true" : "false") + "|" +
         (rec.insecure_skip_verify ? "true" : "false") + "|" + rec.username + "|" + rec.password + "|" +
         rec.ca_cert_pem;
}

std::string PathWithoutQuery(std::string_view path_with_query) {
  return std::string(path_with_query.substr(0, path_with_query.find('?')));
}

}  // namespace vc::runtime::relay
