// "torrent.list" of one real qBittorrent holding 500 torrents, end to end
// through the session command layer (store load, adapter login, listing,
// mapping, health save, reply encoding), against the daemon's own reply time
// for the same listing on an already logged-in connection.
//
// Prints the medians, the time the companion adds and the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "companion/internal/base/http/http_client.h"
#include "companion/internal/protocol/frame.h"
#include "companion/internal/runtime/app.h"
#include "companion/internal/runtime/test_support.h"
#include "companion/testing/daemons/daemon.h"

using namespace vc;
using Clock = std::chrono::steady_clock;

namespace {

// Times five ways of getting at the same data and prints their medians: the daemon's plain
// listing, a fresh login plus listing, the adapter alone, one store load and save, and the full
// session command. Setup fills the daemon over plain HTTP, waits for the torrents to be listed,
// then stores one client record in an App that is never started, so no background service runs
// beside the measurements. The paths are timed one after another within each round, so a slow
// spell on the machine tends to touch all of them. A failed step ends the program with 1 before
// any median is printed.
constexpr int kTorrents = 500;
// An odd count gives the median a true middle: 25 / 2 is 12, the 13th of 25 sorted samples.
constexpr int kRounds = 25;

// Takes a copy, so sorting leaves the caller's samples in order. The vector must not be empty, and
// an even count yields the upper of the two middle values.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Keeps fractions: 1500 microseconds become 1.5.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main() {
  base::HttpGlobalInit();
  auto daemon = vc::testing::Daemon::Start(vc::testing::DaemonKind::kQBittorrent);
  if (!daemon.ok()) {
    std::fprintf(stderr, "start qBittorrent: %s\n", daemon.error().Text().c_str());
    return 1;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string((*daemon)->port());
  // The cookie jar carries the session from the login to the later requests.
  base::HttpClient http(base::HttpClientOptions{.cookies = true});
  // Takes the request by value, so `info` can keep its relative URL and be sent again without the
  // base being added twice. The Referer names the daemon's own origin, which suits qBittorrent's
  // cross-site request check.
  auto send = [&](base::HttpRequest req) {
    req.url = base + req.url;
    req.headers.push_back({"Referer", base});
    req.timeout = std::chrono::milliseconds(60'000);
    return http.Do(base::Context::Background(), req);
  };
  base::HttpRequest login;
  login.method = "POST";
  login.url = "/api/v2/auth/login";
  login.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
  // The body is form-encoded, so the password is written here in percent-encoded form, while the
  // client records below use the plain one.
  login.body = "username=" + (*daemon)->username() + "&password=test%20pw%201";
  auto logged = send(login);
  if (!logged.ok() || logged->status != 200) {
    std::fprintf(stderr, "login failed\n");
    return 1;
  }

  std::string urls;
  // One magnet per line, with the index in the seed to make the torrents distinct.
  for (int i = 0; i < kTorrents; ++i) urls += vc::testing::FakeMagnet("bench-" + std::to_string(i)) + "\n";
  base::HttpRequest add;
  add.method = "POST";
  add.url = "/api/v2/torrents/add";
  add.multipart = {{"urls", "", "", urls}, {"paused", "", "", "true"}};
  auto added = send(add);
  if (!added.ok() || added->status != 200) {
    std::fprintf(stderr, "add failed\n");
    return 1;
  }
  base::HttpRequest info;
  info.url = "/api/v2/torrents/info";
  size_t listed = 0;
  // The daemon adds in the background, so the listing is polled up to 300 times, 100 ms apart, or
  // about 30 seconds. If that runs out, the benchmark goes on and the count printed below shows
  // how many were there.
  for (int i = 0; i < 300 && listed < kTorrents; ++i) {
    auto r = send(info);
    // Counts opening braces instead of parsing the JSON, which works while each torrent is one
    // flat object and no text in it contains a brace.
    if (r.ok()) listed = static_cast<size_t>(std::count(r->body.begin(), r->body.end(), '{'));
    if (listed < kTorrents) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::printf("qBittorrent holds %zu torrents\n", listed);

  runtime::testing::TempDir dir;
  runtime::Options opts = runtime::testing::TestOptions(dir.path());
  // Keeps log output out of the timings.
  opts.logger = std::make_shared<runtime::DiscardLogger>();
  auto app = runtime::App::New(opts);
  if (!app.ok()) return 1;
  {
    auto cfg = (*app)->EnsureConfig(base::Context::Background())->config;
    cfg.admin.enabled = false;
    // The id "q" must match the client_id in the timed request.
    config::ClientConfig c = runtime::testing::QbtClient("q", "qBittorrent", (*daemon)->port());
    c.username = (*daemon)->username();
    c.password = (*daemon)->password();
    cfg.clients = {c};
    if ((*app)->StoreConfig(base::Context::Background(), cfg)) return 1;
  }

  std::vector<double> direct, through, adapter_only, fresh_login, store_cycle;
  // A second record for the adapter-only path, which opens its client from its own registry and
  // bypasses the App.
  config::ClientConfig rec = runtime::testing::QbtClient("q", "qBittorrent", (*daemon)->port());
  rec.username = (*daemon)->username();
  rec.password = (*daemon)->password();
  auto registry = adapter::NewRegistry();
  size_t reply_bytes = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto t0 = Clock::now();
    auto r = send(info);
    auto t1 = Clock::now();
    if (!r.ok() || r->status != 200) return 1;
    direct.push_back(Ms(t1 - t0));

    runtime::testing::RecordingWriter w;
    // Built before the clock starts, so making the request is not counted.
    auto req = protocol::MakeFrameWithBody("torrent.list", R"({"client_id":"q"})", {}, "bench");
    auto t2 = Clock::now();
    base::Error err = (*app)->HandleSessionFrame(base::Context::Background(), w, req);
    auto t3 = Clock::now();
    // A failed command can come back as an error frame with no returned Error, so the reply kind
    // is checked too.
    if (err || w.Last().t != "torrent.list_result") {
      std::fprintf(stderr, "command failed: %s %s\n", err.Text().c_str(), w.Last().body.substr(0, 200).c_str());
      return 1;
    }
    // Encoded again after the clock has stopped, only to learn the size.
    reply_bytes = protocol::EncodeFrame(w.Last())->size();
    through.push_back(Ms(t3 - t2));

    {
      // Saves back exactly what was loaded, to show how much of the command's time the store may
      // account for.
      auto t = Clock::now();
      auto loaded = (*app)->GetStore().Load(base::Context::Background());
      if (!loaded.ok() || (*app)->StoreConfig(base::Context::Background(), *loaded)) return 1;
      store_cycle.push_back(Ms(Clock::now() - t));
    }
    // The daemon's own time for a fresh login and the listing.
    {
      // A new client has no cookie and no open connection, so both the login and the connection
      // setup are measured. The URLs are completed by hand because `send` is tied to the logged-in
      // client.
      base::HttpClient fresh(base::HttpClientOptions{.cookies = true});
      auto t = Clock::now();
      base::HttpRequest l = login;
      l.url = base + l.url;
      l.headers.push_back({"Referer", base});
      base::HttpRequest i = info;
      i.url = base + i.url;
      i.headers.push_back({"Referer", base});
      if (!fresh.Do(base::Context::Background(), l).ok() || !fresh.Do(base::Context::Background(), i).ok()) return 1;
      fresh_login.push_back(Ms(Clock::now() - t));
    }

    // The adapter alone: open, log in, list, log out.
    auto t4 = Clock::now();
    // Opening and closing the client both fall inside the timed span, in every round.
    auto client = registry->Open(rec);
    std::vector<adapter::TorrentSummary> torrents;
    if (!client.ok() || (*client)->ListTorrents(base::Context::Background(), &torrents)) return 1;
    (*client)->Close();
    adapter_only.push_back(Ms(Clock::now() - t4));
  }
  double d = Median(direct), c = Median(through);
  std::printf("torrents: %d, reply frame: %zu bytes, rounds: %d\n", kTorrents, reply_bytes, kRounds);
  std::printf("daemon's own reply (median):        %8.2f ms\n", d);
  std::printf("daemon: fresh login + listing:      %8.2f ms\n", Median(fresh_login));
  std::printf("the adapter alone (median):         %8.2f ms\n", Median(adapter_only));
  std::printf("one store load and save (median):   %8.2f ms\n", Median(store_cycle));
  std::printf("through the command layer (median): %8.2f ms\n", c);
  // With d = 20 ms and c = 23 ms this prints 3.00 ms added and a ratio of 1.15, within both goals.
  // The goals are only printed; missing them does not change the exit code.
  std::printf("added: %.2f ms, ratio: %.2f (goal: at most 1.20 and 10 ms added)\n", c - d, c / d);
  // The adapter figure includes its own opening and closing, so a ratio below 1 means the full
  // command took less time than that.
  std::printf("added by the runtime over the adapter: %.2f ms, ratio %.2f\n", c - Median(adapter_only),
              c / Median(adapter_only));
  return 0;
}
