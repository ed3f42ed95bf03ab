/*
 * Turns torrent-client calls into JSON-RPC requests to Deluge's web interface and maps the replies
 * to the adapter's shared types. Methods that need the daemon go through RpcWithAuth, which logs
 * in when no cookie is held and tries once more after an unauthorised reply. Login and RpcWithAuth
 * both end in RpcCall, which builds and sends the request, stores a new session cookie and sorts
 * failures into unreachable, unauthorised and other errors. That cookie is the state linking one
 * call to the next. Listings are mapped while the reply is parsed, not from a finished document.
 */
#include "companion/internal/adapter/deluge_client.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "companion/internal/adapter/deluge_mapping.h"
#include "companion/internal/adapter/errors.h"
#include "companion/internal/adapter/reply_json.h"
#include "companion/internal/adapter/torrent_count_watch.h"

#include "companion/internal/base/base64.h"
#include "companion/internal/base/text.h"

namespace vc::adapter {
namespace {

using base::Error;
using base::HttpRequest;
using base::HttpResponse;
using base::Result;
using nlohmann::json;

// Deluge's error code for a request without a valid session.
constexpr int64_t kDelugeNotAuthenticated = 1;

// Two mutexes guard separate things: mu_ covers the cookie and the request counter for a moment at
// a time, while http_mu_ is held for a whole HTTP exchange, so one client sends its requests one
// after another. No code path holds both at once, which rules out a deadlock between them.
class DelugeClient final : public Client {
 public:
  // The HTTP client is created with cookies off because RpcCall keeps the session cookie and adds
  // the header itself.
  explicit DelugeClient(const ClientSettings& s)
      : s_(s), json_rpc_url_(BaseURL(s) + "/json"), http_(NewAdapterHttpClient(s, /*cookies=*/false)) {}

  ClientType Kind() const override { return "deluge"; }
  Error Close() override { return {}; }

  Error Health(const base::Context& ctx, adapter::Health* out) override {
    Preferences prefs;
    if (Error err = GetPreferences(ctx, &prefs)) {
      *out = HealthFromError(err);
      return err;
    }
    // Label methods come from a plugin that may be off, so a failure here only turns
    // supports_labels false and Health still succeeds. It runs after GetPreferences, which has
    // already proved that the login works.
    bool labels = RpcWithAuth(ctx, "label.get_labels", json::array()).ok();
    adapter::Health h;
    h.reachable = true;
    h.auth_state = auth_state::kOK;
    h.capabilities = {
        {"api", "deluge_json_rpc"},
        {"supports_labels", labels},
        {"supports_magnet_add", true},
        {"supports_torrent_upload", true},
        {"supports_preferences", true},
        {"supports_preferences_write", false},
        {"path_hints", prefs.path_hints},
    };
    *out = std::move(h);
    return {};
  }

  Error ListTorrents(const base::Context& ctx, std::vector<TorrentSummary>* out) override {
    out->clear();
    std::vector<TorrentSummary> list;
    // The stream writes into this local list while the reply is parsed, so a call that fails
    // halfway leaves the caller's vector empty. The list must outlive the call because the stream
    // keeps a pointer to it.
    ReplyStream stream = DelugeTorrentStream(s_.id, &list);
    Result<json> result =
        RpcWithAuth(ctx, "core.get_torrents_status", json::array({json::object(), DelugeTorrentFields()}), &stream,
                    &list);
    if (!result.ok()) return result.error();
    // The streamed container stays in the reply, empty, with its own type.
    if (result->is_object()) *out = std::move(list);
    return {};
  }

  Error AddMagnet(const base::Context& ctx, const AddMagnetInput& in, AddResult* out) override {
    json params = json::array({in.magnet, AddOptions(in.save_path, in.paused)});
    return Add(ctx, "core.add_torrent_magnet", std::move(params), in.labels, &in.magnet, out);
  }

  Error AddTorrentFile(const base::Context& ctx, const AddTorrentFileInput& in, AddResult* out) override {
    // A blank name gets a fixed file name, since the RPC takes one as its first parameter; the
    // torrent bytes travel as base64 because JSON cannot carry raw binary.
    std::string name = base::TrimSpace(in.name);
    if (name.empty()) name = "torrent.torrent";
    json params = json::array({name, base::Base64StdEncode(in.data), AddOptions(in.save_path, in.paused)});
    return Add(ctx, "core.add_torrent_file", std::move(params), in.labels, nullptr, out);
  }

  Error Pause(const base::Context& ctx, const std::vector<TorrentRef>& refs, ControlResult* out) override {
    return HashAction(ctx, "core.pause_torrent", refs, out);
  }
  Error Resume(const base::Context& ctx, const std::vector<TorrentRef>& refs, ControlResult* out) override {
    return HashAction(ctx, "core.resume_torrent", refs, out);
  }

  Error Remove(const base::Context& ctx, const std::vector<TorrentRef>& refs, bool delete_data,
               ControlResult* out) override {
    *out = ControlResult{};
    // Sends one RPC per hash and stops at the first failure. With three hashes and an error on the
    // second, the error is returned and updated stays at 1, so the caller can tell how far it got.
    for (const std::string& h : CleanHashes(refs)) {
      if (Error err = RpcWithAuth(ctx, "core.remove_torrent", json::array({h, delete_data})).error()) return err;
      ++out->updated;
    }
    return {};
  }

  Error GetPreferences(const base::Context& ctx, Preferences* out) override {
    *out = Preferences{};
    Result<json> config = RpcWithAuth(ctx, "core.get_config", json::array());
    if (!config.ok()) return config.error();
    *out = DelugePreferencesFromConfig(*config);
    return {};
  }

  Error SetPreferences(const base::Context&, const Preferences&) override {
    return Error::New("deluge preference updates are not implemented in the shared companion yet");
  }

 private:
  // Keys are sent only when they carry a choice: a blank path or paused == false adds nothing, and
  // the daemon's own setting applies. For " /data " and true the result is
  // {"download_location":"/data","add_paused":true}.
  static json AddOptions(const std::string& save_path, bool paused) {
    json o = json::object();
    if (std::string dir = base::TrimSpace(save_path); !dir.empty()) o["download_location"] = dir;
    if (paused) o["add_paused"] = true;
    return o;
  }

  // A failed RPC is reported twice, as the return value and as text in out->error. A null magnet
  // means there is no second source for the hash, so a reply without one then gives accepted ==
  // false with no error returned.
  Error Add(const base::Context& ctx, const std::string& method, json params, const std::vector<std::string>& labels,
            const std::string* magnet, AddResult* out) {
    *out = AddResult{};
    Result<json> result = RpcWithAuth(ctx, method, std::move(params));
    if (!result.ok()) {
      out->error = result.error().Text();
      return result.error();
    }
    std::string hash = base::TrimSpace(ValueAsString(&result.value()));
    // Only the first label is used. The outcome is dropped on purpose: the torrent is already
    // added, and a label failure must not make the add look failed.
    if (!hash.empty() && !labels.empty()) {
      std::string label = base::TrimSpace(labels[0]);
      if (!label.empty()) (void)RpcWithAuth(ctx, "label.set_torrent", json::array({hash, label}));
    }
    // This fallback comes after labelling, so a label is set only for a hash that the daemon
    // itself returned.
    if (hash.empty() && magnet) hash = MagnetInfoHash(*magnet);
    out->hash = base::ToLower(hash);
    out->accepted = !hash.empty();
    return {};
  }

  Error HashAction(const base::Context& ctx, const std::string& method, const std::vector<TorrentRef>& refs,
                   ControlResult* out) {
    *out = ControlResult{};
    std::vector<std::string> hashes = CleanHashes(refs);
    // With no usable hash nothing is sent and updated stays 0. Otherwise all hashes go in one call
    // as a nested array, [["h1","h2"]], because the method takes the list as its single parameter.
    if (hashes.empty()) return {};
    if (Error err = RpcWithAuth(ctx, method, json::array({hashes})).error()) return err;
    out->updated = static_cast<int64_t>(hashes.size());
    return {};
  }

  // params is passed by const reference to both attempts, so it is still intact for the second
  // one. The second result is returned whatever it is, which limits a rejected session to one new
  // login instead of a loop.
  Result<json> RpcWithAuth(const base::Context& ctx, const std::string& method, json params,
                           const ReplyStream* stream = nullptr, std::vector<TorrentSummary>* streamed = nullptr) {
    if (CurrentCookie().empty()) {
      if (Error err = Login(ctx)) return err;
    }
    Result<json> first = RpcCall(ctx, method, params, stream, streamed);
    if (first.ok()) return first;
    const auto* d = first.error().As<AdapterErrorDetail>();
    if (!d || d->auth_state != auth_state::kUnauthorised) return first;
    // The stale cookie is dropped first so that the login request does not carry it.
    SetCookie("");
    if (Error err = Login(ctx)) return err;
    return RpcCall(ctx, method, params, stream, streamed);
  }

  // Calls RpcCall directly, since RpcWithAuth would call Login again while no cookie is held.
  // Success means the password was accepted; the steps after that attach the web interface to a
  // daemon when it has none.
  Error Login(const base::Context& ctx) {
    Result<json> ok = RpcCall(ctx, "auth.login", json::array({s_.password}));
    if (!ok.ok()) return ok.error();
    // Deluge answers a wrong password with a false result, not an RPC error, so the value has to
    // be checked as well.
    if (!ValueAsBool(&ok.value())) return NewUnauthorisedError("Deluge credentials were rejected");
    Result<json> connected = RpcCall(ctx, "web.connected", json::array());
    if (!connected.ok()) return connected.error();
    if (ValueAsBool(&connected.value())) return {};
    Result<json> hosts = RpcCall(ctx, "web.get_hosts", json::array());
    if (!hosts.ok()) return hosts.error();
    const json& h = *hosts;
    // Each host is itself an array with its id first, so [["id1",...],["id2",...]] selects "id1".
    // An empty or differently shaped list ends the login without an error.
    if (!h.is_array() || h.empty() || !h[0].is_array() || h[0].empty()) return {};
    std::string host_id = ValueAsString(&h[0][0]);
    if (host_id.empty()) return {};
    Result<json> connect = RpcCall(ctx, "web.connect", json::array({host_id}));
    if (!connect.ok()) return connect.error();
    // The web interface answers null when it could not reach the daemon.
    if (connect->is_null()) return Error::New("Deluge web interface could not connect to its daemon");
    return {};
  }

  Result<json> RpcCall(const base::Context& ctx, const std::string& method, const json& params,
                       const ReplyStream* stream = nullptr, std::vector<TorrentSummary>* streamed = nullptr) {
    // The id and cookie are copied under the lock and used after it is released, so a slow request
    // does not block readers of the cookie. Ids start at 1.
    int64_t id;
    std::string cookie;
    {
      std::lock_guard<std::mutex> lock(mu_);
      id = ++request_id_;
      cookie = cookie_;
    }
    json body = {{"method", method}, {"params", params}, {"id", id}};
    HttpRequest req = NewRequest("POST", json_rpc_url_, stream ? kMaxListReplyBytes : kMaxReplyBytes);
    req.headers.push_back({"Content-Type", "application/json"});
    req.headers.push_back({"Accept", "application/json"});
    if (!cookie.empty()) req.headers.push_back({"Cookie", cookie});
    req.body = JsonText(body);
    TorrentCountWatcher count(2);  // {"result":{"<hash>":{...}}}
    if (stream) req.watcher = &count;
    Result<HttpResponse> res = [&] {
      std::lock_guard<std::mutex> lock(http_mu_);
      return http_->Do(ctx, req);
    }();
    if (!res.ok()) return NewUnreachableError(res.error());
    // Runs before the error checks, so a cookie is kept even from a failing reply. Attributes are
    // cut off: "sid=abc; Path=/" is stored as "sid=abc", and a value without a semicolon is kept
    // whole.
    if (auto set = res->Header("Set-Cookie")) {
      std::string c = base::TrimSpace(*set);
      SetCookie(c.substr(0, c.find(';')));
    }
    if (Error err = RpcHttpError(*res, *req.max_body, "Deluge")) return err;
    if (count.Refused()) return count.Refusal("read deluge response");
    // Empties the list before each parse, so entries from a first attempt cannot appear twice
    // after a retry.
    if (streamed) streamed->clear();
    Result<json> doc = ParseReply(res->body, false, stream);
    if (!doc.ok()) return Error::Wrap("decode deluge response", doc.error());
    if (!doc->is_object()) return Error::New("decode deluge response: reply is not a JSON object");
    // A JSON-RPC reply can carry "error": null on success, so the member's presence alone proves
    // nothing.
    if (const json* e = Member(*doc, "error"); e && !e->is_null()) {
      std::string msg = base::ErrorExcerpt(JsonText(*e));
      const json* code = Member(*e, "code");
      const json* message = Member(*e, "message");
      // A numeric code decides when there is one; the message is compared only if code is absent.
      // Code 2 with the text "Not authenticated" is therefore an ordinary RPC error and causes no
      // new login.
      bool not_authenticated =
          (code && code->is_number_integer() && code->get<int64_t>() == kDelugeNotAuthenticated) ||
          (!code && message && message->is_string() && message->get_ref<const std::string&>() == "Not authenticated");
      if (not_authenticated) return NewUnauthorisedError(msg);
      return Error::New("deluge RPC error: " + msg);
    }
    // A missing result becomes JSON null, which callers see as a successful reply without a value.
    const json* result = Member(*doc, "result");
    return result ? *result : json();
  }

  std::string CurrentCookie() {
    std::lock_guard<std::mutex> lock(mu_);
    return cookie_;
  }
  void SetCookie(std::string c) {
    std::lock_guard<std::mutex> lock(mu_);
    cookie_ = std::move(c);
  }

  ClientSettings s_;
  std::string json_rpc_url_;
  std::mutex http_mu_;
  std::unique_ptr<base::HttpClient> http_;
  std::mutex mu_;
  std::string cookie_;
  int64_t request_id_ = 0;
};

}  // namespace

std::unique_ptr<Client> NewDelugeClient(const ClientSettings& settings) {
  return std::make_unique<DelugeClient>(settings);
}

}  // namespace vc::adapter
