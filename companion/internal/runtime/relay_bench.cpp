// What the relay adds to one exchange: the same request to a real
// qBittorrent daemon on loopback, sent directly and relayed as an
// "http.request" frame (frame decoding, client lookup in the state database,
// the exchange, the health save, Base64 and the reply frame). The reply is
// the torrent list, grown past 64 KiB with magnet links of made-up hashes.
//
//   relay_bench [iterations]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "companion/internal/base/base64.h"
#include "companion/internal/base/http/http_client.h"
#include "companion/internal/base/url.h"
#include "companion/internal/protocol/kinds.h"
#include "companion/internal/runtime/relay.h"
#include "companion/testing/daemons/daemon.h"

using namespace vc;
using Clock = std::chrono::steady_clock;

namespace {

// Keeps just the newest frame, because each write replaces the one before. That is enough for
// relayed_once to look at the kind of the reply, and for a failed warm-up to quote the start of
// its body.
class DiscardWriter : public runtime::SessionWriter {
 public:
  base::Error WriteFrame(const base::Context&, const protocol::Frame& frame) override {
    last = frame;
    return {};
  }
  protocol::Frame last;
};

// Nearest-rank percentile without interpolation; it needs at least one sample. The vector is taken
// by value, so sorting leaves the caller's samples in the order they were measured.
double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  // Adding 0.5 before the cut to an integer rounds to the nearest index. With 500 samples, p =
  // 0.50 gives 249.5 + 0.5 = 250, and p = 0.99 gives 494.01 + 0.5, cut to 494.
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// Returns the exit status, so that main can report and leave in one statement.
int Fail(const std::string& what) {
  std::fprintf(stderr, "relay_bench: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::atoi(argv[1]) : 500;
  base::HttpGlobalInit();
  auto daemon = testing::Daemon::Start(testing::DaemonKind::kQBittorrent);
  if (!daemon.ok()) return Fail(daemon.error().Text());
  const std::string path = "/api/v2/torrents/info";

  std::string tmpl = (std::filesystem::temp_directory_path() / "vc-relay-bench-XXXXXX").string();
  // mkdtemp writes the final name over the XXXXXX in place, which is why tmpl is a mutable string.
  const std::string dir = mkdtemp(tmpl.data());
  runtime::Options options;
  options.db_path = dir + "/state.db";
  options.platform = "linux_headless";
  options.host_name = "bench";
  options.agent_version = "0.0.0";
  options.logger = std::make_shared<runtime::DiscardLogger>();
  // Port 0 lets the system pick a free port, so the bench does not depend on a fixed one.
  options.local_probe_listen_address = "127.0.0.1:0";
  auto relay = std::make_shared<runtime::relay::Relay>();
  // Has to come before App::New, which takes the options by move.
  runtime::relay::Relay::Install(options.extensions, relay);
  auto app = runtime::App::New(std::move(options));
  if (!app.ok()) return Fail(app.error().Text());
  auto loaded = (*app)->EnsureConfig(base::Context::Background());
  if (!loaded.ok()) return Fail(loaded.error().Text());
  config::Config cfg = loaded->config;
  cfg.admin.enabled = false;
  config::ClientConfig rec;
  rec.id = "bench";
  rec.label = "bench";
  rec.type = "qbittorrent";
  rec.host_kind = "local";
  rec.host = (*daemon)->host();
  rec.port = (*daemon)->port();
  rec.username = (*daemon)->username();
  rec.password = (*daemon)->password();
  rec.auth_state = "unknown";
  // Replaces the whole client list. The id "bench" must match the client_id in the relayed body
  // below, as the frame names its client by that id alone.
  cfg.clients = {rec};
  if (base::Error err = (*app)->StoreConfig(base::Context::Background(), cfg)) return Fail(err.Text());

  // Direct: one HTTP client with its own login cookie.
  base::HttpClient direct(base::HttpClientOptions{.cookies = true});
  // Built by the same function the relay's exchange uses, so both paths address the same daemon
  // URL.
  const std::string base_url = runtime::relay::ProxyBaseURL(rec);
  base::HttpRequest login;
  login.method = "POST";
  login.url = base_url + "/api/v2/auth/login";
  login.body = base::EncodeQuery({{"password", {rec.password}}, {"username", {rec.username}}});
  login.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Referer", base_url}};
  auto logged = direct.Do(base::Context::Background(), login);
  // qBittorrent can refuse a login with status 200 and another body, so the text is compared and
  // not only the status.
  if (!logged.ok() || logged->body != "Ok.") return Fail("direct login failed");
  base::HttpRequest req;
  req.url = base_url + path;
  req.headers = {{"Referer", base_url}};
  // Grow the list past 64 KiB.
  for (int batch = 0; batch < 20; ++batch) {
    // The size is measured before each batch, so nothing more is added once the list is long
    // enough. After 20 batches, 200 magnets, the loop ends whatever the size is.
    auto list = direct.Do(base::Context::Background(), req);
    if (!list.ok()) return Fail(list.error().Text());
    if (list->body.size() >= 65536) break;
    std::string urls;
    // The number runs on across batches (batch 3, i 4 gives "bench-34"), so no name repeats and
    // every magnet makes the list longer.
    for (int i = 0; i < 10; ++i) urls += testing::FakeMagnet("bench-" + std::to_string(batch * 10 + i)) + "\n";
    base::HttpRequest add;
    add.method = "POST";
    add.url = base_url + "/api/v2/torrents/add";
    add.headers = {{"Referer", base_url}};
    add.multipart = {{"urls", "", "", urls}, {"paused", "", "", "true"}};
    auto added = direct.Do(base::Context::Background(), add);
    if (!added.ok() || added->status != 200) return Fail("adding magnets failed");
  }

  // Built once and reused for every relayed request, which keeps the cost of writing this JSON out
  // of the timings.
  const std::string body = base::WriteJson(base::Json{{"client_id", "bench"},
                                                      {"request_id", "r"},
                                                      {"method", "GET"},
                                                      {"path_with_query", path},
                                                      {"headers", base::Json::object()}});
  DiscardWriter writer;
  // A command that fails can still return no error here, because its "error" frame was written
  // successfully. The kind of the last frame is therefore checked as well. The HTTP status inside
  // the reply is not looked at.
  auto relayed_once = [&]() -> bool {
    protocol::Frame f = protocol::MakeFrameWithBody(protocol::kHTTPRequest, body, {}, "sess", {}, 0);
    if (base::Error err = (*app)->HandleSessionFrame(base::Context::Background(), writer, f)) return false;
    return writer.last.t == protocol::kHTTPResponse;
  };

  // Warm both paths (connections, the relay state, the session id).
  size_t reply_size = 0;
  // One-time costs, such as a first 403 followed by a login and a resend, fall into these 20
  // unmeasured rounds. The size printed later is that of the last direct reply here.
  for (int i = 0; i < 20; ++i) {
    auto r = direct.Do(base::Context::Background(), req);
    if (!r.ok()) return Fail("direct request failed: " + r.error().Text());
    if (r->status != 200) return Fail("direct request answered " + std::to_string(r->status) + ": " + r->body.substr(0, 200));
    reply_size = r->body.size();
    if (!relayed_once()) return Fail("relayed request failed: " + writer.last.body.substr(0, 300));
  }

  std::vector<double> direct_ms, relayed_ms;
  // Direct and relayed requests alternate, so a slow phase of the daemon or the machine weighs on
  // both series. t1 ends the direct span and starts the relayed one, which therefore also includes
  // the short status check in between.
  for (int i = 0; i < iterations; ++i) {
    auto t0 = Clock::now();
    auto r = direct.Do(base::Context::Background(), req);
    auto t1 = Clock::now();
    if (!r.ok() || r->status != 200) return Fail("direct request failed");
    if (!relayed_once()) return Fail("relayed request failed");
    auto t2 = Clock::now();
    direct_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    relayed_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }

  const double d50 = Percentile(direct_ms, 0.50), d99 = Percentile(direct_ms, 0.99);
  const double r50 = Percentile(relayed_ms, 0.50), r99 = Percentile(relayed_ms, 0.99);
  std::printf("reply %zu bytes, %d iterations\n", reply_size, iterations);
  std::printf("direct   p50 %.3f ms  p99 %.3f ms\n", d50, d99);
  std::printf("relayed  p50 %.3f ms  p99 %.3f ms\n", r50, r99);
  // Compares the percentiles of two separately sorted series, not pairs of requests. A direct p50
  // of 2 ms and a relayed p50 of 3 ms print as 1.50x here and as 1.000 ms added below.
  std::printf("ratio    p50 %.2fx    p99 %.2fx\n", r50 / d50, r99 / d99);
  std::printf("added    p50 %.3f ms  p99 %.3f ms   (goal <= 3 ms p50, <= 10 ms p99)\n", r50 - d50, r99 - d99);

  (*app)->Close();
  // Comes after Close, since the state database lies in this directory.
  std::filesystem::remove_all(dir);
  return 0;
}
