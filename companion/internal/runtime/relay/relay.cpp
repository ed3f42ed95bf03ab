/*
 * Turns one http.request frame into one exchange with a torrent client's web interface and one
 * reply frame. HandleHttpRequest decodes and checks the body, resolveBody supplies the request
 * bytes, proxyClientRequest finds the stored record and its state, and execute runs the exchange
 * under the state's lock and a deadline. Failures of these later steps travel back as Result
 * values and become an http.error frame in writeError, while a malformed frame is answered before
 * they start. The client's health is saved after the exchange, once the state's lock is released.
 */
#include "companion/internal/runtime/relay/relay.h"

#include <chrono>

#include "companion/internal/backend/api_error.h"
#include "companion/internal/base/base64.h"
#include "companion/internal/base/text.h"
#include "companion/internal/protocol/kinds.h"
#include "companion/internal/protocol/frame_error.h"

namespace vc::runtime::relay {

namespace code = protocol::code;
using protocol::NewFrameError;

using base::Context;
using base::Error;
using base::Result;

namespace {

// A refused body ticket carries the service's own code.
Error AdaptBackendProxyError(const Error& err) {
  // An error that is no APIError passes through unchanged; writeError later hands FrameErrorOf
  // client_error as the code to fall back on.
  const backend::APIError* api = err.As<backend::APIError>();
  if (!api) return err;
  // A blank code becomes client_error, so the phone gets a code even when the service sent only a
  // status such as 502.
  std::string c = base::TrimSpace(api->code).empty() ? std::string(code::kClientError) : api->code;
  return NewFrameError(std::move(c), api->Text());
}

// Relay failures that say something about the client itself.
bool IsClientProxyFailure(const Error& err) {
  // Other codes, such as bad_request for a refused path, describe the request and not the client,
  // so they leave its health record as it was.
  const protocol::FrameError* ce = err.As<protocol::FrameError>();
  return ce && (ce->code == code::kClientError || ce->code == code::kClientUnreachable ||
                ce->code == code::kClientUnauthorised);
}

// Writes the client's health into its record, if it still exists.
Error MarkClient(App& app, const Context& ctx, const std::string& id, bool ok, const std::string& error_text) {
  const base::Instant now = app.Now();
  // The record is looked up again by id inside the update, because it may have been edited or
  // deleted while the exchange ran.
  return app.UpdateConfig(ctx, false, [&](config::Config& c, bool& save) -> Error {
    for (auto& rec : c.clients) {
      if (rec.id != id) continue;
      rec.auth_state = ok ? "ok" : "unknown";
      rec.last_error = ok ? "" : error_text;
      // Only success moves this time; after a failure it still tells when the client last
      // answered.
      if (ok) rec.last_ok_at = now;
      return {};
    }
    save = false;  // deleted meanwhile: stays deleted
    return {};
  });
}

// A client whose record already says it answered within this time is not
// written again: a burst of relayed requests costs one health save, not one
// each (the time stamp is then at most this old).
constexpr std::chrono::seconds kHealthRewriteAfter{1};

bool RecentlyMarkedOK(const config::ClientConfig& rec, base::Instant now) {
  if (rec.auth_state != "ok" || !rec.last_error.empty() || rec.last_ok_at.IsZero()) return false;
  const auto age = now.Sub(rec.last_ok_at);
  // With a stamp at 10.0 s, a reply at 10.4 s skips the save and one at 11.0 s writes again. A
  // negative age, from a clock set back, must not count as recent, or saves would stop until the
  // clock caught up.
  return age >= std::chrono::nanoseconds::zero() && age < kHealthRewriteAfter;
}

}  // namespace

void Relay::Install(Extensions& extensions, std::shared_ptr<Relay> relay) {
  extensions.relay = std::move(relay);
}

Error Relay::HandleHttpRequest(App& app, const Context& ctx, SessionWriter& writer, const protocol::Frame& frame) {
  protocol::HTTPProxyRequestBody body;
  if (Error err = DecodeSessionBody(frame, body))
    return WriteSessionErrorFrame(app, ctx, writer, frame, code::kBadRequest, err.Text());
  // Trimming comes before the checks for empty fields, so an id of spaces alone is refused as
  // missing. The method is also upper-cased, because the rules compare it exactly.
  body.client_id = base::TrimSpace(body.client_id);
  body.request_id = base::TrimSpace(body.request_id);
  body.path_with_query = base::TrimSpace(body.path_with_query);
  body.method = base::ToUpper(base::TrimSpace(body.method));
  if (frame.sid.empty())
    return WriteSessionErrorFrame(app, ctx, writer, frame, code::kBadRequest, "sid is required for http.request");
  if (body.client_id.empty() || body.request_id.empty() || body.method.empty() || body.path_with_query.empty())
    return WriteSessionErrorFrame(app, ctx, writer, frame, code::kBadRequest,
                                      "client_id, request_id, method, and path_with_query are required");
  // resolveBody looks at body_base64 first, so without this check a ticket sent along with it
  // would be silently ignored.
  if (!body.body_base64.empty() && !body.body_ticket.empty())
    return WriteSessionErrorFrame(app, ctx, writer, frame, code::kBadRequest,
                                      "body_base64 and body_ticket are mutually exclusive");

  // The body is settled before the client is looked up, so a ticket failure cannot touch the
  // client's health. A ticket may therefore be fetched for a client id that turns out to be
  // unknown.
  auto request_body = resolveBody(app, ctx, frame.sid, body);
  if (!request_body.ok()) return writeError(app, ctx, writer, frame, body.client_id, body.request_id, request_body.error());

  ProxyRequest req{body.client_id, body.request_id, body.method, body.path_with_query,
                   HeaderFromFrame(body.headers), std::move(request_body).value()};
  ExchangeEnv env;
  // Read once per request: the exchange and the size check below must use the same limit, even if
  // the configuration changes in between.
  env.reply_cap = InlineRelayLimit(app.CurrentConfig().backend.relay_payload_cap_bytes);
  env.now = [&app] { return app.Now(); };

  auto res = proxyClientRequest(app, ctx, req, env);
  if (!res.ok()) return writeError(app, ctx, writer, frame, body.client_id, body.request_id, res.error());
  // The client's reply was read no further than one byte past the limit.
  if (res->body.size() > env.reply_cap)
    return writeError(app, ctx, writer, frame, body.client_id, body.request_id,
                      NewFrameError(kRelayPayloadBlocked, "proxy response exceeded the inline relay cap (" +
                                                                std::to_string(env.reply_cap) + " bytes)"));

  protocol::HTTPProxyResponseBody reply;
  reply.client_id = body.client_id;
  reply.request_id = body.request_id;
  reply.status = res->status;
  reply.headers = std::move(res->headers);
  if (!res->body.empty()) reply.body_base64 = base::Base64StdEncode(res->body);
  auto json = protocol::EncodeBody(reply);
  if (!json.ok()) return Error::Wrap("marshal frame body", json.error());
  return WriteSessionReplyFrame(app, ctx, writer, frame, protocol::kHTTPResponse, std::move(json).value());
}

Result<std::string> Relay::resolveBody(App& app, const Context& ctx, const std::string& sid,
                                       const protocol::HTTPProxyRequestBody& body) {
  if (!body.body_base64.empty()) {
    auto decoded = base::Base64StdDecode(body.body_base64);
    if (!decoded.ok()) return NewFrameError(code::kBadRequest, "body_base64 must be valid base64");
    return decoded;
  }
  // Neither an inline body nor a ticket is a valid request with an empty body, as for a GET.
  if (body.body_ticket.empty()) return std::string();
  if (Error err = app.EnsureAccessToken(ctx)) return err;
  // The configuration is read after EnsureAccessToken, so the fetch uses the token as that call
  // left it; a copy taken earlier could hold an older one.
  const config::Config cfg = app.CurrentConfig();
  auto fetched = app.BackendClient().FetchProxyBodyTicket(ctx, cfg.backend.api_base_url,
                                                          cfg.identity.pairing.access_token, sid,
                                                          base::TrimSpace(body.body_ticket));
  if (!fetched.ok()) return AdaptBackendProxyError(fetched.error());
  return fetched;
}

Result<ProxyResponse> Relay::proxyClientRequest(App& app, const Context& ctx, const ProxyRequest& req,
                                                const ExchangeEnv& env) {
  auto loaded = app.GetStore().Load(ctx);
  if (!loaded.ok()) return loaded.error();
  const config::ClientConfig* found = nullptr;
  for (const auto& c : loaded->clients)
    if (c.id == req.client_id) {
      found = &c;
      break;
    }
  if (!found) return NewFrameError(code::kClientNotFound, "client " + req.client_id + " is not configured");
  // The exchange and the health test below work on this snapshot, so an edit made meanwhile takes
  // effect with the next request.
  const config::ClientConfig rec = *found;

  auto state = states_.ForClient(rec);
  // A state that cannot be built counts against the client, so its health is marked although no
  // request was sent.
  if (!state.ok()) {
    MarkClient(app, ctx, rec.id, false, state.error().Text());  // a failed save changes nothing here
    return AdaptOperationError(state.error(), rec.id);
  }

  app.Log().Info("proxying client request", {{"client_id", rec.id},
                                              {"client_label", rec.label},
                                              {"client_type", rec.type},
                                              {"method", req.method},
                                              {"path", PathWithoutQuery(req.path_with_query)}});
  auto res = execute(ctx, **state, rec, req, env);
  if (res.ok()) {
    if (RecentlyMarkedOK(rec, app.Now())) return res;
    // Here a failed save becomes the result of the request. On the failure paths the exchange's
    // own error is returned, whatever the save does.
    if (Error err = MarkClient(app, ctx, rec.id, true, "")) return err;
    return res;
  }
  if (IsClientProxyFailure(res.error())) {
    const protocol::FrameError* ce = res.error().As<protocol::FrameError>();
    MarkClient(app, ctx, rec.id, false, ce->message);
  }
  return res;
}

Result<ProxyResponse> Relay::execute(const Context& ctx, ProxyClientState& state, const config::ClientConfig& rec,
                                     const ProxyRequest& req, const ExchangeEnv& env) {
  // The lock comes before the deadline, so time spent queued behind another exchange with this
  // client is not taken from this one's time. The other way round, a queued request could expire
  // before it was sent.
  std::lock_guard lk(state.mu);
  auto [ectx, cancel] = ctx.WithTimeout(options_.exchange_timeout);
  // This refusal is the starting value and stands for any type that no branch below handles.
  Result<ProxyResponse> res = NewFrameError(code::kNotImplemented, "proxy transport is not supported for " + rec.type);
  if (rec.type == "qbittorrent")
    res = ProxyQBittorrentRequest(ectx, state, rec, req, env);
  else if (rec.type == "transmission")
    res = ProxyTransmissionRequest(ectx, state, rec, req, env);
  else if (rec.type == "deluge")
    res = ProxyDelugeRequest(ectx, state, rec, req, env);
  cancel();
  return res;
}

Error Relay::writeError(App& app, const Context& ctx, SessionWriter& writer, const protocol::Frame& frame,
                        const std::string& client_id, const std::string& request_id, const Error& err) {
  protocol::FrameError e = protocol::FrameErrorOf(err, code::kClientError);
  const std::string& c = e.code;
  const std::string& message = e.message;
  // Recorded before the reply is encoded and written, so the failure is noted even when the phone
  // can no longer be reached.
  app.RecordEvent(ctx, "warn", "session.proxy.error", "presence-session proxy request failed",
                  base::Json{{"type", frame.t},
                             {"client_id", client_id},
                             {"request_id", request_id},
                             {"code", c},
                             {"message", message}});
  protocol::HTTPProxyErrorBody body{client_id, request_id, c, message};
  auto json = protocol::EncodeBody(body);
  if (!json.ok()) return Error::Wrap("marshal frame body", json.error());
  return WriteSessionReplyFrame(app, ctx, writer, frame, protocol::kHTTPError, std::move(json).value());
}

}  // namespace vc::runtime::relay
