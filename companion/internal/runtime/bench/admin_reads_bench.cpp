// The admin API's reads under load, side by side with the torrent daemons'
// own cheapest calls in the same run: wrk with 50 keep-alive connections
// against "/healthz", "/v1/runtime", "/v1/health" and "/v1/diagnostics" of a
// running companion runtime (admin server on loopback, three clients
// configured), Transmission's "session-get" and qBittorrent's "app/version"
// (logged in). Prints medians over the rounds of p50 and p99 latency,
// requests per second, CPU time and context switches per request of the
// serving process.
//
//   runtime_admin_reads_bench [seconds per run] [rounds]
// Needs wrk (Debian package wrk) on PATH.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "companion/internal/adapter/common.h"
#include "companion/internal/base/base64.h"
#include "companion/internal/base/http/http_client.h"
#include "companion/internal/runtime/app.h"
#include "companion/testing/daemons/daemon.h"
#include "companion/testing/runtime/test_support.h"

using namespace vc;
using vc::testing::Daemon;
using vc::testing::DaemonKind;

namespace {

// The target list in main fills these fields by position, so their order matters. The companion's
// four entries stop after the URL and so keep GET, no body, no headers and an empty pid list.
struct Target {
  std::string name;
  std::string url;
  std::string method = "GET";
  std::string body;
  std::string headers;      // "Name: value" lines
  std::vector<int> pids;    // the serving processes; empty: this one
};

// The latencies are in milliseconds, as the table's headings say; cpu_us and switches are per
// request, not totals.
struct Run {
  double rps = 0, p50 = 0, p99 = 0, cpu_us = 0, switches = 0;
  long errors = 0;
};

// Sorts its own copy, so the caller's order is kept. An even count gives the upper of the two
// middle values: 1, 2, 3, 4 has size 4, index 2, and returns 3.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// CPU seconds used so far by the given processes (all their threads).
double ProcessCpu(const std::vector<int>& pids) {
  if (pids.empty()) {
    // RUSAGE_SELF covers all threads of this process but not its children, so wrk's own CPU time
    // stays out of the companion's figure.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
  }
  double total = 0;
  for (int pid : pids) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(f, line);
    // The second field of the stat line is the program name in parentheses, which may itself hold
    // spaces or parentheses. Splitting therefore starts two characters after the last ')', at the
    // state field.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    std::vector<std::string> fields;
    while (rest >> field) fields.push_back(field);
    // With the first two fields cut off, index 11 is field 14 (user time) and index 12 is field 15
    // (system time). Both are in clock ticks: 150 + 50 ticks at 100 ticks a second add 2 seconds.
    if (fields.size() > 12) total += (std::stod(fields[11]) + std::stod(fields[12])) / sysconf(_SC_CLK_TCK);
  }
  return total;
}

// Context switches so far of the given processes' threads (this one when none
// is given): each hand-off of a request between threads costs two.
double ContextSwitches(const std::vector<int>& pids) {
  std::vector<std::string> procs;
  if (pids.empty()) procs.push_back("/proc/self");
  for (int pid : pids) procs.push_back("/proc/" + std::to_string(pid));
  double total = 0;
  for (const auto& proc : procs) {
    std::error_code ec;
    // The kernel keeps these counters per thread, hence the walk over the task directory. With the
    // error code given, a directory that cannot be opened yields no entries and adds nothing
    // instead of throwing.
    for (const auto& task : std::filesystem::directory_iterator(proc + "/task", ec)) {
      std::ifstream f(task.path() / "status");
      std::string line;
      while (std::getline(f, line))
        if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
          total += std::stod(line.substr(line.find(':') + 1));
    }
  }
  return total;
}

// Runs wrk once against the target and fills the result. False means that wrk could not be
// started, exited with an error, printed no result line or completed no request; the result must
// not be used then.
bool RunWrk(const Target& t, const std::string& script, int seconds, Run* out) {
  // The child started by popen inherits these variables. The overwrite flag matters: an empty body
  // or header list has to replace what the previous target left behind.
  setenv("VC_METHOD", t.method.c_str(), 1);
  setenv("VC_BODY", t.body.c_str(), 1);
  setenv("VC_HEADERS", t.headers.c_str(), 1);
  const std::string cmd = "wrk -t4 -c50 -d" + std::to_string(seconds) + "s -s '" + script + "' '" + t.url + "'";
  // Both counters are read before wrk starts and again after pclose has waited for its end, so the
  // difference covers the whole run. For example, 2 s of CPU over 100000 requests gives 20 us per
  // request.
  const double cpu0 = ProcessCpu(t.pids);
  const double switches0 = ContextSwitches(t.pids);
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  char line[512];
  long requests = 0;
  bool found = false;
  // Reads to the end of the output; a line counts only if all five numbers convert, so wrk's
  // ordinary report is passed over.
  while (fgets(line, sizeof line, p))
    if (std::sscanf(line, "result %ld %ld %lf %lf %lf", &requests, &out->errors, &out->rps, &out->p50, &out->p99) == 5)
      found = true;
  // The check for zero requests also protects the two divisions below.
  if (pclose(p) != 0 || !found || requests == 0) return false;
  out->cpu_us = (ProcessCpu(t.pids) - cpu0) * 1e6 / static_cast<double>(requests);
  out->switches = (ContextSwitches(t.pids) - switches0) / static_cast<double>(requests);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number becomes 0 in atoi and is then raised to 1; the default of 5 applies
  // only when the argument is absent.
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string script = std::string(VC_SOURCE_DIR) + "/companion/internal/runtime/bench/admin_reads.lua";
  if (std::system("command -v wrk >/dev/null") != 0) {
    std::fprintf(stderr, "wrk not found (apt-get install wrk)\n");
    return 1;
  }
  base::HttpGlobalInit();
  auto qbt = Daemon::Start(DaemonKind::kQBittorrent);
  auto tr = Daemon::Start(DaemonKind::kTransmission);
  auto deluge = Daemon::Start(DaemonKind::kDeluge);
  if (!qbt.ok() || !tr.ok() || !deluge.ok()) {
    std::fprintf(stderr, "daemons did not start\n");
    return 1;
  }

  // The companion runtime with its admin server and the three clients.
  runtime::testing::TempDir dir;
  runtime::Options opts = runtime::testing::TestOptions(dir.path());
  opts.logger = std::make_shared<runtime::DiscardLogger>();
  opts.timing = runtime::Timing{};
  auto app = runtime::App::New(opts);
  if (!app.ok()) return 1;
  {
    // This is a copy: the changes below reach the runtime through StoreConfig, which has to come
    // before Start.
    auto cfg = (*app)->EnsureConfig(base::Context::Background())->config;
    cfg.admin.enabled = true;
    // Port 0 lets the system pick a free port, so the real address is read from the snapshot after
    // Start.
    cfg.admin.listen_address = "127.0.0.1:0";
    cfg.clients.clear();
    int n = 0;
    for (auto* d : {qbt->get(), tr->get(), deluge->get()}) {
      ++n;
      config::ClientConfig c = runtime::testing::QbtClient("c" + std::to_string(n), "Client " + std::to_string(n),
                                                           d->port());
      // The helper's record is adapted to each daemon, with the type chosen by comparing pointers.
      // Deluge serves as the third configured client and is not measured itself.
      c.type = d == qbt->get() ? "qbittorrent" : d == tr->get() ? "transmission" : "deluge";
      c.username = d->username();
      c.password = d->password();
      cfg.clients.push_back(c);
    }
    if (runtime::testing::AppTestAccess::StoreConfig(**app, cfg)) return 1;
  }
  if ((*app)->Start(base::Context::Background())) return 1;
  const std::string admin = "http://" + (*app)->GetSnapshot().admin_address;

  // Transmission: its session id; qBittorrent: a logged-in cookie.
  base::HttpClient http;
  const std::string tr_url = "http://127.0.0.1:" + std::to_string((*tr)->port()) + "/transmission/rpc";
  const std::string tr_auth =
      "Authorization: Basic " + base::Base64StdEncode((*tr)->username() + ":" + (*tr)->password()) + "\n";
  base::HttpRequest probe;
  probe.method = "POST";
  probe.url = tr_url;
  // Takes the bare value back out of the header line: "Authorization: " is 15 characters long, and
  // the length of size minus 16 also drops the final newline.
  probe.headers = {{"Authorization", tr_auth.substr(15, tr_auth.size() - 16)}};
  probe.body = R"({"method":"session-get"})";
  auto tr_res = http.Do(base::Context::Background(), probe);
  // Transmission refuses a request without a session id with status 409 and sends the id in this
  // header, so the header is what counts here, not the status.
  if (!tr_res.ok() || !tr_res->Header("X-Transmission-Session-Id")) {
    std::fprintf(stderr, "transmission session id not found\n");
    return 1;
  }
  const std::string tr_headers =
      tr_auth + "X-Transmission-Session-Id: " + *tr_res->Header("X-Transmission-Session-Id") + "\n";
  const std::string qbt_base = "http://127.0.0.1:" + std::to_string((*qbt)->port());
  base::HttpRequest login;
  login.method = "POST";
  login.url = qbt_base + "/api/v2/auth/login";
  // qBittorrent compares the Referer with its own address as a guard against cross-site requests;
  // the measured requests send it too.
  login.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Referer", qbt_base}};
  login.body = adapter::FormEncode({{"username", (*qbt)->username()}, {"password", (*qbt)->password()}});
  auto logged = http.Do(base::Context::Background(), login);
  auto cookie = logged.ok() ? logged->Header("Set-Cookie") : std::nullopt;
  if (!cookie) {
    std::fprintf(stderr, "qBittorrent login failed\n");
    return 1;
  }
  // Keeps the name and value and drops the attributes: "SID=abc; path=/" becomes "SID=abc".
  const std::string qbt_headers = "Cookie: " + cookie->substr(0, cookie->find(';')) + "\nReferer: " + qbt_base + "\n";

  // The report below picks entries by index (0, 1, 2 and 4), so inserting or reordering targets
  // means changing those numbers too.
  std::vector<Target> targets = {
      {"companion /healthz", admin + "/healthz"},
      {"companion /v1/runtime", admin + "/v1/runtime"},
      {"companion /v1/health", admin + "/v1/health"},
      {"companion /v1/diagnostics", admin + "/v1/diagnostics"},
      {"transmission session-get", tr_url, "POST", R"({"method":"session-get"})", tr_headers, (*tr)->pids()},
      {"qbittorrent app/version", qbt_base + "/api/v2/app/version", "GET", "", qbt_headers, (*qbt)->pids()},
  };
  std::vector<std::vector<Run>> runs(targets.size());
  // Rounds are the outer loop, so a target's samples are spread over the whole benchmark and a
  // slow spell of the machine does not fall on one target alone.
  for (int r = 0; r < rounds; ++r) {
    for (size_t i = 0; i < targets.size(); ++i) {
      Run run;
      if (!RunWrk(targets[i], script, seconds, &run)) {
        std::fprintf(stderr, "wrk failed for %s\n", targets[i].name.c_str());
        return 1;
      }
      // A run with errors is reported but still enters the medians.
      if (run.errors) std::fprintf(stderr, "%s: %ld errors\n", targets[i].name.c_str(), run.errors);
      runs[i].push_back(run);
    }
  }
  // Takes the median of each measure separately, so one table row may combine values from
  // different rounds.
  auto med = [&](size_t i, double Run::*m) {
    std::vector<double> v;
    for (const auto& r : runs[i]) v.push_back(r.*m);
    return Median(v);
  };
  std::printf("wrk: 4 threads, 50 keep-alive connections, %d s per run, medians of %d rounds\n", seconds, rounds);
  std::printf("%-28s %9s %9s %10s %11s %11s\n", "what", "p50 ms", "p99 ms", "req/s", "CPU us/req", "switch/req");
  for (size_t i = 0; i < targets.size(); ++i)
    std::printf("%-28s %9.3f %9.3f %10.0f %11.1f %11.2f\n", targets[i].name.c_str(), med(i, &Run::p50),
                med(i, &Run::p99), med(i, &Run::rps), med(i, &Run::cpu_us), med(i, &Run::switches));
  const size_t ref = 4;  // Transmission's session-get
  // Just "/v1/runtime" and "/v1/health" are held to the goal. All three conditions must hold: a
  // p99 of 2.1 ms against 3.0 ms prints 0.70x and is still MISSED.
  for (size_t i : {size_t{1}, size_t{2}}) {
    double p50 = med(i, &Run::p50), p99 = med(i, &Run::p99);
    double rp50 = med(ref, &Run::p50), rp99 = med(ref, &Run::p99);
    std::printf("%-28s vs session-get: p50 %.2fx, p99 %.2fx; goal (at most session-get, p99 under 2 ms): %s\n",
                targets[i].name.c_str(), p50 / rp50, p99 / rp99,
                p50 <= rp50 && p99 <= rp99 && p99 < 2.0 ? "met" : "MISSED");
  }
  // "/healthz" does no work at all: its tail is what the machine's scheduling
  // adds to any route in this run.
  std::printf("floor of this run: /healthz p99 %.2f ms\n", med(0, &Run::p99));
  (*app)->Stop(base::Context::Background());
  // A missed goal is printed but does not change the exit status.
  return 0;
}
