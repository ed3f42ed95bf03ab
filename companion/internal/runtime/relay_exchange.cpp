// The shared send step and the qBittorrent and Transmission exchanges.
#include "companion/internal/runtime/relay_exchange.h"

#include "companion/internal/base/base64.h"
#include "companion/internal/base/url.h"
#include "companion/internal/runtime/command_error.h"

namespace vc::runtime::relay {

using base::Context;
using base::Error;
using base::Result;

namespace {

// Set on every request by SendProxyRequest, over whatever the caller had put there.
constexpr int kMaxRedirects = 10;

// Logs in through the client held in state, the same one that sends the proxied requests, so that
// they can use the cookie. A refused login is still an ok result; an error means that the request
// could not be sent or its reply not read.
Result<ProxyResponse> QBittorrentLogin(const Context& ctx, ProxyClientState& state, const config::ClientConfig& rec,
                                       std::size_t reply_cap) {
  base::HttpRequest req;
  req.method = "POST";
  const std::string base_url = ProxyBaseURL(rec);
  req.url = base_url + "/api/v2/auth/login";
  // Encoding keeps a character such as & in a password from starting a new form field.
  req.body = base::EncodeQuery({{"password", {rec.password}}, {"username", {rec.username}}});
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Referer", base_url}};
  req.max_body = reply_cap;
  auto sent = SendProxyRequest(ctx, state, std::move(req));
  if (!sent.ok()) return sent.error();
  // The login is not judged by its body: whatever cookie it set stays.
  return ReadProxyResponse(std::move(sent).value());
}

}  // namespace

// The one way out to the daemon for both exchanges. Headers are checked before anything is sent,
// and a bad one becomes a bad request. A failed exchange becomes "client unreachable" with the
// original error as its cause. An HTTP error status is not a failure here: the callers need to see
// 403 and 409 themselves.
Result<base::HttpResponse> SendProxyRequest(const Context& ctx, ProxyClientState& state, base::HttpRequest req) {
  if (Error err = CheckOutgoingHeaders(req.headers)) return NewCommandError(code::kBadRequest, err.Text());
  req.max_redirects = kMaxRedirects;
  auto res = state.client->Do(ctx, req);
  if (!res.ok())
    return base::Error::Coded(res.error().Text(), CommandError{code::kClientUnreachable, res.error().Text()},
                              res.error());
  return res;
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
  // qBittorrent checks the Referer against its own address as a cross-site guard, so the daemon's
  // base URL is given.
  out.headers.push_back({"Referer", ProxyBaseURL(rec)});
  out.max_body = env.reply_cap;

  // Passes a copy, because the same request may be needed again after a login; the second send can
  // then move it.
  auto first = SendProxyRequest(ctx, state, out);
  if (!first.ok()) return first.error();
  // Only 403 leads to a login. Any other status, 404 or 500 included, is the phone's answer as it
  // stands.
  if (first->status != 403) return ReadProxyResponse(std::move(first).value());

  // No login cookie yet, or an expired one: log in and send once more.
  auto login = QBittorrentLogin(ctx, state, rec, kOwnReplyCap);
  // A login the daemon refused does not stop here. The second send then most likely meets 403
  // again, and that reply is returned, so there is no loop.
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

  // Builds the request anew on each call, so that the resend picks up the session id stored
  // between the two calls.
  auto send = [&]() -> Result<base::HttpResponse> {
    base::HttpRequest out;
    out.method = req.method;
    out.url = *target;
    out.body = req.body;
    out.max_body = env.reply_cap;
    CopyAllowedProxyHeaders(out.headers, req.headers);
    // One non-empty credential is enough: user "u" without a password is sent as "u:", in Base64
    // "dTo=". With both empty there is no header at all.
    if (!rec.username.empty() || !rec.password.empty())
      out.headers.push_back({"Authorization", "Basic " + base::Base64StdEncode(rec.username + ":" + rec.password)});
    // The id stays in state after this exchange, so later requests can start with it and skip the
    // 409 round.
    if (!state.transmission_session_id.empty())
      out.headers.push_back({"X-Transmission-Session-Id", state.transmission_session_id});
    return SendProxyRequest(ctx, state, std::move(out));
  };

  auto first = send();
  if (!first.ok()) return first.error();
  if (first->status != 409) return ReadProxyResponse(std::move(first).value());
  // The daemon hands out (or renewed) its session id: take it and resend once.
  state.transmission_session_id = first->Header("X-Transmission-Session-Id").value_or("");
  // Sent once more only: a second 409 is returned to the phone as the reply.
  auto second = send();
  if (!second.ok()) return second.error();
  return ReadProxyResponse(std::move(second).value());
}

}  // namespace vc::runtime::relay
