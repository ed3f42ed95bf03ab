#include "companion/internal/base/http/http_client.h"

// Placeholder while the libcurl transport is written.
namespace vc::base {
struct HttpClient::Impl {};
HttpClient::HttpClient(HttpClientOptions) : impl_(std::make_unique<Impl>()) {}
HttpClient::~HttpClient() = default;
Result<HttpResponse> HttpClient::Do(const Context&, const HttpRequest&) { return Error::New("http client not ready"); }
std::vector<HttpCookie> HttpClient::Cookies() const { return {}; }
void HttpClient::ClearCookies() {}
std::optional<std::string> HttpResponse::Header(std::string_view) const { return std::nullopt; }
void HttpGlobalInit() {}
}  // namespace vc::base
