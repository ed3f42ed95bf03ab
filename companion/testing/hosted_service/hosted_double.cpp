/*
 * Starts the Python double as a child process and talks to its control API over HTTP. Start learns
 * the port from the child's first output and builds the base address from it. Post and Get both go
 * through Call, which sends the request, turns bad statuses and non-JSON replies into errors, and
 * returns the parsed document; Requests and MintToken build on those two. The mutex covers the
 * HTTP client alone, since the port and address don't change after Start.
 */
#include "companion/testing/hosted_service/hosted_double.h"

#include <cctype>

#include "companion/internal/base/context.h"

namespace vc::testing {

using base::Error;
using base::Result;

Result<std::unique_ptr<HostedDouble>> HostedDouble::Start(Options options) {
  base::HttpGlobalInit();
  auto peer = PythonPeer::Start(VC_HOSTED_DOUBLE_SCRIPT, options.args);
  if (!peer.ok()) return Error::Wrap("start hosted double", peer.error());
  const nlohmann::json& info = (*peer)->Info();
  if (!info.contains("port") || !info["port"].is_number_integer())
    return Error::New("hosted double printed an unexpected line: " + info.dump());
  std::unique_ptr<HostedDouble> d(new HostedDouble());
  // Moving the pointer leaves the peer object where it is, so info can still be read on the next
  // line.
  d->peer_ = std::move(*peer);
  d->port_ = info["port"].get<int>();
  d->base_url_ = "http://127.0.0.1:" + std::to_string(d->port_);
  d->http_ = std::make_unique<base::HttpClient>();
  return d;
}

HostedDouble::~HostedDouble() = default;

Result<nlohmann::json> HostedDouble::Call(std::string method, std::string_view path, std::string body) {
  base::HttpRequest req;
  req.method = std::move(method);
  req.url = base_url_ + std::string(path);
  req.timeout = std::chrono::seconds(10);
  if (req.method != "GET") {
    req.headers.push_back({"Content-Type", "application/json"});
    req.body = std::move(body);
  }
  // A placeholder, so that the result outlives the locked block and parsing happens after the lock
  // is released.
  Result<base::HttpResponse> res = Error::New("not sent");
  {
    std::lock_guard lk(mu_);
    res = http_->Do(base::Context::Background(), req);
  }
  if (!res.ok()) return Error::Wrap("control " + std::string(path), res.error());
  if (res->status >= 400)
    return Error::New("control " + std::string(path) + ": status " + std::to_string(res->status) + ": " +
                      res->body);
  // With exceptions turned off, malformed JSON yields a discarded value, which becomes an ordinary
  // error below.
  auto doc = nlohmann::json::parse(res->body, nullptr, false);
  if (doc.is_discarded()) return Error::New("control " + std::string(path) + ": reply is not JSON: " + res->body);
  return doc;
}

Result<nlohmann::json> HostedDouble::Post(std::string_view path, const nlohmann::json& body) {
  return Call("POST", path, body.dump());
}

Result<nlohmann::json> HostedDouble::Get(std::string_view path) { return Call("GET", path, ""); }

std::vector<nlohmann::json> HostedDouble::Requests(std::string_view path) {
  std::string query = "/_fake/requests";
  if (!path.empty()) {
    query += "?path=";
    static const char* hex = "0123456789ABCDEF";
    // Percent-encodes the path so that characters such as '&' or '?' can't split the query. A
    // space (0x20) becomes "%20": the high half gives 2, the low half 0. The unsigned type keeps
    // both hex indexes within 0 to 15 for non-ASCII bytes.
    for (unsigned char c : path) {
      if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.') {
        query += static_cast<char>(c);
      } else {
        query += '%';
        query += hex[c >> 4];
        query += hex[c & 15];
      }
    }
  }
  auto res = Get(query);
  std::vector<nlohmann::json> out;
  // In a reply object without "requests" the lookup gives null, which is not an array, so the list
  // stays empty.
  if (res.ok() && (*res)["requests"].is_array())
    for (auto& r : (*res)["requests"]) out.push_back(r);
  return out;
}

std::string HostedDouble::MintToken(const nlohmann::json& options) {
  auto res = Post("/_fake/tokens", options);
  if (!res.ok() || !(*res)["token"].is_string()) return "";
  return (*res)["token"].get<std::string>();
}

}  // namespace vc::testing
