// The admin server's connection handling: start and listen failures, slow
// runtime calls beside "/healthz", callers that hang up, the header time-out,
// keep-alive, and shutdown within and past its deadline.
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "companion/internal/local/server.h"
#include "companion/testing/local/test_http.h"

namespace vc::local {
namespace {

using base::Context;
using namespace std::chrono_literals;
using testing::Connect;
using ::testing::HasSubstr;
using testing::ReadOneReply;
using testing::Send;
using testing::SendAll;

// A probe that runs until released or until its request is cancelled; a
// delete answers at once.
struct BlockingProbe : adminapi::Service {
  std::mutex mu;
  std::condition_variable_any cv;
  bool released = false;
  int started = 0;
  int cancelled = 0;

  base::Result<std::vector<config::ClientConfig>> ProbeClients(const Context& ctx,
                                                                const adminapi::ProbeClientsRequest&) override {
    std::unique_lock lk(mu);
    ++started;
    cv.notify_all();
    if (!ctx.Wait(
            lk, cv, [&] { return released; }, std::chrono::steady_clock::now() + 20s)) {
      if (ctx.Done()) ++cancelled;
      cv.notify_all();
      return base::Error::New("probe cancelled");
    }
    return std::vector<config::ClientConfig>{};
  }
  base::Error DeleteClient(const Context&, const adminapi::DeleteClientRequest&) override { return {}; }
  base::Result<config::PairingState> ResetPairing(const Context&, const adminapi::ResetPairingRequest&) override {
    config::PairingState reset;
    reset.status = "unpaired";
    return reset;
  }
  void WaitStarted(int n) {
    std::unique_lock lk(mu);
    ASSERT_TRUE(cv.wait_for(lk, 10s, [&] { return started >= n; }));
  }
  void WaitCancelled(int n) {
    std::unique_lock lk(mu);
    ASSERT_TRUE(cv.wait_for(lk, 10s, [&] { return cancelled >= n; }));
  }
  void Release() {
    std::lock_guard lk(mu);
    released = true;
    cv.notify_all();
  }
};

std::string StartOrDie(Server& s) {
  auto bound = s.Start();
  EXPECT_TRUE(bound.ok()) << bound.error().Text();
  return bound.ok() ? *bound : "";
}

// How long the server took to close fd, read from now on; nullopt when it was
// still open after `limit` (which only tells a hang from a close).
std::optional<std::chrono::steady_clock::duration> TimeToClose(int fd, std::chrono::milliseconds limit = 30s) {
  const auto t0 = std::chrono::steady_clock::now();
  testing::ReadUntilClose(fd, limit);
  const auto took = std::chrono::steady_clock::now() - t0;
  if (testing::StillOpen(fd)) return std::nullopt;
  return took;
}

std::string ProbeRequest(const std::string& addr, bool keep_alive = false) {
  return "POST /v1/clients/probe HTTP/1.1\r\nHost: " + addr + "\r\nContent-Length: 0\r\n" +
         (keep_alive ? "" : "Connection: close\r\n") + "\r\n";
}

TEST(AdminServer, StartReportsTheBoundAddressAndListenFailures) {
  Server never_started("127.0.0.1:0", nullptr, {}, {});
  EXPECT_FALSE(never_started.Shutdown(Context::Background()));

  Server a("127.0.0.1:0", nullptr, {}, {});
  std::string addr = StartOrDie(a);
  EXPECT_THAT(addr, ::testing::StartsWith("127.0.0.1:"));
  EXPECT_NE(addr, "127.0.0.1:0");

  Server b(addr, nullptr, {}, {});
  auto second = b.Start();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().Text(), "listen tcp " + addr + ": bind: address already in use");
  EXPECT_FALSE(b.Shutdown(Context::Background()));

  Server bad("127.0.0.1", nullptr, {}, {});
  EXPECT_FALSE(bad.Start().ok());

  // No host: every interface, IPv4 callers included.
  Server any(":0", nullptr, {}, {});
  std::string any_addr = StartOrDie(any);
  const std::string any_port = any_addr.substr(any_addr.rfind(':') + 1);
  EXPECT_TRUE(any_addr == "[::]:" + any_port || any_addr == "0.0.0.0:" + any_port) << any_addr;
  EXPECT_EQ(Send("127.0.0.1:" + any_port, "GET", "/healthz").status, 200);
  EXPECT_FALSE(any.Shutdown(Context::Background()));
  EXPECT_FALSE(a.Shutdown(Context::Background()));
}

// The resolver would wrap 99999 to another port; the server refuses it.
TEST(AdminServer, StartRefusesAPortOutsideTheRange) {
  for (const char* address : {"127.0.0.1:99999", "127.0.0.1:http"}) {
    Server s(address, nullptr, {}, {});
    auto started = s.Start();
    ASSERT_FALSE(started.ok()) << address << " bound " << *started;
    EXPECT_THAT(started.error().Text(), ::testing::StartsWith(std::string("listen tcp ") + address + ": address "));
    EXPECT_FALSE(s.Shutdown(Context::Background()));
  }
}

TEST(AdminServer, HealthzAnswersWhileEveryWorkerIsBusy) {
  auto probe = std::make_shared<BlockingProbe>();
  ServerOptions opts;
  opts.max_workers = 2;
  Server server("127.0.0.1:0", nullptr, probe, {}, opts);
  std::string addr = StartOrDie(server);

  std::vector<std::future<testing::RawReply>> probes;
  for (int i = 0; i < 4; ++i)
    probes.push_back(std::async(std::launch::async, [&] { return Send(addr, "POST", "/v1/clients/probe"); }));
  probe->WaitStarted(2);

  // Answered while the probes still hold every worker.
  EXPECT_EQ(Send(addr, "GET", "/healthz").status, 200);
  EXPECT_EQ(Send(addr, "GET", "/").status, 200);

  probe->Release();
  for (auto& f : probes) EXPECT_EQ(f.get().body, "[]");
  EXPECT_FALSE(server.Shutdown(Context::Background()));
}

// Probes wait for torrent clients that may never answer: however many run,
// the quick routes and pairing are answered at once.
TEST(AdminServer, SlowRoutesNeverHoldUpTheQuickOnesOrPairing) {
  auto probe = std::make_shared<BlockingProbe>();
  ServerOptions opts;
  opts.max_workers = 2;
  opts.max_slow_workers = 2;
  Server server("127.0.0.1:0", nullptr, probe, {}, opts);
  std::string addr = StartOrDie(server);

  std::vector<std::future<testing::RawReply>> probes;
  for (int i = 0; i < 6; ++i)
    probes.push_back(std::async(std::launch::async, [&] { return Send(addr, "POST", "/v1/clients/probe"); }));
  probe->WaitStarted(2);
  auto quick = std::async(std::launch::async,
                          [&] { return Send(addr, "POST", "/v1/clients/delete", R"({"client_id":"c1"})"); });
  ASSERT_EQ(quick.wait_for(2s), std::future_status::ready) << "a quick change waited behind the probes";
  EXPECT_EQ(quick.get().body, R"({"deleted":"c1"})");
  auto reset = std::async(std::launch::async, [&] { return Send(addr, "POST", "/v1/pairing/reset"); });
  ASSERT_EQ(reset.wait_for(2s), std::future_status::ready) << "a pairing reset waited behind the probes";
  EXPECT_THAT(reset.get().body, HasSubstr(R"("status":"unpaired")"));

  probe->Release();
  for (auto& f : probes) EXPECT_EQ(f.get().body, "[]");
  EXPECT_FALSE(server.Shutdown(Context::Background()));
}

// Idle connections and stalled bodies are closed after their time-outs.
TEST(AdminServer, IdleAndStalledConnectionsClose) {
  ServerOptions opts;
  opts.idle_timeout = 300ms;
  opts.body_timeout = 300ms;
  opts.header_timeout = 1h;  // only the limits under test close a connection here
  opts.max_connections = 3;
  Server server("127.0.0.1:0", nullptr, {}, {}, opts);
  std::string addr = StartOrDie(server);

  auto closes_after = [](int fd, std::chrono::milliseconds at_least) {
    auto took = TimeToClose(fd);
    close(fd);
    return took && *took >= at_least;
  };
  // Quiet after a reply on a kept-alive connection.
  int kept = Connect(addr);
  ASSERT_GE(kept, 0);
  std::string carry;
  SendAll(kept, "GET /healthz HTTP/1.1\r\nHost: " + addr + "\r\n\r\n");
  EXPECT_EQ(ReadOneReply(kept, carry).status, 200);
  EXPECT_TRUE(closes_after(kept, 200ms));
  // A body that stops halfway.
  int stalled = Connect(addr);
  ASSERT_GE(stalled, 0);
  SendAll(stalled, "POST /v1/clients/save HTTP/1.1\r\nHost: " + addr + "\r\nContent-Length: 100\r\n\r\n{\"id\":");
  EXPECT_TRUE(closes_after(stalled, 200ms));
  EXPECT_FALSE(server.Shutdown(Context::Background()));
}

// A connection from `source` that has had one reply and stays open; -1 when
// it was not answered.
int KeptAlive(const std::string& addr, const std::string& source = {}) {
  int fd = Connect(addr, source);
  std::string carry;
  if (fd < 0 || !SendAll(fd, "GET /healthz HTTP/1.1\r\nHost: " + addr + "\r\n\r\n") ||
      ReadOneReply(fd, carry).status != 200) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

ServerOptions CapOnly(size_t max_connections) {
  ServerOptions opts;
  opts.max_connections = max_connections;
  opts.header_timeout = opts.body_timeout = opts.idle_timeout = 60s;  // only the cap closes anything here
  return opts;
}

// A caller holding every slot cannot lock others out: at the cap, the
// connection not being served that has waited longest makes room, whether
// it is quiet after a reply or its head or body has stopped halfway.
TEST(AdminServer, AtTheCapTheConnectionWaitingLongestMakesRoom) {
  Server server("127.0.0.1:0", nullptr, {}, {}, CapOnly(3));
  std::string addr = StartOrDie(server);
  std::vector<int> held;  // oldest first
  held.push_back(KeptAlive(addr));
  held.push_back(Connect(addr));
  SendAll(held.back(), "GET /healthz HTTP/1.1\r\nHost: " + addr + "\r\n");
  held.push_back(Connect(addr));
  SendAll(held.back(), "POST /v1/clients/save HTTP/1.1\r\nHost: " + addr + "\r\nContent-Length: 100\r\n\r\n{\"id\":");
  for (int fd : held) ASSERT_GE(fd, 0);

  std::vector<int> newcomers;
  for (size_t i = 0; i < held.size(); ++i) {
    SCOPED_TRACE(i);
    newcomers.push_back(KeptAlive(addr));
    EXPECT_GE(newcomers.back(), 0) << "the newcomer was not answered";
    EXPECT_TRUE(testing::WaitClosed(held[i]));
    for (size_t j = i + 1; j < held.size(); ++j) EXPECT_TRUE(testing::StillOpen(held[j])) << j;
  }
  // Now the newcomers are the ones waiting: the one quiet longest goes first.
  int last = KeptAlive(addr);
  EXPECT_GE(last, 0);
  EXPECT_TRUE(testing::WaitClosed(newcomers[0]));
  EXPECT_TRUE(testing::StillOpen(newcomers[1]));
  for (int fd : held) close(fd);
  for (int fd : newcomers) close(fd);
  close(last);
  EXPECT_FALSE(server.Shutdown(Context::Background()));
}

// One address cannot take the others' slots: room is made among the
// connections of the address holding the most, even when another address's
// connection has waited longer.
TEST(AdminServer, AtTheCapTheAddressHoldingMostMakesRoom) {
  Server server("127.0.0.1:0", nullptr, {}, {}, CapOnly(4));
  std::string addr = StartOrDie(server);
  int other = KeptAlive(addr, "127.0.0.3");
  ASSERT_GE(other, 0);
  std::vector<int> crowd;
  for (int i = 0; i < 3; ++i) crowd.push_back(KeptAlive(addr, "127.0.0.2"));
  for (int fd : crowd) ASSERT_GE(fd, 0);

  // A newcomer from a third address, then two more from the crowd's own.
  std::vector<int> newcomers;
  const char* sources[] = {"127.0.0.4", "127.0.0.2", "127.0.0.2"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(sources[i]);
    newcomers.push_back(KeptAlive(addr, sources[i]));
    EXPECT_GE(newcomers.back(), 0);
    EXPECT_TRUE(testing::WaitClosed(crowd[i]));
    EXPECT_TRUE(testing::StillOpen(other));
  }
  std::string carry;
  SendAll(other, "GET /healthz HTTP/1.1\r\nHost: " + addr + "\r\n\r\n");
  EXPECT_EQ(ReadOneReply(other, carry).status, 200);
  close(other);
  for (int fd : crowd) close(fd);
  for (int fd : newcomers) close(fd);
  EXPECT_FALSE(server.Shutdown(Context::Background()));
}

// Connections whose requests are being served are never closed to make
// room: with all of them busy a newcomer is closed at once, which keeps the
// count, and the descriptors, bounded.
TEST(AdminServer, ConnectionsBeingServedAreNotClosedToMakeRoom) {
  auto probe = std::make_shared<BlockingProbe>();
  Server server("127.0.0.1:0", nullptr, probe, {}, CapOnly(2));
  std::string addr = StartOrDie(server);
  std::vector<std::future<testing::RawReply>> probes;
  for (int i = 0; i < 2; ++i)
    probes.push_back(std::async(std::launch::async, [&] { return Send(addr, "POST", "/v1/clients/probe"); }));
  probe->WaitStarted(2);
  int over = Connect(addr);
  ASSERT_GE(over, 0);
  EXPECT_TRUE(testing::WaitClosed(over));
  close(over);
  probe->Release();
  for (auto& f : probes) EXPECT_EQ(f.get().body, "[]");
  EXPECT_FALSE(server.Shutdown(Context::Background()));
}

TEST(AdminServer, CallerThatHangsUpCancelsItsRequest) {
  auto probe = std::make_shared<BlockingProbe>();
  Server server("127.0.0.1:0", nullptr, probe, {});
  std::string addr = StartOrDie(server);

  int fd = Connect(addr);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendAll(fd, ProbeRequest(addr)));
  probe->WaitStarted(1);
  close(fd);
  probe->WaitCancelled(1);
  EXPECT_FALSE(server.Shutdown(Context::Background()));
}

TEST(AdminServer, HeaderTimeOutDropsSlowHeadsButNotQuietKeepAliveConnections) {
  ServerOptions opts;
  opts.header_timeout = 200ms;
  opts.idle_timeout = 1h;  // only the header time-out closes a connection here
  Server server("127.0.0.1:0", nullptr, {}, {}, opts);
  std::string addr = StartOrDie(server);

  // A head that never ends.
  int slow = Connect(addr);
  ASSERT_GE(slow, 0);
  SendAll(slow, "GET /healthz HTTP/1.1\r\nHost: " + addr + "\r\n");
  EXPECT_TRUE(TimeToClose(slow));
  close(slow);

  // A connection that says nothing at all.
  int silent = Connect(addr);
  ASSERT_GE(silent, 0);
  EXPECT_TRUE(TimeToClose(silent));
  close(silent);

  // Between requests a kept-alive connection may stay quiet longer than that.
  int kept = Connect(addr);
  ASSERT_GE(kept, 0);
  std::string carry;
  const std::string req = "GET /healthz HTTP/1.1\r\nHost: " + addr + "\r\n\r\n";
  SendAll(kept, req);
  EXPECT_EQ(ReadOneReply(kept, carry).status, 200);
  std::this_thread::sleep_for(400ms);
  SendAll(kept, req);
  EXPECT_EQ(ReadOneReply(kept, carry).status, 200);
  close(kept);
  EXPECT_FALSE(server.Shutdown(Context::Background()));
}

TEST(AdminServer, KeepAliveAndExpectContinue) {
  // Saves answer the record they were given.
  struct EchoSave : adminapi::Service {
    base::Result<config::ClientConfig> SaveClient(const Context&, const config::ClientConfig& c) override { return c; }
  };
  Server server("127.0.0.1:0", nullptr, std::make_shared<EchoSave>(), {});
  std::string addr = StartOrDie(server);

  int fd = Connect(addr);
  ASSERT_GE(fd, 0);
  std::string carry;
  const std::string body = R"({"id":"c1"})";
  SendAll(fd, "POST /v1/clients/save HTTP/1.1\r\nHost: " + addr + "\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(ReadOneReply(fd, carry).status, 100);
  SendAll(fd, body);
  auto saved = ReadOneReply(fd, carry);
  EXPECT_EQ(saved.status, 200);
  EXPECT_EQ(saved.body, adminapi::WriteReply(*adminapi::ReadSaveClient(body)));
  EXPECT_THAT(saved.body, HasSubstr(R"("id":"c1")"));
  // Two requests in one write are answered in order on the same connection.
  SendAll(fd, "GET /healthz HTTP/1.1\r\nHost: " + addr + "\r\n\r\nGET /nope HTTP/1.1\r\nHost: " + addr + "\r\n\r\n");
  EXPECT_EQ(ReadOneReply(fd, carry).status, 200);
  EXPECT_EQ(ReadOneReply(fd, carry).status, 404);
  close(fd);
  EXPECT_FALSE(server.Shutdown(Context::Background()));
}

TEST(AdminServer, ShutdownWaitsForRequestsInProgressAndClosesIdleConnections) {
  auto probe = std::make_shared<BlockingProbe>();
  Server server("127.0.0.1:0", nullptr, probe, {});
  std::string addr = StartOrDie(server);

  int idle = Connect(addr);  // kept alive after one request, then quiet
  ASSERT_GE(idle, 0);
  std::string carry;
  SendAll(idle, "GET /healthz HTTP/1.1\r\nHost: " + addr + "\r\n\r\n");
  EXPECT_EQ(ReadOneReply(idle, carry).status, 200);

  auto in_progress = std::async(std::launch::async, [&] { return Send(addr, "POST", "/v1/clients/probe"); });
  probe->WaitStarted(1);
  std::thread releaser([&] {
    std::this_thread::sleep_for(100ms);
    probe->Release();
  });
  auto [ctx, cancel] = Context::Background().WithTimeout(10s);
  EXPECT_FALSE(server.Shutdown(ctx));
  releaser.join();
  EXPECT_EQ(in_progress.get().body, "[]");
  EXPECT_EQ(testing::ReadUntilClose(idle, 2s), "");  // closed by the shutdown
  close(idle);
  EXPECT_LT(Connect(addr), 0) << "still accepting after shutdown";
}

TEST(AdminServer, ShutdownPastItsDeadlineCancelsWhatIsLeft) {
  auto probe = std::make_shared<BlockingProbe>();
  auto server = std::make_unique<Server>("127.0.0.1:0", nullptr, probe, std::vector<std::string>{});
  std::string addr = StartOrDie(*server);

  auto stuck = std::async(std::launch::async, [&] { return Send(addr, "POST", "/v1/clients/probe"); });
  probe->WaitStarted(1);
  auto [ctx, cancel] = Context::Background().WithTimeout(100ms);
  base::Error err = server->Shutdown(ctx);
  EXPECT_TRUE(err.Is(base::ErrDeadlineExceeded())) << err.Text();
  probe->WaitCancelled(1);
  // The caller sees its connection dropped, or the cancelled probe's failure.
  testing::RawReply reply = stuck.get();
  EXPECT_NE(reply.status, 200);
  server.reset();  // joins the worker that ran the probe
}

TEST(AdminServer, WildcardListenerServesLocalPeersByTheMachinesNames) {
  ServerOptions opts;
  opts.own_host_names = std::vector<std::string>{"nas", "nas.home.arpa", "nas.local"};
  Server server("0.0.0.0:0", nullptr, {}, {"http://companion.example:46901"}, opts);
  std::string bound = StartOrDie(server);
  const std::string port = bound.substr(bound.rfind(':') + 1);
  const std::string addr = "127.0.0.1:" + port;
  for (const std::string& host :
       std::vector<std::string>{"nas", "NAS.local:" + port, "nas.home.arpa.:" + port, "companion.example:" + port,
                                "10.0.0.2:" + port, "localhost"}) {
    SCOPED_TRACE(host);
    EXPECT_EQ(Send(addr, "GET", "/healthz", "", "", host).status, 200);
  }
  EXPECT_EQ(Send(addr, "GET", "/healthz", "", "", "nas.evil.example:" + port).status, 403);
  EXPECT_FALSE(server.Shutdown(Context::Background()));
}

}  // namespace
}  // namespace vc::local
