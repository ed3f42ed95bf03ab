// Torrent commands end to end through the session command layer (store load,
// adapter, mapping, health save, reply encoding) against one real
// qBittorrent holding 500 torrents, side by side with the daemon's own reply
// time for the same requests on an already logged-in connection:
// "torrent.list", "torrent.pause", "torrent.resume", "torrent.get_prefs" and
// "torrent.set_prefs".
//
// Each command runs on a runtime that keeps the client's login between
// commands, and on one that opens (logs in) and closes an adapter for every
// command. Prints medians and the ratio to the daemon's own time; the goal
// for the kept login is at most 1.1 times the daemon's time plus 10 ms.
//
//   runtime_torrent_commands_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "companion/internal/adapter/common.h"
#include "companion/internal/base/http/http_client.h"
#include "companion/internal/protocol/frame.h"
#include "companion/internal/runtime/app.h"
#include "companion/internal/runtime/session/session_commands.h"
#include "companion/testing/daemons/daemon.h"
#include "companion/testing/runtime/test_support.h"

using namespace vc;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTorrents = 500;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::unique_ptr<runtime::App> NewApp(const runtime::testing::TempDir& dir, std::chrono::milliseconds idle,
                                     const config::ClientConfig& rec) {
  runtime::Options opts = runtime::testing::TestOptions(dir.path());
  opts.logger = std::make_shared<runtime::DiscardLogger>();
  opts.timing = runtime::Timing{};
  opts.timing.client_session_idle = idle;
  auto app = runtime::App::New(opts);
  if (!app.ok()) return nullptr;
  auto cfg = (*app)->EnsureConfig(base::Context::Background())->config;
  cfg.admin.enabled = false;
  cfg.clients = {rec};
  if (runtime::testing::AppTestAccess::StoreConfig(**app, cfg)) return nullptr;
  return std::move(app).value();
}

// Runs one session command; false when it did not get its result frame.
bool Command(runtime::App& app, const std::string& kind, const std::string& body, const std::string& want) {
  runtime::testing::RecordingWriter w;
  base::Error err = runtime::SessionCommands(app).Handle(base::Context::Background(), w,
                                           protocol::MakeFrameWithBody(kind, body, {}, "bench"));
  if (err || w.Last().t != want) {
    std::fprintf(stderr, "%s failed: %s %s\n", kind.c_str(), err.Text().c_str(), w.Last().body.substr(0, 200).c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 25;
  base::HttpGlobalInit();
  auto daemon = vc::testing::Daemon::Start(vc::testing::DaemonKind::kQBittorrent);
  if (!daemon.ok()) {
    std::fprintf(stderr, "start qBittorrent: %s\n", daemon.error().Text().c_str());
    return 1;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string((*daemon)->port());
  base::HttpClient http(base::HttpClientOptions{.cookies = true});
  auto send = [&](base::HttpRequest req) {
    req.url = base + req.url;
    req.headers.push_back({"Referer", base});
    req.timeout = std::chrono::milliseconds(60'000);
    return http.Do(base::Context::Background(), req);
  };
  auto post_form = [&](const std::string& path, const std::string& form) {
    base::HttpRequest r;
    r.method = "POST";
    r.url = path;
    r.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    r.body = form;
    return send(r);
  };
  auto get = [&](const std::string& path) {
    base::HttpRequest r;
    r.url = path;
    return send(r);
  };
  auto logged = post_form("/api/v2/auth/login",
                          adapter::FormEncode({{"username", (*daemon)->username()}, {"password", (*daemon)->password()}}));
  if (!logged.ok() || logged->status != 200) {
    std::fprintf(stderr, "login failed\n");
    return 1;
  }

  std::string urls, first_hash;
  for (int i = 0; i < kTorrents; ++i) {
    std::string hash;
    urls += vc::testing::FakeMagnet("bench-" + std::to_string(i), &hash) + "\n";
    if (i == 0) first_hash = hash;
  }
  base::HttpRequest add;
  add.method = "POST";
  add.url = "/api/v2/torrents/add";
  add.multipart = {{"urls", "", "", urls}, {"paused", "", "", "true"}};
  auto added = send(add);
  if (!added.ok() || added->status != 200) {
    std::fprintf(stderr, "add failed\n");
    return 1;
  }
  size_t listed = 0;
  for (int i = 0; i < 300 && listed < kTorrents; ++i) {
    auto r = get("/api/v2/torrents/info");
    if (r.ok()) listed = static_cast<size_t>(std::count(r->body.begin(), r->body.end(), '{'));
    if (listed < kTorrents) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  config::ClientConfig rec = runtime::testing::QbtClient("q", "qBittorrent", (*daemon)->port());
  rec.username = (*daemon)->username();
  rec.password = (*daemon)->password();
  runtime::testing::TempDir kept_dir, fresh_dir;
  auto kept = NewApp(kept_dir, std::chrono::milliseconds(60'000), rec);
  auto fresh = NewApp(fresh_dir, std::chrono::milliseconds(0), rec);
  if (!kept || !fresh) return 1;

  // Which pause request this qBittorrent knows (5.x: stop, 4.x: pause).
  const bool newer = post_form("/api/v2/torrents/stop", "hashes=" + first_hash)->status == 200;
  const std::string stop_path = newer ? "/api/v2/torrents/stop" : "/api/v2/torrents/pause";
  const std::string start_path = newer ? "/api/v2/torrents/start" : "/api/v2/torrents/resume";
  const std::string ref = R"({"torrents":[{"client_id":"q","hash":")" + first_hash + R"("}]})";

  struct Case {
    std::string name;
    std::function<bool()> direct;  // the daemon's own reply, logged in
    std::string kind, body, result;
    std::vector<double> d, k, f;
  };
  std::vector<Case> cases = {
      {"torrent.list", [&] { return get("/api/v2/torrents/info").ok(); }, "torrent.list", R"({"client_id":"q"})",
       "torrent.list_result"},
      {"torrent.pause", [&] { return post_form(stop_path, "hashes=" + first_hash).ok(); }, "torrent.pause", ref,
       "torrent.pause_result"},
      {"torrent.resume", [&] { return post_form(start_path, "hashes=" + first_hash).ok(); }, "torrent.resume", ref,
       "torrent.resume_result"},
      {"torrent.get_prefs",
       [&] { return get("/api/v2/app/preferences").ok() && get("/api/v2/app/defaultSavePath").ok(); },
       "torrent.get_prefs", R"({"client_id":"q"})", "torrent.prefs_result"},
      {"torrent.set_prefs", [&] { return post_form("/api/v2/app/setPreferences", "json=%7B%22dl_limit%22%3A0%7D").ok(); },
       "torrent.set_prefs", R"({"client_id":"q","prefs":{"dl_limit_bps":0}})", "torrent.prefs_result"},
  };
  // One warm-up of each, then the rounds, each case's three runs side by side.
  for (auto& c : cases)
    if (!c.direct() || !Command(*kept, c.kind, c.body, c.result) || !Command(*fresh, c.kind, c.body, c.result))
      return 1;
  for (int round = 0; round < rounds; ++round) {
    for (auto& c : cases) {
      auto t0 = Clock::now();
      if (!c.direct()) return 1;
      auto t1 = Clock::now();
      if (!Command(*kept, c.kind, c.body, c.result)) return 1;
      auto t2 = Clock::now();
      if (!Command(*fresh, c.kind, c.body, c.result)) return 1;
      auto t3 = Clock::now();
      c.d.push_back(Ms(t1 - t0));
      c.k.push_back(Ms(t2 - t1));
      c.f.push_back(Ms(t3 - t2));
    }
  }

  std::printf("qBittorrent %s, %zu torrents, %d rounds, medians in ms\n", newer ? "5.x" : "4.x", listed, rounds);
  std::printf("%-18s %10s %12s %7s %14s %7s %6s\n", "command", "daemon", "kept login", "ratio", "login per cmd",
              "ratio", "goal");
  for (const auto& c : cases) {
    double d = Median(c.d), k = Median(c.k), f = Median(c.f);
    std::printf("%-18s %10.2f %12.2f %6.2fx %14.2f %6.2fx %6s\n", c.name.c_str(), d, k, k / d, f, f / d,
                k <= 1.1 * d + 10 ? "met" : "MISSED");
  }
  std::printf("goal: kept login at most 1.1 x daemon + 10 ms\n");
  return 0;
}
