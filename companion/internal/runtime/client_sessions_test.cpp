// Torrent commands keep a client's login between commands: against a small
// qBittorrent stand-in that counts logins and logouts and can end sessions.
#include <atomic>
#include <set>
#include <thread>

#include "companion/internal/base/http/http_client.h"
#include "companion/testing/daemons/stub_http_server.h"
#include "companion/testing/runtime/test_support.h"

namespace vc::runtime {
namespace {

using namespace testing;
using base::Json;
using vc::testing::StubHttpServer;
using vc::testing::StubReply;
using vc::testing::StubRequest;

// qBittorrent's session rules: a login with the right password gives a new
// SID; API calls need a live SID and get 403 otherwise; logout ends the SID.
class StubQbt {
 public:
  StubQbt() {
    auto s = StubHttpServer::Start([this](const StubRequest& r) { return Answer(r); });
    EXPECT_TRUE(s.ok()) << s.error().Text();
    if (s.ok()) server = std::move(s).value();
  }
  StubReply Answer(const StubRequest& r) {
    std::lock_guard lk(mu);
    if (r.target == "/api/v2/auth/login") {
      ++logins;
      if (r.body.find("password=" + password) == std::string::npos) return {200, {}, "Fails."};
      std::string sid = "s" + std::to_string(logins);
      live.insert(sid);
      return {200, {{"Set-Cookie", "SID=" + sid + "; HttpOnly; path=/"}}, "Ok."};
    }
    std::string cookie = r.Header("Cookie");
    std::string sid = cookie.rfind("SID=", 0) == 0 ? cookie.substr(4, cookie.find(';') - 4) : "";
    bool authed = live.count(sid) > 0;
    if (r.target == "/api/v2/auth/logout") {
      if (authed) {
        ++logouts;
        live.erase(sid);
      }
      return {200, {}, ""};
    }
    if (!authed) return {403, {}, "Forbidden"};
    if (fail_next_list && r.target == "/api/v2/torrents/info") {
      fail_next_list = false;
      return {500, {}, "busy"};
    }
    if (r.target == "/api/v2/torrents/info") return {200, {}, "[]"};
    if (r.target == "/api/v2/app/preferences") return {200, {}, R"({"dl_limit":0})"};
    if (r.target == "/api/v2/app/defaultSavePath") return {200, {}, "/tmp"};
    return {200, {}, ""};  // stop, start, setPreferences
  }
  // Ends the live sessions on the client's side (as its idle timeout does).
  void Expire() {
    std::lock_guard lk(mu);
    live.clear();
  }
  int Logins() {
    std::lock_guard lk(mu);
    return logins;
  }
  int Logouts() {
    std::lock_guard lk(mu);
    return logouts;
  }
  bool WaitLogouts(int n) {
    for (int i = 0; i < 500 && Logouts() < n; ++i) std::this_thread::sleep_for(5ms);
    return Logouts() == n;
  }

  std::unique_ptr<StubHttpServer> server;
  std::mutex mu;
  std::string password = "secret";
  std::set<std::string> live;  // session ids
  int logins = 0, logouts = 0;
  bool fail_next_list = false;
};

class ClientSessionsTest : public ::testing::Test {
 protected:
  void SetUp() override { base::HttpGlobalInit(); }
  void Make(std::chrono::milliseconds idle = 60s) {
    Options o = TestOptions(dir.path());
    o.timing.client_session_idle = idle;
    app = MustNew(std::move(o));
    Seed(*app, [&](config::Config& c) { c.clients = {QbtClient("q", "Stub", qbt.server->port())}; });
  }
  Json Send(const std::string& kind, const Json& body) {
    protocol::Frame req = Request(kind, body.dump());
    Error err = SessionCommands(*app).Handle(Context::Background(), writer, req);
    EXPECT_FALSE(err) << err.Text();
    last = writer.Last();
    return BodyOf(last);
  }
  void ExpectCommandsWork() {
    Send("torrent.list", {{"client_id", "q"}});
    EXPECT_EQ(last.t, "torrent.list_result") << last.body;
    Send("torrent.pause", {{"torrents", {{{"client_id", "q"}, {"hash", "abc"}}}}});
    EXPECT_EQ(last.t, "torrent.pause_result") << last.body;
    Send("torrent.get_prefs", {{"client_id", "q"}});
    EXPECT_EQ(last.t, "torrent.prefs_result") << last.body;
  }

  StubQbt qbt;
  TempDir dir;
  std::unique_ptr<App> app;
  RecordingWriter writer;
  protocol::Frame last;
};

TEST_F(ClientSessionsTest, CommandsShareOneLoginUntilTheRuntimeCloses) {
  Make();
  ExpectCommandsWork();
  ExpectCommandsWork();
  EXPECT_EQ(qbt.Logins(), 1);
  EXPECT_EQ(qbt.Logouts(), 0);
  EXPECT_EQ(Stored(*app).clients[0].auth_state, "ok");
  app->Close();
  EXPECT_EQ(qbt.Logouts(), 1);
}

TEST_F(ClientSessionsTest, StopLogsOut) {
  Make();
  ASSERT_FALSE(app->Start(Context::Background()));
  ExpectCommandsWork();
  ASSERT_FALSE(app->Stop(Context::Background()));
  EXPECT_EQ(qbt.Logouts(), 1);
  ExpectCommandsWork();  // commands after a stop log in afresh
  EXPECT_EQ(qbt.Logins(), 2);
}

TEST_F(ClientSessionsTest, AnExpiredSessionLogsInOnceMore) {
  Make();
  ExpectCommandsWork();
  qbt.Expire();
  ExpectCommandsWork();
  EXPECT_EQ(qbt.Logins(), 2);
  EXPECT_EQ(Stored(*app).clients[0].auth_state, "ok");

  // A password changed on the client: the one new login is refused and the
  // command reports it like any rejected login.
  qbt.Expire();
  {
    std::lock_guard lk(qbt.mu);
    qbt.password = "changed";
  }
  Json reply = Send("torrent.list", {{"client_id", "q"}});
  EXPECT_EQ(reply["code"], "client_unauthorised") << reply.dump();
  EXPECT_EQ(qbt.Logins(), 3);
  EXPECT_EQ(Stored(*app).clients[0].auth_state, "unauthorised");
}

TEST_F(ClientSessionsTest, IdleEndLogsOut) {
  Make(500ms);  // long enough that a loaded machine runs the three commands within one idle span
  ExpectCommandsWork();
  EXPECT_EQ(qbt.Logins(), 1);
  EXPECT_TRUE(qbt.WaitLogouts(1));
  ExpectCommandsWork();
  EXPECT_EQ(qbt.Logins(), 2);
}

TEST_F(ClientSessionsTest, RecordChangeAndFailureStartAFreshSession) {
  Make();
  ExpectCommandsWork();
  // Health marks alone keep the session.
  Seed(*app, [](config::Config& c) { c.clients[0].last_error = "noted"; });
  ExpectCommandsWork();
  EXPECT_EQ(qbt.Logins(), 1);

  auto rec = Stored(*app).clients[0];
  rec.label = "Renamed";
  ASSERT_TRUE(app->SaveClient(Context::Background(), rec).ok());
  EXPECT_TRUE(qbt.WaitLogouts(1));
  ExpectCommandsWork();
  EXPECT_EQ(qbt.Logins(), 2);

  ASSERT_FALSE(app->DeleteClient(Context::Background(), "q"));
  EXPECT_TRUE(qbt.WaitLogouts(2));

  // A failed command drops its adapter: the next one logs in again.
  Seed(*app, [&](config::Config& c) { c.clients = {QbtClient("q", "Stub", qbt.server->port())}; });
  ExpectCommandsWork();
  {
    std::lock_guard lk(qbt.mu);
    qbt.fail_next_list = true;
  }
  Json reply = Send("torrent.list", {{"client_id", "q"}});
  EXPECT_EQ(reply["code"], "client_error") << reply.dump();
  EXPECT_TRUE(qbt.WaitLogouts(3));
  ExpectCommandsWork();
  EXPECT_EQ(qbt.Logins(), 4);
}

TEST_F(ClientSessionsTest, ConcurrentCommandsEachGetAnAdapter) {
  Make();
  std::vector<std::jthread> threads;
  std::atomic<int> failed{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      RecordingWriter w;
      for (int i = 0; i < 5; ++i) {
        Error err =
            SessionCommands(*app).Handle(Context::Background(), w, Request("torrent.list", R"({"client_id":"q"})"));
        if (err || w.Last().t != "torrent.list_result") ++failed;
      }
    });
  threads.clear();
  EXPECT_EQ(failed.load(), 0);
  // Adapters beyond the one kept were logged out; closing logs out the rest.
  app->Close();
  EXPECT_EQ(qbt.Logouts(), qbt.Logins());
}

// Clients that do not answer a logout hold it up to the adapter's limit:
// logouts due together run side by side, so stopping waits for that limit
// once rather than once per client.
TEST(ClientSessionLogouts, LogoutsDueTogetherRunSideBySide) {
  enum class Ending { kCloseAll, kRecordsGone };
  for (Ending ending : {Ending::kCloseAll, Ending::kRecordsGone}) {
    SCOPED_TRACE(ending == Ending::kCloseAll ? "closing all" : "records gone");
    Gate gate;
    FakeAdapters fakes;
    fakes.For("")->close = [&] { gate.Arrive(); };
    ClientSessions sessions(fakes.registry, 60s);
    const int clients = 4;
    for (int i = 0; i < clients; ++i)
      ASSERT_FALSE(sessions.Run(QbtClient("c" + std::to_string(i), "C"), [](adapter::Client&) { return Error(); }));

    std::jthread ending_thread([&] {
      if (ending == Ending::kCloseAll) {
        sessions.CloseAll();
      } else {
        sessions.Retain({});
      }
    });
    EXPECT_TRUE(gate.WaitArrived(clients, 10s)) << "the logouts ran one after another";
    gate.Open();
    ending_thread.join();
    sessions.CloseAll();
  }
}

}  // namespace
}  // namespace vc::runtime
