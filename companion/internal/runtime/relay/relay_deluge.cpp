// The Deluge exchange: the web interface's JSON-RPC at "/json", with a login
// cookie and a web interface that must be connected to its daemon.
#include "companion/internal/base/json.h"
#include "companion/internal/base/text.h"
#include "companion/internal/protocol/frame_error.h"
#include "companion/internal/runtime/relay/relay_exchange.h"

namespace vc::runtime::relay {

namespace code = protocol::code;
using protocol::NewFrameError;

using base::Context;
using base::Error;
using base::Result;

namespace {

// {"id": <now in ms>, "method": ..., "params": [...]}, in that order.
std::string DelugeRequestBody(const ExchangeEnv& env, const std::string& method, base::OrderedJson params) {
  // The id is only a clock reading: nothing in this exchange compares a reply's id with it, so two
  // requests built in the same millisecond may share one.
  base::OrderedJson body = base::OrderedJson::object();
  body["id"] = env.now().UnixMilli();
  body["method"] = method;
  body["params"] = std::move(params);
  return base::WriteJson(body);
}

// Every Deluge request passes through here: the login, the companion's own calls and the phone's
// body, which is posted unchanged. Callers choose the cap: env.reply_cap for a reply meant for the
// phone, kOwnReplyCap for one that is read here.
Result<ProxyResponse> DoDelugeProxyRequest(const Context& ctx, ProxyClientState& state,
                                           const config::ClientConfig& rec, std::string body,
                                           std::size_t reply_cap) {
  // Always "/json": the phone's path only has to pass the prefix check.
  auto target = ProxyTargetURL("/json", rec);
  if (!target.ok()) return target.error();
  base::HttpRequest out;
  out.method = "POST";
  out.url = *target;
  out.body = std::move(body);
  // Deluge refuses any other content type, a charset parameter included.
  out.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  out.max_body = reply_cap;
  auto sent = SendProxyRequest(ctx, state, std::move(out));
  if (!sent.ok()) return sent.error();
  return ReadProxyResponse(std::move(sent).value());
}

// A refused password still gives an ok Result, because the refusal is in the JSON body.
// EnsureDelugeReady judges that body; for the phone's own login it is relayed as it came. The
// readiness flag is not touched here.
Result<ProxyResponse> DelugeLogin(const Context& ctx, ProxyClientState& state, const config::ClientConfig& rec,
                                  const ExchangeEnv& env, std::size_t reply_cap) {
  return DoDelugeProxyRequest(ctx, state, rec,
                              DelugeRequestBody(env, "auth.login", base::OrderedJson::array({rec.password})),
                              reply_cap);
}

Result<ProxyResponse> DelugeCall(const Context& ctx, ProxyClientState& state, const config::ClientConfig& rec,
                                 const ExchangeEnv& env, const std::string& method, base::OrderedJson params) {
  return DoDelugeProxyRequest(ctx, state, rec, DelugeRequestBody(env, method, std::move(params)), kOwnReplyCap);
}

// Brings the session to the point where the phone's method can be sent; an empty Error means
// ready. A fresh state costs two calls when the web interface is already connected (auth.login,
// web.connected) and four when it is not (web.get_hosts and web.connect follow). The order
// matters, since the later calls need the login cookie.
Error EnsureDelugeReady(const Context& ctx, ProxyClientState& state, const config::ClientConfig& rec,
                        const ExchangeEnv& env) {
  if (state.deluge_ready) return {};
  auto login = DelugeLogin(ctx, state, rec, env, kOwnReplyCap);
  if (!login.ok()) return login.error();
  if (!JsonBodyContainsTrue(login->body, "result"))
    return NewFrameError(code::kClientUnauthorised, "Deluge authentication failed");
  auto connected = DelugeCall(ctx, state, rec, env, "web.connected", base::OrderedJson::array());
  if (!connected.ok()) return connected.error();
  if (JsonBodyContainsTrue(connected->body, "result")) {
    state.deluge_ready = true;
    return {};
  }
  auto hosts = DelugeCall(ctx, state, rec, env, "web.get_hosts", base::OrderedJson::array());
  if (!hosts.ok()) return hosts.error();
  // Only the first host listed is tried; when it cannot be connected, the exchange fails without a
  // look at the others.
  auto host_id = FirstDelugeHostID(hosts->body);
  if (!host_id.ok()) return host_id.error();
  auto connect = DelugeCall(ctx, state, rec, env, "web.connect", base::OrderedJson::array({*host_id}));
  if (!connect.ok()) return connect.error();
  // Deluge answers a connection that failed (daemon down, host entry without
  // its password) with a null result; the web interface then stays detached.
  if (!DelugeConnectSucceeded(connect->body))
    return NewFrameError(code::kClientError, "Deluge could not connect to its daemon");
  // Set only after the last step has passed, so a failure on the way leaves the flag false and the
  // next exchange starts again from the login.
  state.deluge_ready = true;
  return {};
}

// True for errors made by a failed send, a passed deadline or a refused redirect; an error that
// carries no FrameError counts as reachable.
bool IsUnreachable(const Error& err) {
  const protocol::FrameError* ce = err.As<protocol::FrameError>();
  return ce && ce->code == code::kClientUnreachable;
}

// The pointer leads into doc, so doc must outlive it. An "error" of null, as in a successful
// reply, gives nullptr like a missing one.
const base::OrderedJson* ErrorMember(const base::OrderedJson& doc) {
  if (!doc.is_object()) return nullptr;
  auto it = doc.find("error");
  if (it == doc.end() || !it->is_object()) return nullptr;
  return &*it;
}

// Either the code or the whole message is enough. With 1 and "Not authenticated", a code of 1
// matches whatever its text; code 4 with "Torrent not authenticated yet" matches neither way.
bool DelugeErrorIs(std::string_view body, int64_t code, std::string_view message) {
  auto doc = base::ParseJson(body);
  if (!doc.ok()) return false;
  const base::OrderedJson* err = ErrorMember(*doc);
  if (!err) return false;
  auto c = err->find("code");
  if (c != err->end() && c->is_number_integer() && c->get<int64_t>() == code) return true;
  auto m = err->find("message");
  return m != err->end() && m->is_string() && m->get<std::string>() == message;
}

}  // namespace

// A body of null parses but names no method, so it ends in the "missing method" error. The blank
// test works on a trimmed copy; the name itself is returned as it was sent.
Result<std::string> DelugeRPCMethod(std::string_view body) {
  auto doc = base::ParseJson(body);
  if (!doc.ok()) return NewFrameError(code::kBadRequest, "invalid Deluge JSON-RPC body: " + doc.error().Text());
  std::string method;
  base::JsonReader reader(*doc, "delugeRPCRequest");
  reader.Get("method", method);
  if (!reader.ok())
    return NewFrameError(code::kBadRequest, "invalid Deluge JSON-RPC body: " + reader.error().Text());
  if (base::TrimSpace(method).empty())
    return NewFrameError(code::kBadRequest, "Deluge JSON-RPC body is missing method");
  return method;
}

bool JsonBodyContainsTrue(std::string_view body, std::string_view name) {
  auto doc = base::ParseJson(body);
  if (!doc.ok() || !doc->is_object()) return false;
  auto it = doc->find(std::string(name));
  return it != doc->end() && it->is_boolean() && it->get<bool>();
}

// Separates three failures: a reply of the wrong shape (a decode error), a well-formed reply
// without a host, and a first host whose id is not a usable string.
Result<std::string> FirstDelugeHostID(std::string_view body) {
  auto decode_error = [](const std::string& text) {
    return NewFrameError(code::kClientError, "decode Deluge hosts response: " + text);
  };
  auto none = [] { return NewFrameError(code::kClientError, "Deluge did not return any available hosts"); };
  auto doc = base::ParseJson(body);
  if (!doc.ok()) return decode_error(doc.error().Text());
  if (doc->is_null()) return none();
  if (!doc->is_object()) return decode_error(base::JsonTypeError(base::JsonTypeWord(*doc), "hosts reply").Text());
  auto result = doc->find("result");
  if (result == doc->end() || result->is_null()) return none();
  if (!result->is_array())
    return decode_error(base::JsonTypeError(base::JsonTypeWord(*result), "hosts list").Text());
  // All entries are checked although one is used: [["h1"],5] is a decode error. A null entry
  // passes here, but in first place it leads to "no hosts" below.
  for (const auto& entry : *result)
    if (!entry.is_array() && !entry.is_null())
      return decode_error(base::JsonTypeError(base::JsonTypeWord(entry), "host entry").Text());
  if (result->empty() || !(*result)[0].is_array() || (*result)[0].empty()) return none();
  const auto& id = (*result)[0][0];
  // Blanks are trimmed for the test alone: " x " is returned with its blanks, as the id must go
  // back to Deluge exactly as listed.
  if (!id.is_string() || base::TrimSpace(id.get<std::string>()).empty())
    return NewFrameError(code::kClientError, "Deluge returned an invalid host identifier");
  return id.get<std::string>();
}

bool LooksLikeDelugeAuthError(std::string_view body) { return DelugeErrorIs(body, 1, "Not authenticated"); }

bool LooksLikeDelugeUnknownMethod(std::string_view body) { return DelugeErrorIs(body, 2, "Unknown method"); }

// A non-null error fails the connection even beside a result. An empty list is a result too, so []
// counts as success.
bool DelugeConnectSucceeded(std::string_view body) {
  auto doc = base::ParseJson(body);
  if (!doc.ok() || !doc->is_object()) return false;
  auto err = doc->find("error");
  if (err != doc->end() && !err->is_null()) return false;
  auto result = doc->find("result");
  return result != doc->end() && !result->is_null();
}

Result<ProxyResponse> ProxyDelugeRequest(const Context& ctx, ProxyClientState& state, const config::ClientConfig& rec,
                                         const ProxyRequest& req, const ExchangeEnv& env) {
  if (Error err = ValidateProxyRequest({{"POST"}, "/json"}, req.method, req.path_with_query, req.headers)) return err;
  auto method = DelugeRPCMethod(req.body);
  // Handled before the readiness check, since a login needs no connected daemon.
  if (!method.ok()) return method.error();
  // The companion logs in with the stored password; the phone's params are not sent.
  if (*method == "auth.login") return DelugeLogin(ctx, state, rec, env, env.reply_cap);

  // Readiness is kept only while exchanges go through: a send that failed
  // (the deadline included) or an "Unknown method" answer sends the next
  // exchange through the login and connection again.
  auto exchange = [&]() -> Result<ProxyResponse> {
    if (Error err = EnsureDelugeReady(ctx, state, rec, env)) {
      if (IsUnreachable(err)) state.deluge_ready = false;
      return err;
    }
    auto res = DoDelugeProxyRequest(ctx, state, rec, req.body, env.reply_cap);
    if (!res.ok() && IsUnreachable(res.error())) state.deluge_ready = false;
    return res;
  };
  auto first = exchange();
  if (!first.ok()) return first.error();
  Result<ProxyResponse> result = std::move(first);
  // Deluge reports a lost session inside an ordinary JSON reply, so the Result is ok and the body
  // has to be read. The flag must be cleared before the second exchange, or EnsureDelugeReady
  // would return at once and the resend would go out without a new login.
  if (LooksLikeDelugeAuthError(result->body)) {
    state.deluge_ready = false;
    result = exchange();
    if (!result.ok()) return result.error();
  }
  // Looks at the final answer, resent or not, and still relays it. A method that simply does not
  // exist also clears the flag, at the cost of one extra login.
  if (LooksLikeDelugeUnknownMethod(result->body)) state.deluge_ready = false;
  return result;
}

}  // namespace vc::runtime::relay
