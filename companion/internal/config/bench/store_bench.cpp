// Times a whole-configuration save with 10 clients, and one diagnostic
// event append followed by a trim to 500 events, on a real database file.
// Usage: config_store_bench [folder] [rounds]  (folder defaults to /var/tmp)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "companion/internal/config/store.h"

namespace {

using Clock = std::chrono::steady_clock;

// Takes the samples by value because sorting reorders them. The min keeps a rank of 1.0 inside the
// list; with 300 samples the median is index 150 and p99 is index 297.
void Report(const char* name, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<size_t>(q * us.size()))]; };
  std::printf("%-34s n=%zu  median=%8.1f us  p99=%8.1f us  max=%8.1f us\n", name, us.size(), at(0.5), at(0.99),
              us.back());
}

}  // namespace

int main(int argc, char** argv) {
  std::string base = argc > 1 ? argv[1] : "/var/tmp";
  int rounds = argc > 2 ? std::atoi(argv[2]) : 300;
  // The process id gives runs at the same time their own database, and lets the final remove_all
  // delete just this run's folder.
  std::string dir = base + "/vc-store-bench-" + std::to_string(::getpid());
  auto factory = [] { return vc::config::Default("linux_headless", "bench", "1.2.25"); };
  auto opened = vc::config::Store::Open(dir + "/state.db", factory);
  if (!opened.ok()) {
    std::fprintf(stderr, "open: %s\n", opened.error().Text().c_str());
    return 1;
  }
  // A reference, so the store stays owned by opened, which has to outlive every use below.
  auto& store = *opened;
  auto ctx = vc::base::Context::Background();
  auto cfg = store->LoadOrInit(ctx);
  if (!cfg.ok()) {
    std::fprintf(stderr, "init: %s\n", cfg.error().Text().c_str());
    return 1;
  }
  vc::config::Config c = cfg->config;
  for (int i = 0; i < 10; ++i) {
    vc::config::ClientConfig cl;
    cl.id = "client" + std::to_string(i);
    cl.label = "Client " + std::to_string(i);
    // Cycles through the three client types: 0, 3, 6 and 9 are qbittorrent, 1, 4 and 7
    // transmission, the rest deluge.
    cl.type = i % 3 == 0 ? "qbittorrent" : i % 3 == 1 ? "transmission" : "deluge";
    cl.host_kind = "lan";
    cl.host = "192.168.1." + std::to_string(10 + i);
    cl.port = 8080 + i;
    cl.username = "admin";
    cl.password = "secret";
    cl.capabilities = vc::base::Json{{"version", "4.6.0"}, {"api", "2.9.3"}, {"add_magnet", true}};
    c.clients.push_back(cl);
  }

  std::vector<double> save_us;
  for (int i = 0; i < rounds; ++i) {
    // Each round changes the name, so no save repeats the content of the one before.
    c.identity.display_name = "bench " + std::to_string(i);
    auto t0 = Clock::now();
    // The clock is read right around the save; building the name and handling errors stay outside
    // the measured time.
    vc::base::Error err = store->Save(ctx, c);
    auto t1 = Clock::now();
    if (err) {
      std::fprintf(stderr, "save: %s\n", err.Text().c_str());
      return 1;
    }
    save_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }

  // Fill to the trim point first so every measured trim deletes one row.
  for (int i = 0; i < 500; ++i) (void)store->AppendDiagEvent(ctx, "info", "bench.fill", "fill");
  std::vector<double> event_us;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Clock::now();
    // Append and trim are timed as one pair, including the building of the JSON details. The trim
    // is skipped after a failed append, so err keeps the first failure.
    vc::base::Error err = store->AppendDiagEvent(ctx, "info", "bench.event", "an event",
                                                 vc::base::Json{{"round", i}, {"client_id", "client1"}});
    if (!err) err = store->TrimDiagEvents(ctx, 500);
    auto t1 = Clock::now();
    if (err) {
      std::fprintf(stderr, "event: %s\n", err.Text().c_str());
      return 1;
    }
    event_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::printf("state store on %s (journal WAL; saves synchronous FULL, events NORMAL)\n", base.c_str());
  Report("save config, 10 clients", save_us);
  Report("append event + trim to 500", event_us);
  // The goals are printed for comparison and not enforced: a slow run still exits with 0.
  std::printf("goals: save p99 <= 5000 us, event p99 <= 2000 us\n");
  (void)store->Close();
  // Comes after Close, so the folder is not removed under a store still in use.
  std::filesystem::remove_all(dir);
  return 0;
}
