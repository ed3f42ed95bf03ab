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
#include "companion/internal/runtime/relay/relay.h"
#include "companion/testing/daemons/daemon.h"
#include "companion/testing/daemons/stub_http_server.h"
#include "companion/testing/runtime/app_test_access.h"

using namespace vc;
using Clock = std::chrono::steady_clock;

namespace {

// Encodes each frame as the session writers do before sending, and keeps it.
class DiscardWriter : public runtime::SessionWriter {
 public:
  // An encoding failure leaves last as it was, so last describes this call only when no error came
  // back.
  base::Error WriteFrame(const base::Context&, const protocol::Frame& frame) override {
    auto text = protocol::EncodeFrame(frame);
    if (!text.ok()) return text.error();
    last = frame;
    return {};
  }
  // The relayed calls read its type to recognise a reply, and the failure messages print the start
  // of its body.
  protocol::Frame last;
};

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// Samples in milliseconds. Both vectors grow together, so equal indexes belong to the same round.
struct Figures {
  std::vector<double> direct_ms, relayed_ms;
};

// Alternating which goes first keeps the server's own rhythm out of the difference.
template <class Direct, class Relayed>
bool Measure(int iterations, Direct&& direct_once, Relayed&& relayed_once, Figures& out) {
  // Failure is reported as -1, a value no steady clock difference can take, so one double carries
  // both the outcome and the time.
  auto timed = [](auto&& fn) {
    auto t0 = Clock::now();
    bool ok = fn();
    return ok ? std::chrono::duration<double, std::milli>(Clock::now() - t0).count() : -1.0;
  };
  for (int i = 0; i < iterations; ++i) {
    double d, r;
    if (i % 2 == 0) {
      d = timed(direct_once);
      r = timed(relayed_once);
    } else {
      r = timed(relayed_once);
      d = timed(direct_once);
    }
    // Checked before either push, so a half-failed round never leaves the vectors at different
    // lengths.
    if (d < 0 || r < 0) return false;
    out.direct_ms.push_back(d);
    out.relayed_ms.push_back(r);
  }
  return true;
}

// The added time is the difference between two percentiles, not a percentile of the per-round
// differences. A direct p50 of 0.4 ms and a relayed p50 of 1.0 ms print as 2.50x and 0.600 ms
// added.
void Report(const char* title, std::size_t reply_size, const Figures& f) {
  const double d50 = Percentile(f.direct_ms, 0.50), d99 = Percentile(f.direct_ms, 0.99);
  const double r50 = Percentile(f.relayed_ms, 0.50), r99 = Percentile(f.relayed_ms, 0.99);
  std::printf("%s: reply %zu bytes, %zu iterations\n", title, reply_size, f.direct_ms.size());
  std::printf("  direct   p50 %.3f ms  p99 %.3f ms\n", d50, d99);
  std::printf("  relayed  p50 %.3f ms  p99 %.3f ms\n", r50, r99);
  std::printf("  ratio    p50 %.2fx    p99 %.2fx\n", r50 / d50, r99 / d99);
  std::printf("  added    p50 %.3f ms  p99 %.3f ms   (goal <= 1 ms p50, <= 3 ms p99)\n", r50 - d50, r99 - d99);
}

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

  // mkdtemp overwrites the six X characters in place, so the template has to be a writable string.
  std::string tmpl = (std::filesystem::temp_directory_path() / "vc-relay-bench-XXXXXX").string();
  const std::string dir = mkdtemp(tmpl.data());
  runtime::Options options;
  options.db_path = dir + "/state.db";
  options.platform = "linux_headless";
  options.host_name = "bench";
  options.agent_version = "0.0.0";
  options.logger = std::make_shared<runtime::DiscardLogger>();
  // Port 0 lets the system pick a free port, so the run does not collide with a listener already
  // there.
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
  // This record serves twice: for the daemon here, and later for the stub with only its id and
  // port changed.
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
  // Replaces the whole client list, which puts this record at index 0, where the health save near
  // the end expects it.
  cfg.clients = {rec};
  if (base::Error err = runtime::testing::AppTestAccess::StoreConfig(**app, cfg)) return Fail(err.Text());

  // Direct: one HTTP client with its own login cookie.
  base::HttpClient direct(base::HttpClientOptions{.cookies = true});
  const std::string base_url = runtime::relay::ProxyBaseURL(rec);
  base::HttpRequest login;
  login.method = "POST";
  login.url = base_url + "/api/v2/auth/login";
  login.body = base::EncodeQuery({{"password", {rec.password}}, {"username", {rec.username}}});
  login.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Referer", base_url}};
  auto logged = direct.Do(base::Context::Background(), login);
  // qBittorrent can refuse a login with status 200 and a different body, so the body text decides.
  if (!logged.ok() || logged->body != "Ok.") return Fail("direct login failed");
  base::HttpRequest req;
  req.url = base_url + path;
  req.headers = {{"Referer", base_url}};
  // Grow the list past 64 KiB.
  for (int batch = 0; batch < 20; ++batch) {
    // The size is tested before each batch, so a list that is already long enough gets no
    // additions. At most 20 batches of 10 magnets are added, and the report prints the size
    // actually reached.
    auto list = direct.Do(base::Context::Background(), req);
    if (!list.ok()) return Fail(list.error().Text());
    if (list->body.size() >= 65536) break;
    std::string urls;
    // batch * 10 + i gives every magnet its own name: batch 3 makes bench-30 to bench-39.
    for (int i = 0; i < 10; ++i) urls += testing::FakeMagnet("bench-" + std::to_string(batch * 10 + i)) + "\n";
    base::HttpRequest add;
    add.method = "POST";
    add.url = base_url + "/api/v2/torrents/add";
    add.headers = {{"Referer", base_url}};
    add.multipart = {{"urls", "", "", urls}, {"paused", "", "", "true"}};
    auto added = direct.Do(base::Context::Background(), add);
    if (!added.ok() || added->status != 200) return Fail("adding magnets failed");
  }

  // Uses the same path as the direct request, so both sides fetch the same resource.
  auto request_body = [&](const std::string& client_id) {
    return base::WriteJson(base::Json{{"client_id", client_id},
                                      {"request_id", "r"},
                                      {"method", "GET"},
                                      {"path_with_query", path},
                                      {"headers", base::Json::object()}});
  };
  DiscardWriter writer;
  // The body is built once and copied into the returned lambda, which keeps JSON writing out of
  // the timed part; making the frame stays inside it. app and writer are held by reference and
  // must outlive the lambda.
  auto relayed_to = [&](const std::string& client_id) {
    std::string body = request_body(client_id);
    return [&app, &writer, body] {
      protocol::Frame f = protocol::MakeFrameWithBody(protocol::kHTTPRequest, body, {}, "sess", {}, 0);
      if (base::Error err = runtime::SessionCommands(**app).Handle(base::Context::Background(), writer, f)) return false;
      // Handling can succeed and still answer with another kind of frame, so the reply's type is
      // checked too. The HTTP status inside the reply is not examined here.
      return writer.last.t == protocol::kHTTPResponse;
    };
  };
  auto relayed_once = relayed_to("bench");
  auto direct_once = [&] {
    auto r = direct.Do(base::Context::Background(), req);
    return r.ok() && r->status == 200;
  };

  // Warm both paths (connections, the relay state, the login).
  size_t reply_size = 0;
  for (int i = 0; i < 20; ++i) {
    auto r = direct.Do(base::Context::Background(), req);
    if (!r.ok()) return Fail("direct request failed: " + r.error().Text());
    // The last warm-up reply sets the size shown in the report.
    reply_size = r->body.size();
    if (!relayed_once()) return Fail("relayed request failed: " + writer.last.body.substr(0, 300));
  }
  // Each server gets its own Figures, since Measure appends and would otherwise mix the two sets.
  Figures qbt;
  if (!Measure(iterations, direct_once, relayed_once, qbt)) return Fail("request failed");
  Report("qBittorrent torrent list", reply_size, qbt);

  // The same against a server that answers at once: the relay's own cost.
  auto stub = testing::StubHttpServer::Start(
      [](const testing::StubRequest&) { return testing::StubReply{200, {{"Content-Type", "application/json"}}, std::string(65536, 'j')}; });
  if (!stub.ok()) return Fail(stub.error().Text());
  rec.id = "stub";
  rec.port = (*stub)->port();
  // push_back copies rec, so the list now holds "bench" at 0 and "stub" at 1. It must be stored
  // before the first stub call, because the relay looks the client up in the state database.
  cfg.clients.push_back(rec);
  if (base::Error err = runtime::testing::AppTestAccess::StoreConfig(**app, cfg)) return Fail(err.Text());
  base::HttpRequest stub_req;
  // Built after the port change above, so it points at the stub. No login or Referer is needed, as
  // the stub gives the same answer to every request.
  stub_req.url = runtime::relay::ProxyBaseURL(rec) + path;
  auto stub_direct = [&] {
    auto r = direct.Do(base::Context::Background(), stub_req);
    return r.ok() && r->status == 200;
  };
  auto stub_relayed = relayed_to("stub");
  // The direct call runs first and short-circuits, so if it fails the printed body is still that
  // of an earlier relayed reply.
  for (int i = 0; i < 20; ++i)
    if (!stub_direct() || !stub_relayed()) return Fail("stub request failed: " + writer.last.body.substr(0, 300));
  Figures fast;
  if (!Measure(iterations, stub_direct, stub_relayed, fast)) return Fail("stub request failed");
  Report("constant loopback server", 65536, fast);

  // The part of the added time that is the state database: one fresh load
  // and one health save (a configuration save is made durable on disk).
  std::vector<double> store_ms;
  // Capped at 200 rounds however many iterations were asked for; a smaller request lowers it.
  for (int i = 0; i < std::min(iterations, 200); ++i) {
    auto t0 = Clock::now();
    auto l = (*app)->GetStore().Load(base::Context::Background());
    // Load and save share one sample, so subtracting the load-only figures printed below gives a
    // rough idea of the save's share.
    base::Error err = (*app)->UpdateConfig(base::Context::Background(), false, [](config::Config& c, bool&) {
      // Index 0 is the "bench" record. A new time on each round gives the save a changed value to
      // write.
      c.clients[0].last_ok_at = base::SystemNow();
      return base::Error();
    });
    if (!l.ok() || err) return Fail("store round failed");
    store_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::printf("state database load + health save: p50 %.3f ms  p99 %.3f ms\n", Percentile(store_ms, 0.50),
              Percentile(store_ms, 0.99));
  // A relayed request within a second of the client's last good answer
  // makes no health save: the load alone.
  std::vector<double> load_ms;
  // Same cap as the loop above, so both store figures rest on equally many samples.
  for (int i = 0; i < std::min(iterations, 200); ++i) {
    auto t0 = Clock::now();
    if (!(*app)->GetStore().Load(base::Context::Background()).ok()) return Fail("store load failed");
    load_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::printf("state database load alone:         p50 %.3f ms  p99 %.3f ms\n", Percentile(load_ms, 0.50),
              Percentile(load_ms, 0.99));

  (*app)->Close();
  // Comes after Close, so the directory is not removed while the app is still running on its
  // database.
  std::filesystem::remove_all(dir);
  return 0;
}
