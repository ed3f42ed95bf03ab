// Stopping the runtime while the torrent clients it is logged in to do not
// answer: ten real qBittorrent daemons each hold a login the runtime keeps,
// then all ten are frozen (SIGSTOP: connections are still accepted, nothing
// is answered) and the runtime is stopped, as SIGTERM does. Prints how long
// each stop took; the goal is under 2.5 s however many clients are silent.
//
//   runtime_stop_bench [rounds]
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "companion/internal/base/http/http_client.h"
#include "companion/internal/protocol/frame.h"
#include "companion/internal/runtime/app.h"
#include "companion/internal/runtime/session/session_commands.h"
#include "companion/testing/daemons/daemon.h"
#include "companion/testing/runtime/test_support.h"

using namespace vc;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kDaemons = 10;

void SignalAll(const std::vector<std::unique_ptr<vc::testing::Daemon>>& daemons, int sig) {
  for (const auto& d : daemons)
    for (int pid : d->pids()) kill(pid, sig);
}

// Starts a runtime on the daemons, logs in to every one through a session
// command, freezes them and stops the runtime. The stop's time in ms, or a
// negative value when a step failed.
double OneRound(const std::vector<std::unique_ptr<vc::testing::Daemon>>& daemons) {
  runtime::testing::TempDir dir;
  runtime::Options opts = runtime::testing::TestOptions(dir.path());
  opts.logger = std::make_shared<runtime::DiscardLogger>();
  opts.timing = runtime::Timing{};  // the shipped limits
  auto app = runtime::App::New(opts);
  if (!app.ok()) return -1;
  auto cfg = (*app)->EnsureConfig(base::Context::Background())->config;
  cfg.admin.enabled = false;
  for (int i = 0; i < kDaemons; ++i) {
    config::ClientConfig c = runtime::testing::QbtClient("q" + std::to_string(i), "Daemon", daemons[i]->port());
    c.username = daemons[i]->username();
    c.password = daemons[i]->password();
    cfg.clients.push_back(c);
  }
  if (runtime::testing::AppTestAccess::StoreConfig(**app, cfg)) return -1;
  if (base::Error err = (*app)->Start(base::Context::Background())) {
    std::fprintf(stderr, "start: %s\n", err.Text().c_str());
    return -1;
  }
  runtime::testing::RecordingWriter w;
  base::Error err = runtime::SessionCommands(**app).Handle(base::Context::Background(), w,
                                                         protocol::MakeFrameWithBody("torrent.list", "{}", {}, "bench"));
  if (err || w.Last().t != "torrent.list_result") {
    std::fprintf(stderr, "torrent.list failed: %s %s\n", err.Text().c_str(), w.Last().body.substr(0, 200).c_str());
    return -1;
  }

  SignalAll(daemons, SIGSTOP);
  auto [ctx, cancel] = base::Context::Background().WithTimeout(std::chrono::seconds(5));  // as the run road
  const auto t0 = Clock::now();
  base::Error stop_err = (*app)->Stop(ctx);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  SignalAll(daemons, SIGCONT);
  if (stop_err) std::fprintf(stderr, "stop: %s\n", stop_err.Text().c_str());
  (*app)->Close();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  base::HttpGlobalInit();
  std::vector<std::unique_ptr<vc::testing::Daemon>> daemons;
  for (int i = 0; i < kDaemons; ++i) {
    auto d = vc::testing::Daemon::Start(vc::testing::DaemonKind::kQBittorrent);
    if (!d.ok()) {
      std::fprintf(stderr, "start qBittorrent: %s\n", d.error().Text().c_str());
      return 1;
    }
    daemons.push_back(std::move(d).value());
  }
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    double ms = OneRound(daemons);
    if (ms < 0) return 1;
    times.push_back(ms);
    std::printf("round %d: stop with %d silent qBittorrent daemons took %.0f ms\n", r + 1, kDaemons, ms);
  }
  const double worst = *std::max_element(times.begin(), times.end());
  std::printf("stop, worst of %d rounds: %.0f ms (goal: under 2500 ms) %s\n", rounds, worst,
              worst < 2500 ? "met" : "MISSED");
  return 0;
}
