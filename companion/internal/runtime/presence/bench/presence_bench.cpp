// Round trips of "diag.ping" / "diag.pong" through a running App against the
// hosted-service double on loopback, over the presence link and over one LAN
// session, and the memory each idle LAN session costs.
//
//   runtime_presence_bench [lan_pings] [presence_pings]
//
// Presence: the double sends each ping (one control call per ping) and
// records the pong; the ping carries its send time in microseconds, which
// the pong echoes, so latency = the double's receipt time - send time.
// LAN: the benchmark is the phone; one ping at a time (latency), then a
// window of pings in flight (throughput).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "companion/testing/runtime/presence_test_support.h"
#include "companion/testing/runtime/test_support.h"

using namespace vc;
using namespace vc::runtime;
using namespace vc::runtime::presence_testing;
using Clock = std::chrono::steady_clock;

namespace {

// Wall time rather than the steady clock, because the presence latency compares this value with a
// time stamp taken by the double, and a steady clock has no common epoch to compare by.
int64_t WallMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Works on its own copy, so the caller's samples keep their order. The index is rounded down: for
// 2000 samples and p = 0.99 it is 0.99 * 1999 = 1979.01, hence element 1979. No samples gives 0.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * (v.size() - 1));
  return v[i];
}

// Reads the resident size from the proc file system; stol skips the blanks after the label and
// stops before the unit. The result is 0 where the file or the entry is absent.
long RssKiB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// Latencies arrive in microseconds and are printed in milliseconds. The rate is n over the elapsed
// time of the whole run, so with several pings in flight it is not the inverse of the latency.
void Report(const char* what, size_t n, double seconds, const std::vector<double>& lat_us) {
  std::printf("%-34s n=%-6zu %9.0f frames/s   p50 %7.3f ms   p99 %7.3f ms   max %7.3f ms\n", what, n,
              n / seconds, Percentile(lat_us, 0.50) / 1000, Percentile(lat_us, 0.99) / 1000,
              lat_us.empty() ? 0 : *std::max_element(lat_us.begin(), lat_us.end()) / 1000);
}

// The LAN runs pass the ping's index here, not a time; the pipelined reader uses the echoed value
// to find when that ping was sent.
protocol::Frame Ping(int64_t at) {
  return protocol::MakeFrameWithBody("diag.ping", "{\"at\":" + std::to_string(at) + "}", {}, "lan-1");
}

void LanSequential(int64_t port, const std::string& nonce, const std::string& token, int n) {
  LanPhone phone(port);
  auto ok = phone.Probe("lan-1", nonce, token);
  if (!ok.ok() || ok->t != "signal.probe_ok") {
    std::printf("LAN probe refused\n");
    return;
  }
  std::vector<double> lat;
  lat.reserve(n);
  auto start = Clock::now();
  for (int i = 0; i < n; ++i) {
    auto t0 = Clock::now();
    // An Error tests true when it holds one. A failed send ends the run early, and the report then
    // covers the pings already answered.
    if (phone.Send(Ping(i))) break;
    auto pong = phone.Next();
    if (!pong.ok() || pong->t != "diag.pong") {
      std::printf("LAN: unexpected reply\n");
      return;
    }
    lat.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  Report("LAN, one ping at a time", lat.size(), std::chrono::duration<double>(Clock::now() - start).count(), lat);
}

void LanPipelined(int64_t port, const std::string& nonce, const std::string& token, int n, int window) {
  LanPhone phone(port);
  auto ok = phone.Probe("lan-1", nonce, token);
  if (!ok.ok()) return;
  // Sized up front and indexed by ping number, so the vector doesn't reallocate while the reader
  // looks up start times.
  std::vector<Clock::time_point> sent(n);
  std::vector<double> lat;
  lat.reserve(n);
  std::atomic<int> received{0};
  std::mutex m;
  std::condition_variable cv;
  auto start = Clock::now();
  // Reading on a second thread lets the sender keep the window filled instead of waiting for the
  // pong to each ping.
  std::thread reader([&] {
    for (int i = 0; i < n; ++i) {
      auto pong = phone.Next();
      if (!pong.ok()) break;
      int idx = static_cast<int>(BodyJson(*pong)["at"].get<int64_t>());
      {
        // The lock covers the start times as well as the results: the sender writes sent[i] under
        // it before sending, so the entry is there when the pong arrives.
        std::lock_guard lk(m);
        lat.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent[idx]).count());
        received = i + 1;
      }
      cv.notify_all();
    }
  });
  for (int i = 0; i < n; ++i) {
    {
      std::unique_lock lk(m);
      // With a window of 32 and nothing received, pings 0 to 31 pass; ping 32 waits because 32 - 0
      // is not below 32, and goes out after the first pong.
      cv.wait(lk, [&] { return i - received.load() < window; });
      sent[i] = Clock::now();
    }
    if (phone.Send(Ping(i))) break;
  }
  // The samples belong to the reader until it has finished, so the join has to come before the
  // report.
  reader.join();
  char what[64];
  std::snprintf(what, sizeof what, "LAN, %d pings in flight", window);
  Report(what, lat.size(), std::chrono::duration<double>(Clock::now() - start).count(), lat);
}

void PresencePings(HostedDouble& dbl, int n) {
  // Taken before the first ping, so that pongs recorded earlier by the double are left out of the
  // results.
  const int64_t since = LastSeq(dbl);
  auto start = Clock::now();
  for (int i = 0; i < n; ++i)
    SendFromService(dbl, {{"t", "diag.ping"}, {"sid", "phone-1"}, {"body", {{"at", WallMicros()}}}});
  auto pongs = PresenceFrames(dbl, "diag.pong", since, n, 30000);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> lat;
  for (auto& p : pongs) {
    // The double stamps in seconds and the ping carries microseconds. A ping sent at 1000000 and
    // stamped 1.0025 on receipt gives 1002500 - 1000000 = 2500 microseconds.
    double received_us = p["ts"].get<double>() * 1e6;
    lat.push_back(received_us - static_cast<double>(p["frame"]["body"]["at"].get<int64_t>()));
  }
  Report("presence, via the double's control", lat.size(), seconds, lat);
}

void IdleLanMemory(int64_t port, const std::string& nonce, const std::string& token, int n) {
  // Holding the phones here keeps their sessions open until the second memory reading has been
  // taken.
  std::vector<std::unique_ptr<LanPhone>> phones;
  // Warm up one session so that one-time allocations are not counted.
  {
    LanPhone warm(port);
    warm.Probe("warm", nonce, token);
  }
  // Lets the warm-up session wind down before the baseline is read; the pause after the loop
  // likewise lets the new sessions settle.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  long before = RssKiB();
  for (int i = 0; i < n; ++i) {
    auto phone = std::make_unique<LanPhone>(port);
    auto ok = phone->Probe("idle-" + std::to_string(i), nonce, token);
    if (!ok.ok() || ok->t != "signal.probe_ok") {
      std::printf("idle session %d refused\n", i);
      break;
    }
    phones.push_back(std::move(phone));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  long after = RssKiB();
  std::printf("idle LAN sessions: %zu open, process RSS +%ld KiB, %.1f KiB per session (both ends in one process)\n",
              phones.size(), after - before, phones.empty() ? 0.0 : double(after - before) / phones.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int lan_n = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int presence_n = argc > 2 ? std::atoi(argv[2]) : 2000;
  base::HttpGlobalInit();
  auto started = HostedDouble::Start();
  if (!started.ok()) {
    std::fprintf(stderr, "hosted double: %s\n", started.error().Text().c_str());
    return 1;
  }
  auto dbl = std::move(started).value();
  vc::runtime::testing::TempDir dir;
  Options o;
  o.db_path = dir.path() + "/state.db";
  o.platform = "linux_headless";
  o.host_name = "bench";
  o.agent_version = "1.0.0";
  o.logger = std::make_shared<MemoryLogger>();
  // Port 0 leaves the choice of a free port to the system, which is why the real port is read from
  // the snapshot after the start.
  o.local_probe_listen_address = "127.0.0.1:0";
  // Both extensions must be in the options before these are moved into App::New.
  InstallPresence(o.extensions);
  InstallLanSessions(o.extensions);
  auto made = App::New(std::move(o));
  if (!made.ok()) return 1;
  auto app = std::move(made).value();
  Issued issued = IssueDevice(*dbl, "cmp_bench", "owner_1");
  // The pairing is stored before Start, so the App comes up with tokens to connect with and needs
  // no pairing exchange.
  if (Error err = SeedPaired(*app, *dbl, issued, "owner_1")) {
    std::fprintf(stderr, "seed: %s\n", err.Text().c_str());
    return 1;
  }
  if (Error err = app->Start(Context::Background())) return 1;
  // Measuring waits for the presence link, or the first pings would also count the time taken to
  // connect.
  if (!Eventually([&] { return PresenceWord(app->GetBackendStatus().presence_state) == "connected"; })) {
    std::fprintf(stderr, "presence did not connect: %s\n", app->GetBackendStatus().last_error.c_str());
    return 1;
  }
  const int64_t port = app->GetSnapshot().local_network.listen_port;
  const std::string nonce = runtime::testing::AppTestAccess::LanNonce(*app);
  const std::string token = dbl->MintToken();

  LanSequential(port, nonce, token, lan_n);
  LanPipelined(port, nonce, token, lan_n, 32);
  PresencePings(*dbl, presence_n);
  IdleLanMemory(port, nonce, token, 60);
  app->Close();
  return 0;
}
