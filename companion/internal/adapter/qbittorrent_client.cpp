/*
 * Drives the qBittorrent Web API through one HTTP client whose cookie store is the only record of
 * being logged in. List, add, control and preference calls build a request and pass it to
 * DoAuthenticated, which logs in when no usable SID cookie is held, adds the browser headers and
 * sends it. Replies then go to the mapping functions or are reduced to success or an error.
 * Transport failures and rejected logins come back as coded errors, which Health turns into a
 * record and ControlWithFallback takes as a reason to stop. Sends and cookie reads share one
 * mutex, held per call and not across login and request.
 */
#include "companion/internal/adapter/qbittorrent_client.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "companion/internal/adapter/errors.h"
#include "companion/internal/adapter/qbittorrent_mapping.h"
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
using Fields = std::vector<std::pair<std::string, std::string>>;

// Bounds the logout request, which runs on its own context because Close is given none.
constexpr auto kLogoutTimeout = std::chrono::seconds(2);

class QBittorrentClient final : public Client {
 public:
  // Sends nothing; the login waits for the first operation. Cookies must be on, since the session
  // lives in the HTTP client's cookie store.
  explicit QBittorrentClient(const ClientSettings& s)
      : s_(s), base_url_(BaseURL(s)), http_(NewAdapterHttpClient(s, /*cookies=*/true)) {}

  ClientType Kind() const override { return "qbittorrent"; }

  Error Close() override {
    // With no session there is nothing to end, so a Close before any login, or a second Close,
    // sends nothing.
    if (!HasSIDCookie()) return {};
    // Frees the client's session slot; a failure changes nothing for the caller.
    auto [ctx, cancel] = base::Context::Background().WithTimeout(kLogoutTimeout);
    HttpRequest req = NewRequest("POST", base_url_ + "/api/v2/auth/logout", 4096);
    BrowserHeaders(&req);
    (void)Send(ctx, req);
    cancel();
    // Cleared whatever the logout returned, so HasSIDCookie is false from here on and a later
    // operation would log in again.
    http_->ClearCookies();
    return {};
  }

  // Three steps run in order and the first failure skips the rest. A client that gives its version
  // but not its preferences therefore fails the check, and out is filled from the error.
  Error Health(const base::Context& ctx, adapter::Health* out) override {
    std::string version;
    Preferences prefs;
    Error err = EnsureAuthenticated(ctx);
    if (!err) err = Version(ctx, &version);
    if (!err) err = GetPreferences(ctx, &prefs);
    if (err) {
      *out = HealthFromError(err);
      return err;
    }
    // Qualified, because inside this class the plain name Health means the method.
    adapter::Health h;
    h.reachable = true;
    h.auth_state = auth_state::kOK;
    h.version = version;
    // The last entry is why the check reads the preferences; it shows 0 when they hold no value.
    h.capabilities = {
        {"api", "qbittorrent_webui_v2"},
        {"version", version},
        {"supports_tags", true},
        {"supports_categories", true},
        {"supports_magnet_add", true},
        {"supports_torrent_upload", true},
        {"supports_preferences", true},
        {"max_active_downloads", prefs.max_active_downloads.value_or(0)},
    };
    *out = std::move(h);
    return {};
  }

  Error ListTorrents(const base::Context& ctx, std::vector<TorrentSummary>* out) override {
    // Cleared first, so a failed call leaves an empty list and not the previous one.
    out->clear();
    TorrentCountWatcher count(1);  // the torrents are the root array's elements
    HttpRequest req = NewRequest("GET", base_url_ + "/api/v2/torrents/info", kMaxListReplyBytes);
    // The request holds only a pointer, so count has to stay alive until DoAuthenticated returns.
    req.watcher = &count;
    Result<HttpResponse> res = DoAuthenticated(ctx, std::move(req));
    if (!res.ok()) return res.error();
    // Asked before the truncation test and the parse, so a refused list is reported in the
    // watcher's words and not as an oversized or malformed reply.
    if (count.Refused()) return count.Refusal("read qBittorrent response");
    if (res->body_truncated) return TooLarge("decode qBittorrent response", kMaxListReplyBytes);
    Result<std::vector<TorrentSummary>> list = ParseQBittorrentTorrents(res->body, s_.id);
    if (!list.ok()) return Error::Wrap("decode qBittorrent response", list.error());
    *out = std::move(list).value();
    return {};
  }

  Error AddMagnet(const base::Context& ctx, const AddMagnetInput& in, AddResult* out) override {
    Fields fields = {{"urls", in.magnet}};
    AddCommonFields(&fields, in.save_path, in.labels, in.paused);
    Error err = PostAdd(ctx, fields, nullptr);
    *out = AddResult{};
    if (err) {
      // The text goes into the result as well as the returned error, so a caller that keeps only
      // the result still has the reason.
      out->error = err.Text();
      return err;
    }
    out->accepted = true;
    // PostAdd yields only success or failure, so the hash is taken from the link itself.
    out->hash = MagnetInfoHash(in.magnet);
    return {};
  }

  Error AddTorrentFile(const base::Context& ctx, const AddTorrentFileInput& in, AddResult* out) override {
    Fields fields;
    AddCommonFields(&fields, in.save_path, in.labels, in.paused);
    Error err = PostAdd(ctx, fields, &in);
    *out = AddResult{};
    if (err) {
      out->error = err.Text();
      return err;
    }
    // The hash stays empty, because nothing here works it out from the file; the caller has to
    // find the torrent in the list.
    out->accepted = true;
    return {};
  }

  Error Pause(const base::Context& ctx, const std::vector<TorrentRef>& refs, ControlResult* out) override {
    // "stop" is the newer name of "pause". The newer path goes first and the older one is tried
    // when it fails.
    return ControlWithFallback(ctx, {"/api/v2/torrents/stop", "/api/v2/torrents/pause"}, refs, false, out);
  }

  Error Resume(const base::Context& ctx, const std::vector<TorrentRef>& refs, ControlResult* out) override {
    return ControlWithFallback(ctx, {"/api/v2/torrents/start", "/api/v2/torrents/resume"}, refs, false, out);
  }

  Error Remove(const base::Context& ctx, const std::vector<TorrentRef>& refs, bool delete_data,
               ControlResult* out) override {
    // There is no second path to fall back to. The "/delete" in this one makes ControlWithFallback
    // add the deleteFiles field.
    return ControlWithFallback(ctx, {"/api/v2/torrents/delete"}, refs, delete_data, out);
  }

  Error GetPreferences(const base::Context& ctx, Preferences* out) override {
    *out = Preferences{};
    Result<HttpResponse> res = Get(ctx, "/api/v2/app/preferences", kMaxReplyBytes);
    if (!res.ok()) return res.error();
    if (res->body_truncated) return TooLarge("decode qBittorrent response", kMaxReplyBytes);
    std::string default_path;
    // This second request is optional: if it fails or is cut short, default_path stays empty and
    // the parser falls back to save_path from the preferences.
    if (Result<HttpResponse> d = Get(ctx, "/api/v2/app/defaultSavePath", kMaxReplyBytes);
        d.ok() && !d->body_truncated)
      default_path = base::TrimSpace(d->body);
    Result<Preferences> prefs = ParseQBittorrentPreferences(res->body, default_path);
    if (!prefs.ok()) return Error::Wrap("decode qBittorrent response", prefs.error());
    *out = std::move(prefs).value();
    return {};
  }

  // Writes only the fields that hold a value, so anything left unset keeps its current setting in
  // the client.
  Error SetPreferences(const base::Context& ctx, const Preferences& p) override {
    nlohmann::json o = nlohmann::json::object();  // keys come out sorted
    if (p.download_limit_bps) o["dl_limit"] = *p.download_limit_bps;
    if (p.upload_limit_bps) o["up_limit"] = *p.upload_limit_bps;
    if (p.alt_speed_enabled) o["use_alt_speed_limits"] = *p.alt_speed_enabled;
    if (p.max_active_downloads) o["max_active_downloads"] = *p.max_active_downloads;
    if (std::string sp = base::TrimSpace(p.save_path); !sp.empty()) o["save_path"] = sp;
    // Newer clients renamed "paused" to "stopped", so both keys are sent with the same value.
    // ParseQBittorrentPreferences accepts either one when reading.
    if (p.start_paused_enabled) {
      o["start_paused_enabled"] = *p.start_paused_enabled;
      o["start_stopped_enabled"] = *p.start_paused_enabled;
    }
    // Nothing to change means no request, and so no login either.
    if (o.empty()) return {};
    // The endpoint expects the object as JSON text inside a form field named "json", not as the
    // request body.
    return PostForm(ctx, "/api/v2/app/setPreferences", {{"json", JsonText(o)}});
  }

 private:
  // qBittorrent's cross-site request check compares these headers with its own address, so they
  // name the base address that the request goes to.
  void BrowserHeaders(HttpRequest* req) const {
    req->headers.push_back({"Referer", base_url_});
    req->headers.push_back({"Origin", base_url_});
  }

  // The lock is held for the whole exchange, so requests from several threads run one after
  // another, and a cookie read waits for the one in progress.
  Result<HttpResponse> Send(const base::Context& ctx, const HttpRequest& req) {
    std::lock_guard<std::mutex> lock(http_mu_);
    return http_->Do(ctx, req);
  }

  // Logged in while the store holds a non-empty "SID" cookie for the base address.
  bool HasSIDCookie() {
    std::string host = base::ToLower(s_.host);
    // Brackets are taken off an IPv6 host here and off the cookie's domain below, so "[::1]" and
    // "::1" compare equal.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    std::vector<base::HttpCookie> cookies;
    {
      std::lock_guard<std::mutex> lock(http_mu_);
      cookies = http_->Cookies();
    }
    for (const base::HttpCookie& c : cookies) {
      if (c.name != "SID" || c.value.empty()) continue;
      // A Secure cookie is not sent over plain HTTP, so it cannot stand for a session there.
      if (c.secure && !s_.use_tls) continue;
      if (!c.path.empty() && c.path != "/") continue;
      std::string domain = base::ToLower(c.domain);
      if (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
      if (domain.size() >= 2 && domain.front() == '[' && domain.back() == ']')
        domain = domain.substr(1, domain.size() - 2);
      // Equal names match, and so does a parent domain at a label boundary. Host "box.home.lan"
      // matches "home.lan" because the character before the suffix, at index 12 - 8 - 1 = 3, is a
      // dot; "myhome.lan" does not match, as that character is "y".
      if (domain == host ||
          (host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.'))
        return true;
    }
    return false;
  }

  // Does nothing while a usable cookie is held. Otherwise a transport failure becomes
  // "unreachable", a refused login "unauthorised", and another status from 400 up a plain error
  // without an auth state.
  Error EnsureAuthenticated(const base::Context& ctx) {
    if (HasSIDCookie()) return {};
    HttpRequest req = NewRequest("POST", base_url_ + "/api/v2/auth/login", 64 * 1024);
    req.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    BrowserHeaders(&req);
    req.body = FormEncode({{"username", s_.username}, {"password", s_.password}});
    // The HTTP client keeps the session cookie from this reply, so nothing is copied out of it
    // here.
    Result<HttpResponse> res = Send(ctx, req);
    if (!res.ok()) return NewUnreachableError(res.error());
    // Older versions answer a bad login with 200 "Fails.", newer ones with 401.
    if (res->status == 401 || res->status == 403) return NewUnauthorisedError("qBittorrent credentials were rejected");
    if (res->status >= 400)
      return Error::New("qBittorrent login failed with status " + std::to_string(res->status));
    std::string body = base::TrimSpace(res->body);
    if (base::EqualFoldASCII(body, "Fails.") || base::EqualFoldASCII(body, "fail."))
      return NewUnauthorisedError("qBittorrent credentials were rejected");
    return {};
  }

  // The login comes first so that the cookie is in the store when the request goes out. The
  // request is taken by value because headers are added to it.
  Result<HttpResponse> DoAuthenticated(const base::Context& ctx, HttpRequest req) {
    if (Error err = EnsureAuthenticated(ctx)) return err;
    BrowserHeaders(&req);
    Result<HttpResponse> res = Send(ctx, req);
    if (!res.ok()) return NewUnreachableError(res.error());
    // Handled ahead of the general status test, so the caller gets an auth state and not just a
    // status number.
    if (res->status == 403) return NewUnauthorisedError("qBittorrent session was rejected");
    if (res->status >= 400)
      return Error::New("qBittorrent request failed with status " + std::to_string(res->status) + ": " +
                        base::ErrorExcerpt(res->body));
    return res;
  }

  Result<HttpResponse> Get(const base::Context& ctx, const std::string& path, std::size_t max_body) {
    return DoAuthenticated(ctx, NewRequest("GET", base_url_ + path, max_body));
  }

  static Error TooLarge(const std::string& step, std::size_t limit) {
    return Error::New(step + ": reply is larger than " + std::to_string(limit) + " bytes");
  }

  Error Version(const base::Context& ctx, std::string* out) {
    Result<HttpResponse> res = Get(ctx, "/api/v2/app/version", 64 * 1024);
    if (!res.ok()) return res.error();
    if (res->body_truncated) return TooLarge("read qBittorrent version", 64 * 1024);
    *out = base::TrimSpace(res->body);
    return {};
  }

  Error PostForm(const base::Context& ctx, const std::string& path, Fields fields) {
    HttpRequest req = NewRequest("POST", base_url_ + path, 64 * 1024);
    req.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    req.body = FormEncode(std::move(fields));
    Result<HttpResponse> res = DoAuthenticated(ctx, std::move(req));
    // The error is empty when the request went through. The reply's body is not looked at.
    return res.error();
  }

  static void AddCommonFields(Fields* fields, const std::string& save_path, const std::vector<std::string>& labels,
                              bool paused) {
    // An empty path is left out, which leaves the choice of directory to the client.
    if (!save_path.empty()) fields->emplace_back("savepath", save_path);
    ApplyQBittorrentLabelFields(fields, labels);
    if (paused) {
      // Both spellings are sent, for the same reason as in SetPreferences.
      fields->emplace_back("paused", "true");
      fields->emplace_back("stopped", "true");
    }
  }

  Error PostAdd(const base::Context& ctx, const Fields& fields, const AddTorrentFileInput* file) {
    HttpRequest req = NewRequest("POST", base_url_ + "/api/v2/torrents/add", 64 * 1024);
    // The two empty strings are the part's file name and content type, which makes it an ordinary
    // form field.
    for (const auto& [k, v] : fields) req.multipart.push_back({k, "", "", v});
    if (file) {
      // A part without a file name would reach the client as a plain field.
      std::string name = file->name.empty() ? "torrent.torrent" : file->name;
      req.multipart.push_back({"torrents", name, "application/octet-stream", file->data});
    }
    Result<HttpResponse> res = DoAuthenticated(ctx, std::move(req));
    if (!res.ok()) return res.error();
    // qBittorrent reports a refused add (duplicate, bad link, nothing
    // usable) in a 200 reply.
    if (base::EqualFoldASCII(base::TrimSpace(res->body), "Fails.")) return Error::New("qBittorrent refused the torrent");
    return {};
  }

  // Tries the paths in order until one succeeds. If "stop" is unknown to the client and gives a
  // 404, that is a plain error, so "pause" is tried with the same form.
  Error ControlWithFallback(const base::Context& ctx, const std::vector<std::string>& paths,
                            const std::vector<TorrentRef>& refs, bool delete_data, ControlResult* out) {
    *out = ControlResult{};
    // Blank targets are dropped, so the count reports only torrents named.
    const std::vector<std::string> clean = CleanHashes(refs);
    // With no usable hash the call succeeds with a zero count and sends nothing.
    if (clean.empty()) return {};
    std::string hashes;
    for (const std::string& h : clean) {
      // The API takes several hashes in one field, joined as "a|b".
      if (!hashes.empty()) hashes.push_back('|');
      hashes += h;
    }
    Fields form = {{"hashes", hashes}};
    if (!paths.empty() && paths[0].find("/delete") != std::string::npos)
      form.emplace_back("deleteFiles", delete_data ? "true" : "false");
    Error last;
    for (const std::string& path : paths) {
      last = PostForm(ctx, path, form);
      if (!last) {
        // Counts the hashes sent, not the torrents the client changed: three refs with one blank
        // give 2.
        out->updated = static_cast<int64_t>(clean.size());
        return {};
      }
      // An unreachable client or a rejected login would fail on the next path too, so coded errors
      // end the loop.
      if (last.As<AdapterErrorDetail>()) return last;
    }
    // Reached without an error only when paths is empty.
    if (!last) return Error::New("qBittorrent control request failed");
    return last;
  }

  ClientSettings s_;
  std::string base_url_;
  std::mutex http_mu_;
  std::unique_ptr<base::HttpClient> http_;
};

}  // namespace

std::unique_ptr<Client> NewQBittorrentClient(const ClientSettings& settings) {
  return std::make_unique<QBittorrentClient>(settings);
}

}  // namespace vc::adapter
