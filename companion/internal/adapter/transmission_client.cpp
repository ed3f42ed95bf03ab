/*
 * Speaks Transmission's JSON RPC over HTTP for the adapter interface. Public methods build
 * arguments and go through Call, which finds out which of two request styles the daemon accepts;
 * CallWithStyle sends one request and repeats it once when the daemon answers 409 with a session
 * id. ReadReply turns the body into an arguments object or an error, and for lists also collects
 * the torrents during parsing. A session-get refreshes the label and group flags that later list
 * and add calls depend on. The session id, request style and flags are shared between calls under
 * one mutex.
 */
#include "companion/internal/adapter/transmission_client.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "companion/internal/adapter/errors.h"
#include "companion/internal/adapter/reply_json.h"
#include "companion/internal/adapter/torrent_count_watch.h"
#include "companion/internal/adapter/transmission_mapping.h"

#include "companion/internal/base/base64.h"
#include "companion/internal/base/text.h"

namespace vc::adapter {
namespace {

using base::Error;
using base::HttpRequest;
using base::HttpResponse;
using base::Result;
using nlohmann::json;

// A failure the daemon reported inside a 200 reply.
struct TransmissionRPCError {
  // Makes Call try the other request style; with false the failure is passed on as it is.
  bool unknown_method = false;
};

// kHyphenTag sends names such as "torrent-get" with a "tag"; kUnderscoreId sends "torrent_get"
// with an "id" and adapted arguments. kUnsettled holds until a call has succeeded.
enum Style { kUnsettled = 0, kHyphenTag = 1, kUnderscoreId = 2 };

class TransmissionClient final : public Client {
 public:
  explicit TransmissionClient(const ClientSettings& s)
      : s_(s), rpc_url_(BaseURL(s) + "/transmission/rpc"), http_(NewAdapterHttpClient(s, /*cookies=*/false)) {}

  ClientType Kind() const override { return "transmission"; }
  Error Close() override { return {}; }

  // Uses session-get as the probe, which also refreshes the flags reported below. On failure the
  // error goes both into out and to the caller.
  Error Health(const base::Context& ctx, adapter::Health* out) override {
    Result<json> session = SessionGet(ctx);
    if (!session.ok()) {
      *out = HealthFromError(session.error());
      return session.error();
    }
    Preferences prefs = TransmissionPreferencesFromSession(*session);
    std::string version = ValueAsString(TransmissionReadValue(*session, "version"));
    if (version.empty()) version = ValueAsString(TransmissionReadValue(*session, "rpc-version-semver"));
    adapter::Health h;
    h.reachable = true;
    h.auth_state = auth_state::kOK;
    h.version = version;
    // Taken only after SessionGet has returned, because that call locks mu_ itself and the mutex
    // is not recursive.
    std::lock_guard<std::mutex> lock(mu_);
    h.capabilities = {
        {"api", "transmission_rpc"},
        {"version", version},
        {"supports_labels", labels_},
        {"supports_groups", groups_},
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
    bool labels, groups;
    {
      // The flags are copied so that the lock is not held during the request. Both are false until
      // a session-get has succeeded.
      std::lock_guard<std::mutex> lock(mu_);
      labels = labels_;
      groups = groups_;
    }
    ListCapture capture;
    // The stream is given a pointer to capture.lists, so capture must stay in place until Call
    // returns.
    capture.stream = TransmissionTorrentStream(s_.id, &capture.lists);
    json args = {{"fields", TransmissionTorrentFields(labels, groups)}};
    Result<json> reply = Call(ctx, "torrent-get", args, &capture);
    if (!reply.ok()) return reply.error();
    // The streamed container stays in the reply, empty, with its own type.
    const json* torrents = Member(reply.value(), "torrents");
    // A missing "torrents", or one that is not an array, leaves the result empty without an error.
    // The source index picks the list from the same half of the reply that ReadReply returned.
    if (torrents && torrents->is_array()) *out = std::move(capture.lists[capture.source]);
    return {};
  }

  Error AddMagnet(const base::Context& ctx, const AddMagnetInput& in, AddResult* out) override {
    json args = {{"filename", in.magnet}};
    return Add(ctx, std::move(args), in.save_path, in.labels, in.paused, &in.magnet, out);
  }

  Error AddTorrentFile(const base::Context& ctx, const AddTorrentFileInput& in, AddResult* out) override {
    json args = {{"metainfo", base::Base64StdEncode(in.data)}};
    // There is no magnet to fall back on, so the hash stays empty if the daemon reports none.
    return Add(ctx, std::move(args), in.save_path, in.labels, in.paused, nullptr, out);
  }

  Error Pause(const base::Context& ctx, const std::vector<TorrentRef>& refs, ControlResult* out) override {
    return Control(ctx, "torrent-stop", refs, false, out);
  }
  Error Resume(const base::Context& ctx, const std::vector<TorrentRef>& refs, ControlResult* out) override {
    return Control(ctx, "torrent-start", refs, false, out);
  }
  Error Remove(const base::Context& ctx, const std::vector<TorrentRef>& refs, bool delete_data,
               ControlResult* out) override {
    return Control(ctx, "torrent-remove", refs, delete_data, out);
  }

  Error GetPreferences(const base::Context& ctx, Preferences* out) override {
    *out = Preferences{};
    Result<json> session = SessionGet(ctx);
    if (!session.ok()) return session.error();
    *out = TransmissionPreferencesFromSession(*session);
    return {};
  }

  Error SetPreferences(const base::Context& ctx, const Preferences& p) override {
    // One unsupported setting refuses the whole update before anything is sent, so the supported
    // ones are not applied alone.
    if (p.download_limit_bps || p.upload_limit_bps || p.alt_speed_enabled || p.max_active_downloads)
      return Error::New(
          "transmission speed-limit preference updates are not implemented in the shared companion yet");
    json args = json::object();
    if (std::string dir = base::TrimSpace(p.save_path); !dir.empty()) args["download-dir"] = dir;
    // The daemon's setting has the opposite sense: start paused true is sent as
    // start-added-torrents false.
    if (p.start_paused_enabled) args["start-added-torrents"] = !*p.start_paused_enabled;
    // With nothing to change, the call succeeds without a request.
    if (args.empty()) return {};
    return Call(ctx, "session-set", std::move(args)).error();
  }

 private:
  // A torrent list read while its reply is parsed.
  struct ListCapture {
    ReplyStream stream;
    // Indexed by source. Both exist because elements arrive before it is known which half of the
    // reply will be used.
    std::vector<TorrentSummary> lists[2];
    int source = 0;  // 0: the reply's "arguments", 1: its "result"
  };

  Result<json> SessionGet(const base::Context& ctx) {
    Result<json> reply = Call(ctx, "session-get", std::nullopt);
    if (!reply.ok()) return reply;
    CacheCapabilities(*reply);
    return reply;
  }

  // The number decides when there is one: 16 gives labels only, 17 gives both. At zero the version
  // text is compared with 5.2.0 for labels and 5.3.0 for groups; with no text either, both flags
  // become false.
  void CacheCapabilities(const json& session) {
    int64_t rpc = ValueAsInt64(TransmissionReadValue(session, "rpc-version"));
    bool labels = rpc >= 16, groups = rpc >= 17;
    if (rpc == 0) {
      std::string text = ValueAsString(TransmissionReadValue(session, "rpc-version-semver"));
      if (text.empty()) text = ValueAsString(TransmissionReadValue(session, "version"));
      if (!text.empty()) {
        labels = SemverAtLeast(text, 5, 2, 0);
        groups = SemverAtLeast(text, 5, 3, 0);
      }
    }
    std::lock_guard<std::mutex> lock(mu_);
    labels_ = labels;
    groups_ = groups;
  }

  Error Add(const base::Context& ctx, json args, const std::string& save_path,
            const std::vector<std::string>& labels, bool paused, const std::string* magnet, AddResult* out) {
    *out = AddResult{};
    if (std::string dir = base::TrimSpace(save_path); !dir.empty()) args["download-dir"] = dir;
    if (paused) args["paused"] = true;
    Result<json> reply = Call(ctx, "torrent-add", std::move(args));
    if (!reply.ok()) {
      out->error = reply.error().Text();
      return reply.error();
    }
    bool found = false;
    std::string hash;
    // A torrent the daemon already had counts as accepted too. An entry without a hash does not
    // end the search, so the other key can still supply one.
    for (const char* key : {"torrent-added", "torrent-duplicate"}) {
      const json* t = TransmissionReadValue(*reply, key);
      if (!t || !t->is_object()) continue;
      found = true;
      hash = ValueAsString(TransmissionReadValue(*t, "hashString"));
      if (!hash.empty()) break;
    }
    if (!found) {
      out->error = "Transmission did not report an added torrent";
      return Error::New("transmission did not report an added or duplicate torrent");
    }
    // The torrent is already in the daemon at this point, so a failed label call is ignored rather
    // than reported as a failed add.
    if (!hash.empty()) {
      (void)ApplyLabels(ctx, hash, labels);
    } else if (magnet) {
      hash = MagnetInfoHash(*magnet);
    }
    out->accepted = true;
    out->hash = base::ToLower(hash);
    return {};
  }

  // Blank labels are dropped first. Groups take precedence and hold one name: {"tv","hd"} sends
  // group "tv" when groups are supported, and both names when only labels are. With neither,
  // nothing is sent and the call succeeds.
  Error ApplyLabels(const base::Context& ctx, const std::string& hash, const std::vector<std::string>& labels) {
    std::vector<std::string> clean;
    for (const auto& l : labels)
      if (std::string t = base::TrimSpace(l); !t.empty()) clean.push_back(std::move(t));
    if (hash.empty() || clean.empty()) return {};
    bool labels_ok, groups_ok;
    {
      std::lock_guard<std::mutex> lock(mu_);
      labels_ok = labels_;
      groups_ok = groups_;
    }
    if (groups_ok) return Call(ctx, "torrent-set", json{{"ids", {hash}}, {"group", clean[0]}}).error();
    if (labels_ok) return Call(ctx, "torrent-set", json{{"ids", {hash}}, {"labels", clean}}).error();
    return {};
  }

  Error Control(const base::Context& ctx, const std::string& method, const std::vector<TorrentRef>& refs,
                bool delete_data, ControlResult* out) {
    *out = ControlResult{};
    std::vector<std::string> hashes = CleanHashes(refs);
    // Returns success with zero updated, so a request with an empty ids list is not sent.
    if (hashes.empty()) return {};
    json args = {{"ids", hashes}};
    if (method == "torrent-remove") args["delete-local-data"] = delete_data;
    if (Error err = Call(ctx, method, std::move(args)).error()) return err;
    // Counts the hashes sent; the reply is not checked for how many torrents changed.
    out->updated = static_cast<int64_t>(hashes.size());
    return {};
  }

  // One RPC with the request style settled on the first success.
  Result<json> Call(const base::Context& ctx, const std::string& method, std::optional<json> args,
                    ListCapture* list = nullptr) {
    int style;
    {
      std::lock_guard<std::mutex> lock(mu_);
      style = style_;
    }
    // Once settled, the style is not probed again, even if a later call fails with an unknown
    // method.
    if (style != kUnsettled) return CallWithStyle(ctx, style, method, args, true, list);
    Result<json> first = CallWithStyle(ctx, kHyphenTag, method, args, true, list);
    if (first.ok()) {
      SetStyle(kHyphenTag);
      return first;
    }
    // Only a daemon that does not know the method name gets the other style;
    // every other failure is the daemon's real answer.
    const auto* rpc = first.error().As<TransmissionRPCError>();
    if (!rpc || !rpc->unknown_method) return first;
    // If this fails too, the style stays unsettled and the next call starts again with kHyphenTag.
    Result<json> second = CallWithStyle(ctx, kUnderscoreId, method, args, true, list);
    if (second.ok()) SetStyle(kUnderscoreId);
    return second;
  }

  void SetStyle(int style) {
    std::lock_guard<std::mutex> lock(mu_);
    style_ = style;
  }

  // Allows at most one repeat: the 409 branch calls this function again with may_retry false, and
  // a second 409 is then an error.
  Result<json> CallWithStyle(const base::Context& ctx, int style, const std::string& method,
                             const std::optional<json>& args, bool may_retry, ListCapture* list) {
    json body = json::object();
    int64_t id;
    std::string session_id;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Each attempt takes a new number, the repeat after a 409 included.
      id = ++request_id_;
      session_id = session_id_;
    }
    // "session-get" becomes "session_get" here, and the arguments are adapted to match.
    if (style == kUnderscoreId) {
      std::string m = method;
      std::replace(m.begin(), m.end(), '-', '_');
      body["method"] = m;
      if (args) body["arguments"] = TransmissionAdaptArguments(*args);
      body["id"] = id;
    } else {
      body["method"] = method;
      if (args) body["arguments"] = *args;
      body["tag"] = id;
    }
    HttpRequest req = NewRequest("POST", rpc_url_, list ? kMaxListReplyBytes : kMaxReplyBytes);
    req.headers.push_back({"Content-Type", "application/json"});
    req.headers.push_back({"Accept", "application/json"});
    if (!session_id.empty()) req.headers.push_back({"X-Transmission-Session-Id", session_id});
    // Either one being set is enough, so an empty password or user name is still sent.
    if (!s_.username.empty() || !s_.password.empty())
      req.headers.push_back({"Authorization", "Basic " + base::Base64StdEncode(s_.username + ":" + s_.password)});
    req.body = JsonText(body);
    TorrentCountWatcher count(3);  // {"arguments":{"torrents":[{...}]}}
    // The request keeps a pointer to this local counter, so both must live until Send returns.
    if (list) req.watcher = &count;

    Result<HttpResponse> res = Send(ctx, req);
    if (!res.ok()) return NewUnreachableError(res.error());
    // Read before the status is checked, because the 409 reply is the one that brings the id. A
    // blank header leaves the stored id alone.
    if (auto sid = res->Header("X-Transmission-Session-Id")) {
      std::string t = base::TrimSpace(*sid);
      if (!t.empty()) {
        std::lock_guard<std::mutex> lock(mu_);
        session_id_ = t;
      }
    }
    if (res->status == 409) {
      if (!may_retry) return Error::New("transmission session negotiation failed");
      bool have_id;
      {
        std::lock_guard<std::mutex> lock(mu_);
        // An id stored by an earlier reply or another call also counts, so a 409 without the
        // header can still lead to the one repeat.
        have_id = !session_id_.empty();
      }
      if (!have_id) return Error::New("transmission did not return a session id");
      return CallWithStyle(ctx, style, method, args, false, list);
    }
    if (Error err = RpcHttpError(*res, *req.max_body, "Transmission")) return err;
    // Checked before parsing, since a body stopped midway would otherwise be reported as a JSON
    // syntax error.
    if (count.Refused()) return count.Refusal("read transmission response");
    return ReadReply(res->body, list);
  }

  Result<json> ReadReply(const std::string& text, ListCapture* list) {
    // An earlier attempt may have streamed torrents before it failed; without clearing, they would
    // appear twice.
    if (list) {
      list->lists[0].clear();
      list->lists[1].clear();
    }
    Result<json> doc = ParseReply(text, false, list ? &list->stream : nullptr);
    if (!doc.ok()) return Error::Wrap("decode transmission response", doc.error());
    if (!doc->is_object()) return Error::New("decode transmission response: reply is not a JSON object");
    const json& o = *doc;
    if (const json* e = Member(o, "error"); e && !e->is_null()) {
      std::string msg = TransmissionErrorMessage(*e);
      const json* code = Member(*e, "code");
      // -32601 is the JSON-RPC code for an unknown method; the message is compared as well, for
      // errors that come without that code.
      bool unknown = (code && code->is_number_integer() && code->get<int64_t>() == -32601) ||
                     base::EqualFoldASCII(msg, "method name not recognized");
      return Error::Coded(base::ErrorExcerpt(msg), TransmissionRPCError{unknown});
    }
    const json* result = Member(o, "result");
    // A string other than "success" is the daemon's error text. An absent or empty result passes,
    // and an object is handled below as the payload.
    if (result && result->is_string() && !result->get_ref<const std::string&>().empty() &&
        result->get_ref<const std::string&>() != "success") {
      const std::string& msg = result->get_ref<const std::string&>();
      return Error::Coded(base::ErrorExcerpt(msg),
                          TransmissionRPCError{base::EqualFoldASCII(msg, "method name not recognized")});
    }
    json args = json::object();
    int source = 0;
    // An "arguments" object wins over a "result" object. If neither is present the call still
    // succeeds with an empty object, which callers must expect.
    if (const json* a = Member(o, "arguments"); a && a->is_object()) {
      args = *a;
    } else if (result && result->is_object()) {
      args = *result;
      source = 1;
    }
    if (list) list->source = source;
    return args;
  }

  // Lets one request at a time use the HTTP client. Its lock is separate from mu_, so the flags
  // and session id stay readable while a request is running.
  Result<HttpResponse> Send(const base::Context& ctx, const HttpRequest& req) {
    std::lock_guard<std::mutex> lock(http_mu_);
    return http_->Do(ctx, req);
  }

  ClientSettings s_;
  std::string rpc_url_;
  std::mutex http_mu_;
  std::unique_ptr<base::HttpClient> http_;
  // Guards the fields below. It is held just to copy or store them and is released before a
  // request goes out.
  std::mutex mu_;
  // Empty until a reply carries one; the header is left out until then.
  std::string session_id_;
  int64_t request_id_ = 0;
  int style_ = kUnsettled;
  bool labels_ = false;
  bool groups_ = false;
};

}  // namespace

std::unique_ptr<Client> NewTransmissionClient(const ClientSettings& settings) {
  return std::make_unique<TransmissionClient>(settings);
}

}  // namespace vc::adapter
