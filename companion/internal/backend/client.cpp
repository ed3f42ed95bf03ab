/*
 * Sends the companion's REST calls and turns replies into typed records or errors. An operation
 * builds its address with JoinURL and its body as ordered JSON, then passes through Exchange,
 * where statuses of 400 or more become an APIError. ReplyDocument parses what is left and a
 * JsonReader fills the record. The pool of HTTP transports is the only state shared between
 * threads, and a mutex guards it.
 */
#include "companion/internal/backend/client.h"

#include <mutex>
#include <utility>

#include "companion/internal/base/json.h"
#include "companion/internal/base/text.h"
#include "companion/internal/base/url.h"

namespace vc::backend {

using base::Error;
using base::Result;

namespace {

// A request follows at most 10 redirects.
constexpr int kMaxRedirects = 10;
// Idle transports kept for reuse (each holds its own connection cache).
constexpr size_t kMaxIdleTransports = 4;

// Reads the service's error envelope as far as it decodes; every decoding
// failure is ignored.
APIError ReadAPIError(int status, const std::string& body) {
  // The status is stored before parsing, so each early return still reports it: an HTML page sent
  // with 502 gives "backend request failed with status 502".
  APIError e;
  e.status_code = status;
  auto doc = base::ParseFirstJson(body);
  if (!doc.ok() || !doc->is_object()) return e;
  base::JsonReader top(*doc);
  const base::OrderedJson* err = top.Find("error");
  if (!err || !err->is_object()) return e;
  base::JsonReader inner(*err);
  // Each field is checked for its type on its own, since get<std::string>() throws on a number.
  // With code 5 and message "m", code stays empty and message is still kept.
  if (const auto* code = inner.Find("code"); code && code->is_string()) e.code = code->get<std::string>();
  if (const auto* msg = inner.Find("message"); msg && msg->is_string()) e.message = msg->get<std::string>();
  return e;
}

Error DecodeError(const Error& cause) { return Error::Wrap("decode backend response", cause); }

}  // namespace

// HttpClient serves one thread at a time, and this client is shared by the
// supervisor, the admin API and relay exchanges: each call borrows a
// transport of its own, and finished ones are kept for their connections.
struct Client::Transport {
  // Written once by the Client constructor and only read afterwards, which is why Take() may read
  // it without holding mu.
  base::HttpClientOptions options;
  // Guards idle only; it is not held while a request runs, so a slow call does not block the
  // others.
  std::mutex mu;
  std::vector<std::unique_ptr<base::HttpClient>> idle;

  std::unique_ptr<base::HttpClient> Take() {
    {
      std::lock_guard lk(mu);
      if (!idle.empty()) {
        // The transport returned last is lent first.
        auto c = std::move(idle.back());
        idle.pop_back();
        return c;
      }
    }
    // There is no limit on transports in use: with the pool empty, a call gets a new one instead
    // of waiting.
    return std::make_unique<base::HttpClient>(options);
  }
  void Give(std::unique_ptr<base::HttpClient> c) {
    std::lock_guard lk(mu);
    // A transport beyond the limit is destroyed here. If six calls overlap and end together, four
    // transports stay and two are dropped with their connections.
    if (idle.size() < kMaxIdleTransports) idle.push_back(std::move(c));
  }

  Result<base::HttpResponse> Send(const base::Context& ctx, base::HttpRequest req) {
    auto c = Take();
    auto res = c->Do(ctx, req);
    // The transport goes back after a failed request as well as after a successful one.
    Give(std::move(c));
    return res;
  }
};

Client::Client(ClientOptions options)
    : transport_(std::make_unique<Transport>()), request_timeout_(options.request_timeout) {
  transport_->options = std::move(options.http);
}

// Defined here because Transport is incomplete in the header, and unique_ptr needs the complete
// type to delete it.
Client::~Client() = default;

Result<std::string> JoinURL(std::string_view base_url, std::string_view endpoint_path) {
  auto base = base::ParseURL(base::TrimSpace(base_url));
  if (!base.ok()) return Error::Wrap("parse backend url", base.error());
  auto joined = base->Parse(endpoint_path);
  if (!joined.ok()) return Error::Wrap("build backend path", joined.error());
  return joined->String();
}

Result<base::HttpResponse> Client::Exchange(const base::Context& ctx, std::string method, std::string url,
                                            std::vector<base::HttpHeader> headers,
                                            std::optional<std::string> json_body) const {
  base::HttpRequest req;
  req.method = std::move(method);
  req.url = std::move(url);
  req.timeout = request_timeout_;
  req.max_redirects = kMaxRedirects;
  // Without a body no Content-Type is sent either, as the GET operations need.
  if (json_body) {
    req.headers.push_back({"Content-Type", "application/json"});
    req.body = std::move(*json_body);
  }
  for (auto& h : headers) req.headers.push_back(std::move(h));
  auto res = transport_->Send(ctx, std::move(req));
  // Wrapping keeps the cause in the chain, so a caller can still test for a passed deadline with
  // Is().
  if (!res.ok()) return Error::Wrap("send backend request", res.error());
  // Statuses below 400 go back as they are. An empty 204 therefore fails only later, in
  // ReplyDocument, as a decode error.
  if (res->status >= 400) return MakeAPIError(ReadAPIError(res->status, res->body));
  return res;
}

namespace {

Result<std::string> MarshalRequest(const base::OrderedJson& body) {
  auto text = base::Marshal(body);
  if (!text.ok()) return Error::Wrap("marshal backend request", text.error());
  return text;
}

// Decodes the first JSON value of a reply body as an object record; a failed
// exchange passes its own error on.
Result<base::OrderedJson> ReplyDocument(const Result<base::HttpResponse>& res) {
  // Passed on unwrapped, so that a refusal keeps its own text and its APIError.
  if (!res.ok()) return res.error();
  auto doc = base::ParseFirstJson(res->body);
  if (!doc.ok()) return DecodeError(doc.error());
  return doc;
}

base::HttpHeader Bearer(std::string_view access_token) {
  return {"Authorization", "Bearer " + base::TrimSpace(access_token)};
}

}  // namespace

Result<base::HttpResponse> Client::PostJson(const base::Context& ctx, std::string_view base_url,
                                            std::string_view endpoint_path, Result<std::string> json_body,
                                            std::vector<base::HttpHeader> headers) const {
  // The body was marshalled before this call, so the order of the two checks alone decides which
  // error is reported.
  auto url = JoinURL(base_url, endpoint_path);
  if (!url.ok()) return url.error();
  if (!json_body.ok()) return json_body.error();
  return Exchange(ctx, "POST", std::move(*url), std::move(headers), std::move(*json_body));
}

Result<BeginPairingResponse> Client::BeginPairing(const base::Context& ctx, std::string_view base_url,
                                                  std::string_view display_name, std::string_view platform,
                                                  std::string_view agent_version,
                                                  const std::optional<std::vector<std::string>>& caps,
                                                  std::string_view public_key_pem) const {
  // OrderedJson keeps insertion order, so the order of these assignments is the order of the keys
  // on the wire.
  base::OrderedJson req = base::OrderedJson::object();
  req["display_name"] = std::string(display_name);
  req["platform"] = std::string(platform);
  if (!agent_version.empty()) req["agent_version"] = std::string(agent_version);
  req["caps"] = caps ? base::OrderedJson(*caps) : base::OrderedJson(nullptr);
  req["public_key_pem"] = std::string(public_key_pem);
  auto doc = ReplyDocument(PostJson(ctx, base_url, kBeginPairingPath, MarshalRequest(req)));
  if (!doc.ok()) return doc.error();
  BeginPairingResponse out;
  base::JsonReader r(*doc, "BeginPairingResponse");
  // A missing key leaves the field's default. A value of the wrong type is remembered by the
  // reader, so one check after the chain is enough.
  r.Get("pairing_id", out.pairing_id).Get("code", out.code).Get("expires_at", out.expires_at)
      .Get("poll_after_ms", out.poll_after_ms);
  if (!r.ok()) return DecodeError(r.error());
  return out;
}

Result<PairingStatusResponse> Client::PairingStatus(const base::Context& ctx, std::string_view base_url,
                                                    std::string_view code) const {
  auto url = JoinURL(base_url, kPairingStatusPath);
  if (!url.ok()) return url.error();
  // JoinURL has dropped any query of the base, so "?" can be appended directly. EncodeQuery turns
  // the code "a b&c" into "code=a+b%26c".
  std::string address = *url + "?" + base::EncodeQuery({{"code", {std::string(code)}}});

  auto doc = ReplyDocument(Exchange(ctx, "GET", std::move(address), {}, std::nullopt));
  if (!doc.ok()) return doc.error();
  PairingStatusResponse out;
  base::JsonReader r(*doc, "PairingStatusResponse");
  r.Get("status", out.status).Get("expires_at", out.expires_at).Get("poll_after_ms", out.poll_after_ms)
      .Get("companion_id", out.companion_id);
  // A pending reply has no bundle; this reader then finds nothing, reports no error and leaves the
  // bundle's fields at their defaults.
  base::JsonReader b = r.Object("sealed_token_bundle", "SealedTokenBundle");
  auto& bundle = out.sealed_token_bundle;
  b.Get("v", bundle.v).Get("alg", bundle.alg).Get("epk", bundle.epk).Get("salt", bundle.salt)
      .Get("iv", bundle.iv).Get("tag", bundle.tag).Get("ciphertext", bundle.ciphertext);
  // Each reader keeps its own error, so both are checked; a fault in the outer record is reported
  // first.
  if (!r.ok()) return DecodeError(r.error());
  if (!b.ok()) return DecodeError(b.error());
  return out;
}

Result<RefreshResponse> Client::Refresh(const base::Context& ctx, std::string_view base_url,
                                        std::string_view refresh_token) const {
  base::OrderedJson req = base::OrderedJson::object();
  req["refresh_token"] = std::string(refresh_token);
  auto doc = ReplyDocument(PostJson(ctx, base_url, kRefreshPath, MarshalRequest(req)));
  if (!doc.ok()) return doc.error();
  RefreshResponse out;
  base::JsonReader r(*doc, "RefreshResponse");
  // Nothing is stored here. The caller has to keep the new refresh_token, because the service can
  // refuse the one just sent when it is used again.
  r.Get("access_token", out.access_token).Get("access_token_expires_in", out.access_token_expires_in)
      .Get("refresh_token", out.refresh_token).Get("refresh_token_expires_in", out.refresh_token_expires_in);
  if (!r.ok()) return DecodeError(r.error());
  return out;
}

Error Client::RevokeDevice(const base::Context& ctx, std::string_view base_url, std::string_view access_token,
                           std::string_view device_id) const {
  base::OrderedJson req = base::OrderedJson::object();
  std::string device = base::TrimSpace(device_id);
  // A blank id leaves the key out, and the body is then "{}".
  if (!device.empty()) req["device_id"] = device;
  // On success error() is the empty Error, which callers read as ok. The reply is not parsed, so
  // its body cannot cause a failure.
  return PostJson(ctx, base_url, kRevokePath, MarshalRequest(req), {Bearer(access_token)}).error();
}

Result<std::string> Client::FetchProxyBodyTicket(const base::Context& ctx, std::string_view base_url,
                                                 std::string_view access_token, std::string_view session_id,
                                                 std::string_view ticket) const {
  std::string path(kBodyTicketsPath);
  // Escaping keeps the ticket in one path segment; a raw "/" or "?" in it would change the path or
  // start a query.
  path += base::PathEscape(base::TrimSpace(ticket));
  auto url = JoinURL(base_url, path);
  if (!url.ok()) return url.error();

  auto res = Exchange(ctx, "GET", std::move(*url),
                      {Bearer(access_token), {std::string(kSessionIdHeader), base::TrimSpace(session_id)}},
                      std::nullopt);
  if (!res.ok()) return res.error();
  // The body is a member of res, so without the move it would be copied.
  return std::move(res->body);
}

}  // namespace vc::backend
