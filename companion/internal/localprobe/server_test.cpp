#include "companion/internal/localprobe/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "companion/internal/base/text.h"
#include "companion/internal/platform/platform.h"
#include "companion/internal/protocol/kinds.h"
#include "companion/internal/protocol/stream.h"

namespace vc::localprobe {
namespace {

using namespace std::chrono_literals;
using protocol::Frame;

using Authorizer = std::function<base::Result<Session>(const base::Context&, const protocol::SignalProbeBody&)>;
using FrameHandler = std::function<base::Error(const base::Context&, const Session&, FrameWriter&, const Frame&)>;

// The runtime's hooks as two functions, so that each case writes only its own.
struct FunctionHooks : SessionHooks {
  FunctionHooks(Authorizer a, FrameHandler h) : authorize(std::move(a)), handle(std::move(h)) {}
  base::Result<Session> Authorize(const base::Context& ctx, const protocol::SignalProbeBody& probe) override {
    return authorize(ctx, probe);
  }
  base::Error HandleFrame(const base::Context& ctx, const Session& session, FrameWriter& writer,
                          const Frame& frame) override {
    return handle(ctx, session, writer, frame);
  }
  Authorizer authorize;
  FrameHandler handle;
};

std::shared_ptr<SessionHooks> Hooks(Authorizer a, FrameHandler h) {
  return std::make_shared<FunctionHooks>(std::move(a), std::move(h));
}

const std::string kNonce(64, 'a');

// A phone: a blocking TCP client speaking length-prefixed frames.
class Phone : private protocol::ByteReader, private protocol::ByteWriter {
 public:
  // `source`: the loopback address the phone connects from.
  explicit Phone(int port, const char* source = nullptr) {
    fd_ = vc::platform::OpenStreamSocket(AF_INET, false);
    if (source) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      inet_pton(AF_INET, source, &from.sin_addr);
      bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval tv{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Phone() { Close(); }
  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  void Send(const Frame& f) { ASSERT_FALSE(protocol::WriteStreamFrame(*this, f)); }
  void SendRaw(std::string_view bytes) { ASSERT_FALSE(Write(bytes)); }
  Frame Probe(const std::string& session_id = "s1", const std::string& token = "ok",
              const std::string& nonce = kNonce) {
    protocol::SignalProbeBody body{session_id, nonce, token};
    return *protocol::MakeFrame(protocol::kSignalProbe, body);
  }
  base::Result<Frame> Receive() { return protocol::ReadStreamFrame(*this); }
  // True when the server closed the connection (no more frames).
  bool SeesClose() {
    auto f = Receive();
    return !f.ok() && (f.error().Is(protocol::ErrEndOfStream()) || f.error().Text().find("reset") != std::string::npos);
  }

 private:
  base::Result<std::size_t> Read(std::span<char> buf) override {
    ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
    if (n < 0) return base::Error::New(std::string("recv: ") + std::strerror(errno));
    return static_cast<std::size_t>(n);
  }
  base::Error Write(std::string_view data) override {
    while (!data.empty()) {
      ssize_t n = vc::platform::SendNoSignal(fd_, data.data(), data.size());
      if (n <= 0) return base::Error::New(std::string("send: ") + std::strerror(errno));
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }
  int fd_ = -1;
  bool connected_ = false;
};

base::Json ErrorOf(const Frame& f) { return base::Json::parse(f.body); }

class LocalProbeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }
  void TearDown() override { server_.reset(); }  // its threads use the members below

  // Authorises "ok" (session from the phone), "mine" (a session id of the
  // server's choosing is empty: the probe's is kept), refuses "forbidden"
  // with a coded error and fails "boom" with a plain one.
  Authorizer TestAuthorizer() {
    return [](const base::Context&, const protocol::SignalProbeBody& probe) -> base::Result<Session> {
      if (probe.access_token == "forbidden")
        return protocol::NewFrameError("device_forbidden", "companion is not paired");
      if (probe.access_token == "boom") return base::Error::New("verifier exploded");
      return Session{"", "owner", "phone-1"};
    };
  }

  // Echoes every frame as "<kind>.result"; "refuse" gets a coded error, "fail" a plain one.
  FrameHandler EchoHandler() {
    return [this](const base::Context& ctx, const Session& s, FrameWriter& w, const Frame& f) -> base::Error {
      handled_++;
      if (f.t == "refuse")
        return protocol::NewFrameError("client_not_found", "client x is not configured", {{"client_id", "x"}});
      if (f.t == "fail") return base::Error::New("write failed");
      if (f.t == "wait_cancel") {
        ctx.SleepFor(30s);
        cancelled_ = ctx.Done();
        return {};
      }
      auto reply = protocol::MakeFrame(f.t + ".result", nullptr, "", f.sid, f.id);
      return w.WriteFrame(ctx, *reply);
    };
  }

  void StartServer(std::chrono::milliseconds read_timeout = 10s, ServerLimits limits = {}) {
    server_ = std::make_unique<Server>(
        [this](LogLevel level, std::string_view msg, std::string_view err) {
          std::lock_guard lk(log_mu_);
          logs_.push_back(std::string(level == LogLevel::kWarn ? "warn " : "debug ") + std::string(msg) + ": " +
                          std::string(err));
        },
        "127.0.0.1:0", kNonce, Hooks(TestAuthorizer(), EchoHandler()), read_timeout, limits);
    auto addr = server_->Start();
    ASSERT_TRUE(addr.ok()) << addr.error().Text();
    auto split = base::SplitHostPort(*addr);
    ASSERT_TRUE(split.ok());
    EXPECT_EQ(split->host, "127.0.0.1");
    port_ = std::stoi(split->port);
  }

  void Handshake(Phone& phone, const std::string& session_id = "s1") {
    phone.Send(phone.Probe(session_id));
    auto ok = phone.Receive();
    ASSERT_TRUE(ok.ok()) << ok.error().Text();
    ASSERT_EQ(ok->t, "signal.probe_ok");
  }

  void ClearLogs() {
    std::lock_guard lk(log_mu_);
    logs_.clear();
  }
  std::vector<std::string> Logs() {
    std::lock_guard lk(log_mu_);
    return logs_;
  }
  bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  bool HasLog(std::string_view prefix) {
    for (const auto& l : Logs())
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }

  std::unique_ptr<Server> server_;
  int port_ = 0;
  std::mutex log_mu_;
  std::vector<std::string> logs_;
  std::atomic<int> handled_{0};
  std::atomic<bool> cancelled_{false};
};

TEST_F(LocalProbeTest, RefusedHandshakesGetOneErrorFrameThenTheConnectionCloses) {
  StartServer();
  Phone tmp(port_);
  struct Case {
    std::string name;
    Frame first;
    std::string code;
    std::string message;  // prefix
  };
  std::vector<Case> cases = {
      {"not a probe", *protocol::MakeFrame("diag.ping", nullptr), "bad_request", "expected signal.probe"},
      {"body of the wrong type", protocol::MakeFrameWithBody(protocol::kSignalProbe, "5"), "bad_request",
       "parse signal.probe body: "},
      {"blank session id", tmp.Probe("   "), "bad_request", "session_id is required"},
      {"nonce in other letter case", tmp.Probe("s1", "ok", std::string(64, 'A')), "bad_request",
       "lan_nonce did not match the active local probe listener"},
      {"nonce of another length", tmp.Probe("s1", "ok", kNonce + "a"), "bad_request",
       "lan_nonce did not match the active local probe listener"},
      {"coded refusal", tmp.Probe("s1", "forbidden"), "device_forbidden", "companion is not paired"},
      {"plain failure", tmp.Probe("s1", "boom"), "internal_error", "verifier exploded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Phone phone(port_);
    phone.Send(c.first);
    auto reply = phone.Receive();
    ASSERT_TRUE(reply.ok()) << reply.error().Text();
    EXPECT_EQ(reply->t, "error");
    EXPECT_EQ(reply->in_reply_to, c.first.id);
    base::Json body = ErrorOf(*reply);
    EXPECT_EQ(body["code"], c.code);
    EXPECT_EQ(body["message"].get<std::string>().rfind(c.message, 0), 0u) << body.dump();
    EXPECT_TRUE(phone.SeesClose());
  }
  EXPECT_EQ(handled_, 0);
}

TEST_F(LocalProbeTest, AnAuthorisedSessionHandsFramesToTheHandlerInOrder) {
  StartServer();
  Phone phone(port_);
  Frame probe = phone.Probe("sess-9");
  phone.Send(probe);
  auto ok = phone.Receive();
  ASSERT_TRUE(ok.ok()) << ok.error().Text();
  EXPECT_EQ(ok->t, "signal.probe_ok");
  EXPECT_EQ(ok->sid, "sess-9");  // the authoriser named none: the probe's is kept
  EXPECT_EQ(ok->in_reply_to, probe.id);
  EXPECT_EQ(base::Json::parse(ok->body)["session_id"], "sess-9");

  // Without a sid the frame joins the session.
  Frame list = *protocol::MakeFrame("torrent.list", nullptr);
  phone.Send(list);
  auto reply = phone.Receive();
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->t, "torrent.list.result");
  EXPECT_EQ(reply->sid, "sess-9");
  EXPECT_EQ(reply->in_reply_to, list.id);

  // A coded handler error is told to the phone and the session goes on.
  Frame refuse = *protocol::MakeFrame("refuse", nullptr, "", "sess-9");
  phone.Send(refuse);
  reply = phone.Receive();
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->t, "error");
  EXPECT_EQ(reply->sid, "sess-9");
  EXPECT_EQ(ErrorOf(*reply), base::Json::parse(R"({"code":"client_not_found","message":"client x is not configured",)"
                                               R"("details":{"client_id":"x"}})"));
  Frame again = *protocol::MakeFrame("diag.ping", nullptr, "", "sess-9");
  phone.Send(again);
  reply = phone.Receive();
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->in_reply_to, again.id);

  // A frame of another session is refused and ends this one.
  Frame other = *protocol::MakeFrame("torrent.list", nullptr, "", "sess-other");
  phone.Send(other);
  reply = phone.Receive();
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->sid, "sess-other");
  EXPECT_EQ(reply->in_reply_to, other.id);
  EXPECT_EQ(ErrorOf(*reply)["message"], "sid did not match the authorised local session");
  EXPECT_TRUE(phone.SeesClose());
  EXPECT_EQ(handled_, 3);
}

TEST_F(LocalProbeTest, SessionEndings) {
  struct Case {
    std::string kind;
    std::string log;  // a debug line that must appear, or empty
  };
  for (const Case& c : {Case{"presence.bye", ""}, Case{"signal.abort", ""},
                        Case{"fail", "debug local probe session handler failed: write failed"}}) {
    SCOPED_TRACE(c.kind);
    ClearLogs();
    StartServer();
    Phone phone(port_);
    Handshake(phone);
    phone.Send(*protocol::MakeFrame(c.kind, nullptr));  // closed without an answer
    EXPECT_TRUE(phone.SeesClose());
    server_->CloseAll();
    if (!c.log.empty()) EXPECT_TRUE(HasLog(c.log)) << c.log;
    else EXPECT_TRUE(Logs().empty());
  }
}

TEST_F(LocalProbeTest, FramingLimitsHoldOnTheStream) {
  StartServer();
  // A frame of exactly the limit is read and handled.
  {
    Phone phone(port_);
    Handshake(phone);
    Frame big = protocol::MakeFrameWithBody("big", "\"\"", "", "s1");
    std::size_t base_size = protocol::EncodeFrame(big)->size();
    big.body = "\"" + std::string(protocol::kMaxFrameBytes - base_size, 'x') + "\"";
    ASSERT_EQ(protocol::EncodeFrame(big)->size(), protocol::kMaxFrameBytes);
    phone.Send(big);
    auto reply = phone.Receive();
    ASSERT_TRUE(reply.ok()) << reply.error().Text();
    EXPECT_EQ(reply->t, "big.result");
  }
  // Headers announcing 0 or more than the limit end the connection, in the
  // handshake and in the session, without waiting for the body.
  for (std::string header : {std::string("\x00\x00\x00\x00", 4), std::string("\x00\x04\x00\x01", 4),
                             std::string("\xff\xff\xff\xff", 4)}) {
    for (bool in_session : {false, true}) {
      ClearLogs();
      Phone phone(port_);
      if (in_session) Handshake(phone);
      phone.SendRaw(header);
      EXPECT_TRUE(phone.SeesClose());
      ASSERT_TRUE(WaitFor([&] { return !Logs().empty(); }));
      EXPECT_EQ(Logs()[0], std::string("debug local probe ") + (in_session ? "session " : "") +
                               "read failed: stream frame exceeds 262144 bytes");
    }
  }
}

TEST_F(LocalProbeTest, DeadlinesCutOffSilentAndSlowPeersButACleanCloseLogsNothing) {
  StartServer(300ms);
  struct Case {
    std::string name;
    bool handshake;
    bool trickle;
  };
  for (const Case& c : {Case{"silent before the probe", false, false}, Case{"silent in the session", true, false},
                        Case{"a frame sent byte by byte, too slowly", true, true}}) {
    SCOPED_TRACE(c.name);
    ClearLogs();
    Phone phone(port_);
    if (c.handshake) Handshake(phone);
    auto start = std::chrono::steady_clock::now();
    if (c.trickle) {
      std::string bytes = std::string("\x00\x00\x00\x40", 4) + std::string(64, ' ');
      for (char b : bytes) {
        if (vc::platform::SendNoSignal(phone.fd(), &b, 1) != 1) break;  // cut off
        std::this_thread::sleep_for(20ms);
        if (std::chrono::steady_clock::now() - start > 2s) break;
      }
    }
    EXPECT_TRUE(phone.SeesClose());
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 10s);  // only tells a close from a hang
    ASSERT_TRUE(WaitFor([&] { return !Logs().empty(); }));
    EXPECT_NE(Logs()[0].find("i/o timeout"), std::string::npos) << Logs()[0];
  }
  ClearLogs();
  {
    Phone phone(port_);
    Handshake(phone);
  }  // the phone hangs up between frames
  {
    Phone phone(port_);
  }  // and before the probe
  ASSERT_TRUE(WaitFor([&] { return server_->LiveConnections() == 0; }));
  EXPECT_TRUE(Logs().empty());
}

// Hosts holding every slot with silent connections cannot lock a phone out:
// at the cap (64) the oldest connection still in its handshake makes room.
TEST_F(LocalProbeTest, AtMost64ConnectionsAndSilentOnesMakeRoomForAPhone) {
  StartServer(20s);
  std::vector<std::unique_ptr<Phone>> silent;
  const char* sources[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};  // 16 each, their share
  for (int i = 0; i < 64; ++i) {
    silent.push_back(std::make_unique<Phone>(port_, sources[i % 4]));
    ASSERT_TRUE(silent.back()->connected());
  }
  ASSERT_TRUE(WaitFor([&] { return server_->LiveConnections() == 64; }));
  Phone phone(port_, "127.0.0.6");
  Handshake(phone);
  EXPECT_TRUE(silent.front()->SeesClose());
  ASSERT_TRUE(WaitFor([&] { return server_->LiveConnections() == 64; }));
}

// The connection that makes room is the oldest unfinished handshake of the
// address holding the most, so re-opening a cut connection only ever costs
// the crowd its own; sessions are never cut, and with nothing but sessions a
// newcomer is closed at once.
TEST_F(LocalProbeTest, AtTheCapTheCrowdMakesRoomAndSessionsStay) {
  ServerLimits limits;
  limits.max_connections = 4;
  limits.max_per_peer = 3;
  StartServer(20s, limits);
  Phone older(port_, "127.0.0.3");  // waited longest, but its address holds little
  ASSERT_TRUE(WaitFor([&] { return server_->LiveConnections() == 1; }));
  std::vector<std::unique_ptr<Phone>> crowd;
  for (int i = 0; i < 3; ++i) {
    crowd.push_back(std::make_unique<Phone>(port_, "127.0.0.2"));
    ASSERT_TRUE(WaitFor([&] { return server_->LiveConnections() == 2u + i; }));
  }
  Phone phone(port_, "127.0.0.6");
  Handshake(phone, "p1");
  EXPECT_TRUE(crowd[0]->SeesClose());
  Phone reopened(port_, "127.0.0.2");  // the crowd re-opens: its own next one goes
  EXPECT_TRUE(crowd[1]->SeesClose());
  phone.Send(*protocol::MakeFrame("echo", nullptr, "", "p1"));
  auto reply = phone.Receive();
  ASSERT_TRUE(reply.ok()) << reply.error().Text();
  EXPECT_EQ(reply->t, "echo.result");

  // Fill every slot with sessions: nothing can make room.
  std::vector<std::unique_ptr<Phone>> sessions;
  for (const char* source : {"127.0.0.3", "127.0.0.2", "127.0.0.4"}) {
    sessions.push_back(std::make_unique<Phone>(port_, source));
    Handshake(*sessions.back(), source);
  }
  ASSERT_TRUE(WaitFor([&] { return server_->LiveConnections() == 4; }));
  Phone over(port_, "127.0.0.5");
  EXPECT_TRUE(over.SeesClose());
  for (auto& s : sessions) {
    s->Send(*protocol::MakeFrame("echo", nullptr, "", ""));
    reply = s->Receive();
    ASSERT_TRUE(reply.ok()) << reply.error().Text();
    EXPECT_EQ(reply->t, "echo.result");
  }
}

// Idle unauthenticated connections cannot lock the phones out: one address
// holds at most its share of the slots, and a connection that has not sent
// its probe in time is closed.
TEST_F(LocalProbeTest, OnePeerHoldsAFairShareAndSilentHandshakesEnd) {
  ServerLimits limits;
  limits.handshake_timeout = 2s;
  limits.max_per_peer = 4;
  StartServer(20s, limits);
  std::vector<std::unique_ptr<Phone>> held;
  for (int i = 0; i < 4; ++i) held.push_back(std::make_unique<Phone>(port_, "127.0.0.7"));
  ASSERT_TRUE(WaitFor([&] { return server_->LiveConnections() == 4; }));
  const auto held_since = std::chrono::steady_clock::now();
  Phone fifth(port_, "127.0.0.7");
  EXPECT_TRUE(fifth.SeesClose());
  // At once, not after a time-out: the four opened before it are still open.
  EXPECT_EQ(server_->LiveConnections(), 4u);
  Phone other(port_, "127.0.0.8");
  Handshake(other);  // another address still gets in

  // The silent ones are closed after the handshake time-out, not before; the
  // authorised session stays.
  for (auto& p : held) EXPECT_TRUE(p->SeesClose());
  EXPECT_GE(std::chrono::steady_clock::now() - held_since, 1500ms);
  std::this_thread::sleep_for(400ms);
  other.Send(*protocol::MakeFrame("echo", nullptr, "", "s1"));
  auto reply = other.Receive();
  ASSERT_TRUE(reply.ok()) << reply.error().Text();
  EXPECT_EQ(reply->t, "echo.result");
}

// Out of descriptors, the accept loop waits and tries again instead of ending.
// The limit drops to the descriptors already open, so nothing the server does
// meanwhile can start a session (a new thread under the sanitizers wants a pipe).
TEST_F(LocalProbeTest, RunningOutOfDescriptorsPausesAcceptingOnly) {
  StartServer(20s);
  EXPECT_TRUE(server_->Accepting());
  // Made first: connecting takes no new descriptor, accepting does.
  std::vector<int> callers;
  for (int i = 0; i < 3; ++i) callers.push_back(vc::platform::OpenStreamSocket(AF_INET, false));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  int lowest_free = dup(0);
  ASSERT_GE(lowest_free, 0);
  close(lowest_free);
  rlimit none = old;
  none.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  int connected = 0;
  for (int fd : callers)
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) ++connected;
  const bool paused = WaitFor([&] { return HasLog("debug local probe accept paused"); });
  const std::size_t live = server_->LiveConnections();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
  EXPECT_EQ(connected, 3);
  EXPECT_TRUE(paused);
  EXPECT_EQ(live, 0u);
  for (int fd : callers) close(fd);

  Phone next(port_);
  Handshake(next);
  EXPECT_TRUE(server_->Accepting());
  EXPECT_FALSE(HasLog("warn local probe accept failed"));
  ASSERT_FALSE(server_->Shutdown(base::Context::Background()));
  EXPECT_FALSE(server_->Accepting());
}

TEST_F(LocalProbeTest, ShutdownStopsAcceptingAndCloseAllEndsTheSessions) {
  StartServer();
  Phone phone(port_);
  Handshake(phone);

  auto [ctx, cancel] = base::Context::Background().WithTimeout(5s);
  EXPECT_FALSE(server_->Shutdown(ctx));
  EXPECT_FALSE(server_->Shutdown(ctx));  // again: nothing to do
  Phone late(port_);
  EXPECT_FALSE(late.connected());

  // The open session goes on.
  Frame f = *protocol::MakeFrame("torrent.list", nullptr);
  phone.Send(f);
  auto reply = phone.Receive();
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->in_reply_to, f.id);

  // A handler that waits on its context is cut short by CloseAll.
  phone.Send(*protocol::MakeFrame("wait_cancel", nullptr));
  ASSERT_TRUE(WaitFor([&] { return handled_ == 2; }));
  auto start = std::chrono::steady_clock::now();
  server_->CloseAll();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(cancelled_);
  EXPECT_EQ(server_->LiveConnections(), 0u);
  EXPECT_TRUE(phone.SeesClose());
}

TEST_F(LocalProbeTest, AWriteThatMissesItsDeadlineBreaksTheConnection) {
  std::atomic<int> writes{0};
  base::Error first_failure, after;
  auto flood = [&](const base::Context& ctx, const Session&, FrameWriter& w, const Frame& f) -> base::Error {
    Frame big = protocol::MakeFrameWithBody("flood", "\"" + std::string(200000, 'x') + "\"", "", f.sid);
    for (int i = 0; i < 500; ++i) {
      if (base::Error err = w.WriteFrame(ctx, big)) {
        first_failure = err;
        after = w.WriteFrame(ctx, *protocol::MakeFrame("small", nullptr));
        return err;
      }
      ++writes;
    }
    return {};
  };
  server_ = std::make_unique<Server>(nullptr, "127.0.0.1:0", kNonce, Hooks(TestAuthorizer(), flood), 10s,
                                     ServerLimits{std::chrono::milliseconds(200), 64});
  auto addr = server_->Start();
  ASSERT_TRUE(addr.ok());
  Phone phone(std::stoi(base::SplitHostPort(*addr)->port));
  int small = 4096;
  setsockopt(phone.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  Handshake(phone);
  phone.Send(*protocol::MakeFrame("go", nullptr));  // the phone then reads nothing
  ASSERT_TRUE(WaitFor([&] { return server_->LiveConnections() == 0; }, 10s));
  ASSERT_TRUE(first_failure);
  EXPECT_NE(first_failure.Text().find("i/o timeout"), std::string::npos) << first_failure.Text();
  EXPECT_TRUE(after);  // unusable after a cut-off write
  EXPECT_LT(writes, 500);
}

TEST_F(LocalProbeTest, ConcurrentWritesOnOneConnectionNeverInterleave) {
  auto parts = [](const base::Context& ctx, const Session&, FrameWriter& w, const Frame& f) -> base::Error {
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
      writers.emplace_back([&, t] {
        Frame frame = protocol::MakeFrameWithBody("part", "\"" + std::string(30000 + t, 'a' + t) + "\"", "", f.sid);
        for (int i = 0; i < 10; ++i) w.WriteFrame(ctx, frame);
      });
    }
    for (auto& th : writers) th.join();
    return {};
  };
  server_ = std::make_unique<Server>(nullptr, "127.0.0.1:0", kNonce, Hooks(TestAuthorizer(), parts), 10s);
  auto addr = server_->Start();
  ASSERT_TRUE(addr.ok());
  Phone phone(std::stoi(base::SplitHostPort(*addr)->port));
  Handshake(phone);
  phone.Send(*protocol::MakeFrame("go", nullptr));
  for (int i = 0; i < 40; ++i) {
    auto f = phone.Receive();
    ASSERT_TRUE(f.ok()) << i << ": " << f.error().Text();
    std::string text = base::Json::parse(f->body).get<std::string>();
    EXPECT_EQ(text, std::string(text.size(), text[0]));
  }
}

TEST(LocalProbeServer, StartChecksItsAddressAndRunsOnce) {
  for (std::string address : {" ", "", "127.0.0.1", "127.0.0.1:no-such-service", "[::1]:0", "256.1.1.1:0"}) {
    Server s(nullptr, address, kNonce, nullptr, 1s);
    EXPECT_FALSE(s.Start().ok()) << "'" << address << "'";
  }
  Server s(nullptr, "0.0.0.0:0", kNonce, nullptr, 1s);
  auto addr = s.Start();
  ASSERT_TRUE(addr.ok()) << addr.error().Text();
  EXPECT_EQ(addr->rfind("0.0.0.0:", 0), 0u) << *addr;
  EXPECT_NE(*addr, "0.0.0.0:0");
  EXPECT_FALSE(s.Start().ok());
}

}  // namespace
}  // namespace vc::localprobe
