// Outbound HTTP for the companion (hosted-service REST, key set, torrent
// clients, relay), over libcurl.
//
// One HttpClient is one transport: its own connection cache and, when asked,
// its own in-memory cookie store. It is used by one thread at a time; callers
// that share one serialise their requests. Every request honours the caller's
// Context: cancellation ends it promptly and the context's deadline bounds it.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "companion/internal/base/context.h"
#include "companion/internal/base/error.h"

namespace vc::base {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpMultipartPart {
  std::string name;
  std::string filename;      // empty: a plain field
  std::string content_type;  // empty: none sent
  std::string data;
};

// Sees a reply body while it arrives, to refuse it before it is all read.
class BodyWatcher {
 public:
  virtual ~BodyWatcher() = default;
  // The next piece of the body; false stops the transfer after it.
  virtual bool Take(std::string_view piece) = 0;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Sent as given, in order. A header with an empty value is sent empty (not
  // dropped). No Content-Type is added unless given here or by multipart.
  std::vector<HttpHeader> headers;
  std::string body;
  // When not empty, the body is multipart/form-data with these parts in order.
  std::vector<HttpMultipartPart> multipart;
  // Whole-request limit (connect, redirects, body), on top of the context's deadline.
  std::optional<std::chrono::milliseconds> timeout;
  // Redirects followed at most (0: none). Only to http and https addresses.
  int max_redirects = 0;
  // Read at most max_body + 1 bytes of the reply body; a longer body stops the
  // transfer there and sets HttpResponse::body_truncated.
  std::optional<std::size_t> max_body;
  // Not owned; sees the body of the final response (within max_body).
  BodyWatcher* watcher = nullptr;
};

struct HttpResponse {
  int status = 0;
  std::vector<HttpHeader> headers;  // of the final response, in order
  std::string body;
  bool body_truncated = false;
  bool body_stopped = false;        // the request's watcher stopped the transfer
  std::string effective_url;        // after redirects

  // The first header of that name (case-insensitive), or nullopt.
  std::optional<std::string> Header(std::string_view name) const;
};

struct HttpCookie {
  std::string domain;
  std::string path;
  std::string name;
  std::string value;
  bool secure = false;
};

struct HttpClientOptions {
  bool cookies = false;             // keep cookies across this client's requests
  std::string extra_ca_pem;         // trusted besides the system roots (PEM, one or more certificates)
  bool insecure_skip_verify = false;
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Failures read like `Get "http://host/path": <cause>`; a cancelled or
  // expired context (or request timeout) has ErrCanceled() or
  // ErrDeadlineExceeded() among its causes. Any HTTP status is a response, not
  // an error.
  Result<HttpResponse> Do(const Context& ctx, const HttpRequest& req);

  // The cookies held for this client (empty unless options.cookies).
  std::vector<HttpCookie> Cookies() const;
  void ClearCookies();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Opens libcurl now rather than at the first request, for callers that time
// requests (benchmarks) or start threads of their own; repeated calls are
// harmless.
void HttpGlobalInit();

}  // namespace vc::base
