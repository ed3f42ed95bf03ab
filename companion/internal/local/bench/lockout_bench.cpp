// The admin server while one caller holds every connection slot: it opens
// 128 connections (the shipped cap) and re-opens each one the moment it is
// closed, keeping them
//   - idle after a request (keep-alive),
//   - on a request head that never ends, or
//   - on a request body that never ends.
// Meanwhile a newcomer (the app, the dashboard) sends "/healthz" on a fresh
// connection, one request at a time. Prints per attack how many newcomers
// were answered and how long they took; the goal is every one within 1 s.
// All traffic stays on loopback; each attack lasts for its newcomers only.
//
//   local_lockout_bench [newcomers per attack]
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "companion/internal/local/server.h"
#include "companion/testing/local/test_http.h"

using namespace vc;
using Clock = std::chrono::steady_clock;
namespace http_test = vc::local::testing;

namespace {

constexpr std::size_t kSlots = 128;

struct Attack {
  const char* name;
  std::string (*bytes)(const std::string& addr);
};

const Attack kAttacks[] = {
    {"idle keep-alive connections",
     [](const std::string& a) { return "GET /healthz HTTP/1.1\r\nHost: " + a + "\r\n\r\n"; }},
    {"request heads that never end", [](const std::string& a) { return "GET /healthz HTTP/1.1\r\nHost: " + a + "\r\n"; }},
    {"request bodies that never end",
     [](const std::string& a) {
       return "POST /v1/clients/save HTTP/1.1\r\nHost: " + a + "\r\nContent-Length: 100\r\n\r\n{\"id\":";
     }},
};

// Holds kSlots connections and re-opens each one the server closes, until stopped.
void Hold(const std::string& addr, const Attack& attack, std::atomic<bool>& stop, std::atomic<long>& reopened) {
  const std::string bytes = attack.bytes(addr);
  auto open = [&] {
    int fd = http_test::Connect(addr);
    if (fd >= 0) http_test::SendAll(fd, bytes);
    return fd;
  };
  std::vector<pollfd> fds(kSlots);
  for (auto& p : fds) p = {open(), POLLIN, 0};
  char buf[4096];
  while (!stop) {
    if (poll(fds.data(), fds.size(), 50) <= 0) continue;
    for (auto& p : fds) {
      if (!p.revents) continue;
      p.revents = 0;
      if (p.fd >= 0 && recv(p.fd, buf, sizeof buf, 0) > 0) continue;  // a reply: the connection stays
      if (p.fd >= 0) close(p.fd);
      p.fd = open();
      ++reopened;
    }
  }
  for (auto& p : fds)
    if (p.fd >= 0) close(p.fd);
}

}  // namespace

int main(int argc, char** argv) {
  const int newcomers = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  bool met = true;
  for (const Attack& attack : kAttacks) {
    local::ServerOptions opts;  // the shipped limits and time-outs
    local::Server server("127.0.0.1:0", nullptr, nullptr, {}, opts);
    auto bound = server.Start();
    if (!bound.ok()) {
      std::fprintf(stderr, "start: %s\n", bound.error().Text().c_str());
      return 1;
    }
    const std::string addr = *bound;
    std::atomic<bool> stop{false};
    std::atomic<long> reopened{0};
    std::thread holder([&] { Hold(addr, attack, stop, reopened); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // every slot taken

    int answered = 0;
    std::vector<double> ms;
    for (int i = 0; i < newcomers; ++i) {
      // As the app asks: a fresh keep-alive connection, one request, one reply.
      const auto t0 = Clock::now();
      http_test::RawReply r;
      int fd = http_test::Connect(addr);
      std::string carry;
      if (fd >= 0 && http_test::SendAll(fd, "GET /healthz HTTP/1.1\r\nHost: " + addr + "\r\n\r\n"))
        r = http_test::ReadOneReply(fd, carry, std::chrono::seconds(5));
      const double took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      if (fd >= 0) close(fd);
      if (r.status == 200 && took < 1000) ++answered;
      ms.push_back(took);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop = true;
    holder.join();
    auto [ctx, cancel] = base::Context::Background().WithTimeout(std::chrono::seconds(2));
    server.Shutdown(ctx);

    std::sort(ms.begin(), ms.end());
    std::printf("%-32s newcomers answered within 1 s: %d of %d; median %.1f ms, worst %.1f ms; %ld re-opens\n",
                attack.name, answered, newcomers, ms[ms.size() / 2], ms.back(), reopened.load());
    met = met && answered == newcomers;
  }
  std::printf("goal (every newcomer answered within 1 s under each attack): %s\n", met ? "met" : "MISSED");
  return 0;
}
