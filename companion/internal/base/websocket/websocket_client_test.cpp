#include "companion/internal/base/websocket/websocket_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "companion/testing/python_peer/python_peer.h"

namespace vc::base {
namespace {

using namespace std::chrono_literals;

// The aiohttp peer (testdata/ws_peer.py), started once for the whole program.
class Peer {
 public:
  // A peer that fails to start leaves info_ null, which ok() reports. The accessors below index
  // into info_, so they may be called only while ok() holds.
  Peer() {
    auto peer = testing::PythonPeer::Start(std::string(VC_SOURCE_DIR) +
                                           "/companion/internal/base/websocket/testdata/ws_peer.py");
    if (peer.ok()) {
      peer_ = std::move(*peer);
      info_ = peer_->Info();
    }
  }
  bool ok() const { return info_.is_object(); }
  // The host is a separate argument so that TLS tests can reach the same listener by name or by
  // address, which the certificate check treats differently.
  std::string Url(const std::string& path, bool tls = false, const std::string& host = "127.0.0.1") const {
    int port = info_[tls ? "tls_port" : "port"].get<int>();
    return std::string(tls ? "wss://" : "ws://") + host + ":" + std::to_string(port) + path;
  }
  // Leads to the second TLS listener, which the certificate test pairs with OtherCaPem() to
  // provoke a host name mismatch.
  std::string OtherTlsUrl(const std::string& path) const {
    return "wss://localhost:" + std::to_string(info_["other_tls_port"].get<int>()) + path;
  }
  std::string CaPem() const { return info_["ca_pem"].get<std::string>(); }
  std::string OtherCaPem() const { return info_["other_ca_pem"].get<std::string>(); }

 private:
  std::unique_ptr<testing::PythonPeer> peer_;
  nlohmann::json info_;
};

// Created and deleted by the suite's static hooks, so the peer process is released before static
// destructors run.
Peer* peer = nullptr;

class WebSocketTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Several tests write to sockets that are already dropped. SIGPIPE would by default kill the
    // whole test program; ignored, the write fails with an ordinary error.
    signal(SIGPIPE, SIG_IGN);
    peer = new Peer();
  }
  static void TearDownTestSuite() {
    delete peer;
    peer = nullptr;
  }
  // A fatal failure in SetUp keeps the test body from running, so no test indexes the missing peer
  // information.
  void SetUp() override { ASSERT_TRUE(peer->ok()) << "the websocket peer did not start"; }

  // Returns null after recording the failure, because ASSERT macros cannot be used in a function
  // that returns a value; callers check the pointer themselves. The ten-second context covers the
  // dial alone and is gone before the connection is used.
  std::unique_ptr<WsConnection> MustDial(const std::string& url, WsDialOptions options = {}) {
    auto [ctx, cancel] = Context::Background().WithTimeout(10s);
    auto conn = WsConnection::Dial(ctx, url, std::move(options));
    EXPECT_TRUE(conn.ok()) << conn.error().Text();
    return conn.ok() ? std::move(conn).value() : nullptr;
  }

  // The close code and reason the peer recorded under key.
  nlohmann::json CloseSeenByPeer(const std::string& key) {
    // Ask only about a connection that is ending or has ended. If the dial or the read fails the
    // result is a null json, so a caller's comparison with a code fails instead of throwing.
    auto conn = MustDial(peer->Url("/report?key=" + key));
    if (!conn) return {};
    auto [ctx, cancel] = Context::Background().WithTimeout(15s);
    auto msg = conn->Read(ctx);
    conn->Close(1000, "done");
    if (!msg.ok()) return {};
    return nlohmann::json::parse(msg->data);
  }

  WsDialOptions TestCa() {
    WsDialOptions o;
    o.extra_ca_pem = peer->CaPem();
    return o;
  }
};

TEST_F(WebSocketTest, SendsExtraHeadersWithTheUpgrade) {
  WsDialOptions options;
  options.headers = {{"Authorization", "Bearer t0k.en"}, {"X-Extra", "1"}};
  auto conn = MustDial(peer->Url("/headers"), options);
  ASSERT_TRUE(conn);
  // The peer sends back the request headers it received as one JSON message, so the checks below
  // see what really went over the wire.
  auto msg = conn->Read(Context::Background());
  ASSERT_TRUE(msg.ok()) << msg.error().Text();
  auto headers = nlohmann::json::parse(msg->data);
  EXPECT_EQ(headers["Authorization"], "Bearer t0k.en");
  EXPECT_EQ(headers["X-Extra"], "1");
  // An Error tests true when it holds a failure, so EXPECT_FALSE asserts that the close succeeded.
  EXPECT_FALSE(conn->Close(1000, "shutdown"));
}

TEST_F(WebSocketTest, ReadLimitAcceptsExactlyTheLimitAndClosesWith1009Above) {
  struct Case {
    bool tls;
    int size;
    bool binary;
  };
  // 32768 is the largest size that fits and 32769 the smallest that does not, tried on both
  // streams. The ten-byte case checks that the binary flag comes through.
  for (const Case& c : {Case{false, 32768, false}, Case{false, 32769, false}, Case{true, 32768, false},
                        Case{true, 32769, false}, Case{false, 10, true}}) {
    SCOPED_TRACE("tls=" + std::to_string(c.tls) + " size=" + std::to_string(c.size));
    std::string key = "limit" + std::to_string(c.tls) + "_" + std::to_string(c.size);
    auto conn = MustDial(peer->Url("/send?size=" + std::to_string(c.size) + "&binary=" + (c.binary ? "1" : "0") +
                                       "&key=" + key,
                                   c.tls, "localhost"),
                         TestCa());
    ASSERT_TRUE(conn);
    auto msg = conn->Read(Context::Background());
    if (c.size <= 32768) {
      ASSERT_TRUE(msg.ok()) << msg.error().Text();
      EXPECT_EQ(msg->data.size(), static_cast<std::size_t>(c.size));
      EXPECT_EQ(msg->binary, c.binary);
      EXPECT_FALSE(conn->Close(1000, "shutdown"));
      EXPECT_EQ(CloseSeenByPeer(key)["code"], 1000);
    } else {
      ASSERT_FALSE(msg.ok());
      EXPECT_NE(msg.error().Text().find("exceeded the locally configured limit"), std::string::npos) << msg.error().Text();
      EXPECT_EQ(msg.error().As<WsCloseInfo>(), nullptr);  // our own close, not the peer's
      // The failure is sticky.
      EXPECT_EQ(conn->Read(Context::Background()).error().Text(), msg.error().Text());
      // The failed read has already closed with 1009. This later close must not replace that code,
      // so the peer still reports 1009 and not 1000.
      conn->Close(1000, "shutdown");
      EXPECT_EQ(CloseSeenByPeer(key)["code"], 1009);
    }
  }
}

TEST_F(WebSocketTest, ReportsThePeersCloseCodeAndReason) {
  struct Case {
    int code;
    std::string reason;
  };
  // The empty reason covers a close that carries a code and no text. The peer decodes its query,
  // so %20 comes back as a space, which the expectation on the reason allows for.
  for (const Case& c : {Case{4401, "x"}, Case{4000, "revoked"}, Case{4000, "Companion%20REVOKED"}, Case{1001, ""}}) {
    for (bool tls : {false, true}) {
      SCOPED_TRACE(std::to_string(c.code) + " " + c.reason + (tls ? " tls" : ""));
      auto conn = MustDial(peer->Url("/close?code=" + std::to_string(c.code) + "&reason=" + c.reason, tls), TestCa());
      ASSERT_TRUE(conn);
      auto msg = conn->Read(Context::Background());
      ASSERT_FALSE(msg.ok());
      const WsCloseInfo* info = msg.error().As<WsCloseInfo>();
      ASSERT_NE(info, nullptr) << msg.error().Text();
      EXPECT_EQ(info->code, c.code);
      EXPECT_EQ(info->reason, c.reason == "Companion%20REVOKED" ? "Companion REVOKED" : c.reason);
      // The information survives wrapping by callers.
      Error wrapped = Error::Wrap("presence read", msg.error());
      ASSERT_NE(wrapped.As<WsCloseInfo>(), nullptr);
      EXPECT_EQ(wrapped.As<WsCloseInfo>()->code, c.code);
      conn->Close(1000, "shutdown");
    }
  }
}

TEST_F(WebSocketTest, ReportsTheStatusOfADeclinedUpgrade) {
  for (int status : {401, 403, 500}) {
    auto conn = WsConnection::Dial(Context::Background(), peer->Url("/refuse?status=" + std::to_string(status)));
    ASSERT_FALSE(conn.ok());
    // A declined upgrade leaves no connection to ask, so the HTTP status travels as a typed detail
    // on the dial's error.
    const WsHandshakeStatus* hs = conn.error().As<WsHandshakeStatus>();
    ASSERT_NE(hs, nullptr) << conn.error().Text();
    EXPECT_EQ(hs->status, status);
  }
}

TEST_F(WebSocketTest, CloseWhileReadingSendsTheCodeAndEndsTheRead) {
  for (bool tls : {false, true}) {
    std::string key = std::string("close_reading") + (tls ? "_tls" : "");
    auto conn = MustDial(peer->Url("/record?key=" + key, tls), TestCa());
    ASSERT_TRUE(conn);
    // Result needs some value before the thread assigns it. The thread writes got and this one
    // reads it only after the join, so no lock is needed.
    Result<WsMessage> got = Error::New("not read");
    std::thread reader([&] { got = conn->Read(Context::Background()); });
    std::this_thread::sleep_for(50ms);  // lets the read start (it ends either way)
    EXPECT_FALSE(conn->Close(1000, "shutdown"));
    reader.join();  // the read ends with the close, or this never returns
    ASSERT_FALSE(got.ok());
    // The close began on this side, so the read's error must not look like one sent by the peer.
    EXPECT_EQ(got.error().As<WsCloseInfo>(), nullptr);
    auto seen = CloseSeenByPeer(key);
    EXPECT_EQ(seen["code"], 1000);
    EXPECT_EQ(seen["reason"], "shutdown");
    // Closed connections refuse further use.
    EXPECT_TRUE(conn->Write(Context::Background(), "late"));
    EXPECT_FALSE(conn->Read(Context::Background()).ok());
    // Closing twice is no error, unlike a late read or write.
    EXPECT_FALSE(conn->Close(1000, "again"));
  }
}

TEST_F(WebSocketTest, AWriteThatMissesItsDeadlineBreaksTheConnection) {
  auto conn = MustDial(peer->Url("/stall"));
  ASSERT_TRUE(conn);
  // Writes succeed while the socket buffers on both sides have room, so the loop pushes up to 400
  // messages of 256 KiB, 100 MiB in all, until one stays stuck past its own 300 ms deadline.
  std::string big(262144, 'x');
  Error failed;
  for (int i = 0; i < 400 && !failed; ++i) {
    auto [ctx, cancel] = Context::Background().WithTimeout(300ms);
    failed = conn->Write(ctx, big);
  }
  ASSERT_TRUE(failed) << "the peer never stopped reading";
  EXPECT_TRUE(failed.Is(ErrDeadlineExceeded())) << failed.Text();
  // Unusable from now on, whatever the next deadline. The bounds only tell
  // these from a wait on the stalled peer or the stream's five-second close
  // timer, however loaded the machine.
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(conn->Write(Context::Background(), "small"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  start = std::chrono::steady_clock::now();
  conn->Close(1000, "shutdown", 500ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

TEST_F(WebSocketTest, CloseAfterAWriteCutOffByItsContextDoesNotHang) {
  // A context that has already ended cuts the write off while the message
  // itself leaves at once: the stream still looks healthy when Close sends its
  // frame onto the dropped socket. Close used to wait out the stream's own
  // five-second close timer; the bound here only tells a hang from a close.
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "tls" : "plain");
    auto conn = MustDial(peer->Url("/record?key=cut_write", tls), TestCa());
    ASSERT_TRUE(conn);
    Error failed;
    // A write may complete before its ended context is noticed, so a single try proves nothing; up
    // to fifty are made until one is cut off.
    for (int i = 0; i < 50 && !failed; ++i) {
      auto [ctx, cancel] = Context::Background().WithCancel();
      cancel();
      failed = conn->Write(ctx, "hello");
    }
    ASSERT_TRUE(failed) << "no write was cut off";
    EXPECT_TRUE(failed.Is(ErrCanceled())) << failed.Text();
    auto start = std::chrono::steady_clock::now();
    conn->Close(1000, "shutdown", 500ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  }
}

TEST_F(WebSocketTest, WritesFromManyThreadsArriveWhole) {
  // Interleaved frames would make the peer fail the connection with a
  // protocol error (1002) instead of recording our normal close.
  std::string key = "many_writers";
  auto conn = MustDial(peer->Url("/record?key=" + key));
  ASSERT_TRUE(conn);
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      // Thread t sends 20000 + t copies of its own letter, from 20000 times 'a' to 20003 times
      // 'd'. With twenty rounds each, 80 messages compete for the one connection.
      std::string text(20000 + t, static_cast<char>('a' + t));
      for (int i = 0; i < 20; ++i) {
        auto [ctx, cancel] = Context::Background().WithTimeout(5s);
        // Counted in an atomic because four threads report here; the total is checked once they
        // are joined.
        if (conn->Write(ctx, text)) ++failures;
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(failures, 0);
  EXPECT_FALSE(conn->Close(1000, "shutdown"));
  EXPECT_EQ(CloseSeenByPeer(key)["code"], 1000);
}

TEST_F(WebSocketTest, AnswersPingsWhileReading) {
  // The peer pings with the payload and then reports the pong it got as "pong:hello". Nothing in
  // the test answers the ping, so the client has to do it while Read is pending.
  auto conn = MustDial(peer->Url("/ping?payload=hello"));
  ASSERT_TRUE(conn);
  auto [ctx, cancel] = Context::Background().WithTimeout(10s);
  auto msg = conn->Read(ctx);
  ASSERT_TRUE(msg.ok()) << msg.error().Text();
  EXPECT_EQ(msg->data, "pong:hello");
  conn->Close(1000, "shutdown");
}

TEST_F(WebSocketTest, AReadCutShortByItsContextLosesNoMessage) {
  auto conn = MustDial(peer->Url("/send?size=5&key=cut_short"));
  ASSERT_TRUE(conn);
  // A zero timeout has run out by the time Read starts. Read may still hand over a message that is
  // already there, or fail with the deadline error. In that case the error must not stick: the
  // next Read has to deliver the same five bytes.
  auto [expired, cancel] = Context::Background().WithTimeout(0s);
  auto first = conn->Read(expired);
  if (!first.ok()) {
    EXPECT_TRUE(first.error().Is(ErrDeadlineExceeded())) << first.error().Text();
    first = conn->Read(Context::Background());
  }
  ASSERT_TRUE(first.ok()) << first.error().Text();
  EXPECT_EQ(first->data, "aaaaa");
  conn->Close(1000, "shutdown");
}

TEST_F(WebSocketTest, ChecksTheServerCertificate) {
  // Trusted by the extra CA, by name and by address.
  for (std::string host : {"localhost", "127.0.0.1"}) {
    auto conn = MustDial(peer->Url("/headers", true, host), TestCa());
    ASSERT_TRUE(conn) << host;
    conn->Close(1000, "shutdown");
  }
  struct Case {
    std::string name;
    std::string url;
    std::string ca;
  };
  // The first case leaves only the system roots and the second adds a CA that did not sign this
  // server. The third pairs the second listener with its own CA, so that the name is what fails to
  // match.
  for (const Case& c : {Case{"unknown CA", peer->Url("/headers", true, "localhost"), ""},
                        Case{"other CA", peer->Url("/headers", true, "localhost"), peer->OtherCaPem()},
                        Case{"wrong host name", peer->OtherTlsUrl("/headers"), peer->OtherCaPem()}}) {
    SCOPED_TRACE(c.name);
    WsDialOptions o;
    o.extra_ca_pem = c.ca;
    auto [ctx, cancel] = Context::Background().WithTimeout(10s);
    auto conn = WsConnection::Dial(ctx, c.url, o);
    ASSERT_FALSE(conn.ok());
    EXPECT_NE(conn.error().Text().find("tls handshake"), std::string::npos) << conn.error().Text();
  }
  // Text that is not PEM fails while the CA is being loaded into the TLS context, before any
  // handshake.
  WsDialOptions junk;
  junk.extra_ca_pem = "not a certificate";
  EXPECT_FALSE(WsConnection::Dial(Context::Background(), peer->Url("/headers", true), junk).ok());
}

TEST_F(WebSocketTest, TheContextBoundsTheDial) {
  // A listener that never answers: the TCP connect succeeds (backlog), the upgrade never does.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, so bind takes any free one and getsockname below reads back which it was.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 8), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string url = "ws://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";

  auto [ctx, cancel] = Context::Background().WithTimeout(200ms);
  auto start = std::chrono::steady_clock::now();
  auto conn = WsConnection::Dial(ctx, url);
  ASSERT_FALSE(conn.ok());
  EXPECT_TRUE(conn.error().Is(ErrDeadlineExceeded())) << conn.error().Text();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms) << "ended before its deadline";

  auto [cctx, cancel2] = Context::Background().WithCancel();
  // This context has no deadline, so the blocked dial can end only through the cancel from the
  // other thread, and its error must say canceled rather than deadline exceeded.
  std::thread canceller([&] {
    std::this_thread::sleep_for(50ms);
    cancel2();
  });
  conn = WsConnection::Dial(cctx, url);
  // Joined before the next ASSERT, which may return from the test: destroying a joinable thread
  // would terminate the program.
  canceller.join();
  ASSERT_FALSE(conn.ok());
  EXPECT_TRUE(conn.error().Is(ErrCanceled())) << conn.error().Text();
  close(fd);
}

TEST_F(WebSocketTest, RefusesHeadersThatWouldChangeTheRequest) {
  // CR LF would end the header line and begin another, a name may be neither empty nor contain a
  // space, and a value may not hold a NUL. The explicit length 3 keeps that NUL in the string,
  // which would otherwise stop after "a".
  for (WsHeader h : {WsHeader{"Authorization", "Bearer a\r\nX-Injected: 1"}, WsHeader{"Bad Name", "v"},
                     WsHeader{"", "v"}, WsHeader{"X", std::string("a\0b", 3)}}) {
    WsDialOptions o;
    o.headers = {h};
    auto conn = WsConnection::Dial(Context::Background(), peer->Url("/headers"), o);
    ASSERT_FALSE(conn.ok()) << h.name;
    EXPECT_NE(conn.error().Text().find("invalid request header"), std::string::npos) << conn.error().Text();
  }
}

TEST_F(WebSocketTest, RefusedConnectionsAndBadAddressesFail) {
  // The first three are refused as addresses: wrong scheme, no host, user information. The last
  // one parses, but nothing is expected to listen on port 1, so the TCP connect fails.
  for (std::string url : {"http://127.0.0.1/", "ws://", "ws://user@127.0.0.1/", "ws://127.0.0.1:1/"}) {
    auto [ctx, cancel] = Context::Background().WithTimeout(5s);
    EXPECT_FALSE(WsConnection::Dial(ctx, url).ok()) << url;
  }
}

}  // namespace
}  // namespace vc::base
