// The shared send step and the qBittorrent and Transmission exchanges.
#include "companion/internal/runtime/relay/relay_exchange.h"

#include "companion/internal/base/base64.h"
#include "companion/internal/base/url.h"
#include "companion/internal/protocol/frame_error.h"

namespace vc::runtime::relay {

namespace code = protocol::code;
using protocol::NewFrameError;

using base::Context;
using base::Error;
using base::Result;

namespace {

constexpr int kMaxRedirects = 10;

// A failed exchange. The query may carry what the phone sent: texts that
// leave the relay (health, diagnostics, frames to the service) name the URL
// without it.
base::Error Unreachable(std::string text, const std::string& url, const base::Error& cause) {
  const std::string without_query = url.substr(0, url.find_first_of("?#"));
  for (size_t at = text.find(url); at != std::string::npos; at = text.find(url, at + without_query.size()))
    text.replace(at, url.size(), without_query);
  return base::Error::Coded(text, protocol::FrameError{code::kClientUnreachable, text}, cause);
}

Result<ProxyResponse> QBittorrentLogin(const Context& ctx, ProxyClientState& state, const config::ClientConfig& rec,
                                       std::size_t reply_cap) {
  base::HttpRequest req;
  req.method = "POST";
  const std::string base_url = ProxyBaseURL(rec);
  req.url = base_url + "/api/v2/auth/login";
  req.body = base::EncodeQuery({{"password", {rec.password}}, {"username", {rec.username}}});
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Referer", base_url}};
  req.max_body = reply_cap;
  auto sent = SendProxyRequest(ctx, state, std::move(req));
  if (!sent.ok()) return sent.error();
  // The login is not judged by its body: whatever cookie it set stays.
  return ReadProxyResponse(std::move(sent).value());
}

}  // namespace

Result<base::HttpResponse> SendProxyRequest(const Context& ctx, ProxyClientState& state, base::HttpRequest req) {
  if (Error err = CheckOutgoingHeaders(req.headers)) return NewFrameError(code::kBadRequest, err.Text());
  // Redirects are followed here rather than by the HTTP client, so that they
  // stay on the client's own scheme, host and port: the phone must not reach
  // other hosts through the companion.
  req.max_redirects = 0;
  for (int redirects = 0;; ++redirects) {
    auto res = state.client->Do(ctx, req);
    if (!res.ok()) return Unreachable(res.error().Text(), req.url, res.error());
    const int status = res->status;
    const auto location = res->Header("Location");
    if (!location || (status != 301 && status != 302 && status != 303 && status != 307 && status != 308))
      return res;
    if (redirects == kMaxRedirects)
      return Unreachable("stopped after " + std::to_string(kMaxRedirects) + " redirects", req.url, {});
    auto current = base::ParseURL(req.url);
    auto next = current.ok() ? current->Parse(*location) : current;
    if (!next.ok() || next->scheme != current->scheme || next->host != current->host)
      return Unreachable("redirect away from the client's address refused", req.url, {});
    next->fragment.clear();
    next->raw_fragment.clear();
    req.url = next->String();
    // As browsers do: 303 (and 301 or 302 after a POST) go on as a GET.
    if (status == 303 || ((status == 301 || status == 302) && req.method == "POST")) {
      if (req.method != "HEAD") req.method = "GET";
      req.body.clear();
    }
  }
}

Result<ProxyResponse> ProxyQBittorrentRequest(const Context& ctx, ProxyClientState& state,
                                              const config::ClientConfig& rec, const ProxyRequest& req,
                                              const ExchangeEnv& env) {
  if (Error err = ValidateProxyRequest({{"GET", "POST"}, "/api/"}, req.method, req.path_with_query, req.headers))
    return err;
  // The companion logs in with the stored credentials, whatever the phone sent.
  if (req.method == "POST" && PathWithoutQuery(req.path_with_query) == "/api/v2/auth/login")
    return QBittorrentLogin(ctx, state, rec, env.reply_cap);
  auto target = ProxyTargetURL(req.path_with_query, rec);
  if (!target.ok()) return target.error();

  base::HttpRequest out;
  out.method = req.method;
  out.url = *target;
  out.body = req.body;
  CopyAllowedProxyHeaders(out.headers, req.headers);
  out.headers.push_back({"Referer", ProxyBaseURL(rec)});
  out.max_body = env.reply_cap;

  auto first = SendProxyRequest(ctx, state, out);
  if (!first.ok()) return first.error();
  if (first->status != 403) return ReadProxyResponse(std::move(first).value());

  // No login cookie yet, or an expired one: log in and send once more.
  auto login = QBittorrentLogin(ctx, state, rec, kOwnReplyCap);
  if (!login.ok()) return login.error();
  auto second = SendProxyRequest(ctx, state, std::move(out));
  if (!second.ok()) return second.error();
  return ReadProxyResponse(std::move(second).value());
}

Result<ProxyResponse> ProxyTransmissionRequest(const Context& ctx, ProxyClientState& state,
                                               const config::ClientConfig& rec, const ProxyRequest& req,
                                               const ExchangeEnv& env) {
  if (Error err = ValidateProxyRequest({{"POST"}, "/transmission/"}, req.method, req.path_with_query, req.headers))
    return err;
  auto target = ProxyTargetURL(req.path_with_query, rec);
  if (!target.ok()) return target.error();

  auto send = [&]() -> Result<base::HttpResponse> {
    base::HttpRequest out;
    out.method = req.method;
    out.url = *target;
    out.body = req.body;
    out.max_body = env.reply_cap;
    CopyAllowedProxyHeaders(out.headers, req.headers);
    if (!rec.username.empty() || !rec.password.empty())
      out.headers.push_back({"Authorization", "Basic " + base::Base64StdEncode(rec.username + ":" + rec.password)});
    if (!state.transmission_session_id.empty())
      out.headers.push_back({"X-Transmission-Session-Id", state.transmission_session_id});
    return SendProxyRequest(ctx, state, std::move(out));
  };

  auto first = send();
  if (!first.ok()) return first.error();
  if (first->status != 409) return ReadProxyResponse(std::move(first).value());
  // The daemon hands out (or renewed) its session id: take it and resend once.
  state.transmission_session_id = first->Header("X-Transmission-Session-Id").value_or("");
  auto second = send();
  if (!second.ok()) return second.error();
  return ReadProxyResponse(std::move(second).value());
}

}  // namespace vc::runtime::relay
