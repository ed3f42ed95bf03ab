// App as one object: snapshot, saves and queues, lifecycle with the admin
// server, client bookkeeping, and the supervisor driving a scripted presence
// session.
#include <netinet/in.h>
#include <pthread.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "companion/internal/base/base64.h"
#include "companion/internal/base/http/http_client.h"
#include "companion/internal/platform/platform.h"
#include "companion/internal/protocol/stream.h"
#include "companion/testing/runtime/test_support.h"

namespace vc::runtime {
namespace {

using namespace testing;
using base::Json;

// Builds an App on a temporary directory and watches it through its own calls, admin API requests,
// the stored config, recorded events and loopback sockets. A typical test fills Options, creates
// the App with MustNew, seeds a config, acts, and then compares the snapshot or the stored data.
// Doubles for presence, relay and LAN sessions enter through Options.extensions, so they are set
// before MustNew. The temporary directory and whatever a double captures by reference are declared
// ahead of the App, because they must outlive it. Results that come from background threads are
// awaited with Eventually instead of being read once.
Json ToJ(const base::OrderedJson& j) { return Json::parse(base::WriteJson(j)); }

// Stores a pairing that is complete enough for a supervisor to start a session. The secret values
// are distinctive strings, so a test can search encoded output for them, and the revoked-session
// test expects the default companion id.
void SeedPaired(App& app, const std::string& companion_id = "cmp_1") {
  Seed(app, [&](config::Config& c) {
    c.identity.companion_id = companion_id;
    c.identity.trust_owner_id = "owner_1";
    auto& p = c.identity.pairing;
    p.status = "paired";
    p.access_token = "access-secret";
    // Both expiries are taken from the system clock, one hour and 24 hours ahead, so the tokens
    // stay unexpired for the length of a test.
    p.access_token_expires_at = base::SystemNow().Add(std::chrono::hours(1));
    p.refresh_token = "refresh-secret";
    p.refresh_token_expires_at = base::SystemNow().Add(std::chrono::hours(24));
    p.private_key_pem = "private-secret";
  });
}

// Polls `pred` for up to 5 s.
template <class Pred>
bool Eventually(Pred pred) {
  // 500 rounds of 10 ms make up the 5 s; time spent inside the predicate comes on top. The
  // predicate runs on the calling thread, so state shared with other threads has to be atomic or
  // read through a synchronised call.
  for (int i = 0; i < 500; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One more try after the last sleep, so a change that arrives during it still counts.
  return pred();
}

TEST(AppObject, SnapshotBeforeStart) {
  TempDir dir;
  Options o = TestOptions(dir.path());  // default registry
  auto app = MustNew(o);
  Json s = ToJ(ToJson(app->GetSnapshot()));
  EXPECT_EQ(s["state"], "new");
  EXPECT_EQ(s["schema_version"], 0);
  // An unset time is written as the year 1 timestamp, not as null or a missing field.
  EXPECT_EQ(s["started_at"], "0001-01-01T00:00:00Z");
  EXPECT_EQ(s["stopped_at"], "0001-01-01T00:00:00Z");
  EXPECT_EQ(s["clients"], Json::array());
  // Array comparison includes order, so the adapter names must come out in exactly this sequence.
  EXPECT_EQ(s["registered_adapters"], Json({"deluge", "qbittorrent", "transmission"}));
  EXPECT_EQ(s["backend_status"]["pairing_status"], "");
  EXPECT_EQ(s["backend_status"]["presence_state"], "");
  EXPECT_EQ(s["backend_status"]["reconnect_attempts"], 0);

  // Calling EnsureConfig directly creates the default config and reports that in its result, but
  // the snapshot keeps its initial flag and schema version.
  auto created = app->EnsureConfig(Context::Background());
  ASSERT_TRUE(created.ok());
  EXPECT_TRUE(created->created);
  EXPECT_FALSE(app->GetSnapshot().default_config_created);
  EXPECT_EQ(app->GetSnapshot().schema_version, 0);
}

TEST(AppObject, PairedSnapshotCarriesNoSecrets) {
  TempDir dir;
  auto app = MustNew(TestOptions(dir.path()));
  SeedPaired(*app);
  Seed(*app, [](config::Config& c) {
    c.identity.companion_id = "cmp_1";
    c.identity.pairing.status = "paired";
    c.identity.pairing.access_token = "access-secret";
    c.identity.pairing.refresh_token = "refresh-secret";
    // Client credentials are added beside the pairing secrets, so the search below covers both
    // places where the config holds them.
    auto client = QbtClient("a", "Alpha");
    client.password = "pw-secret";
    client.api_key = "key-secret";
    c.clients = {client};
  });
  std::string text = base::WriteJson(ToJson(app->GetSnapshot()));
  // Values and field names are both searched: a name would reveal a secret field even if its value
  // were blank. The escaped quotes limit the match to the exact JSON string, so a longer name that
  // merely contains "password" would not fail the test.
  for (std::string secret : {"access-secret", "refresh-secret", "private-secret", "pw-secret", "key-secret",
                             "private_key_pem", "\"password\"", "\"api_key\"", "lan_nonce"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  // Expiry times may be shown. Finding one also proves that the pairing reached the output, so the
  // missing secrets are not just the result of an empty section.
  EXPECT_NE(text.find("access_token_expires_at"), std::string::npos);
  // The cache itself still holds them for the runtime's own use.
  EXPECT_EQ(app->CurrentConfig().identity.pairing.access_token, "access-secret");
}

TEST(AppObject, SavesSignalBothQueuesWithoutBlocking) {
  TempDir dir;
  auto app = MustNew(TestOptions(dir.path()));
  auto cfg = app->EnsureConfig(Context::Background())->config;
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(AppTestAccess::StoreConfig(*app, cfg));
  // Three saves leave one pending signal: the first take succeeds and the second finds nothing. A
  // consumer must therefore read the current config after waking and not count signals as saves.
  EXPECT_TRUE(AppTestAccess::BackendWake(*app).TryTake());
  EXPECT_FALSE(AppTestAccess::BackendWake(*app).TryTake());
  EXPECT_TRUE(app->PresenceSync().TryTake());
  EXPECT_EQ(app->GetBackendStatus().pairing_status, "unpaired");

  // A refused save keeps the cache, records last_error, and leaves "new" alone.
  cfg.identity.display_name = "";
  cfg.identity.agent_version = "";
  // The error returned to the caller is the same text that the snapshot shows as last_error.
  Error err = app->SaveConfig(Context::Background(), cfg);
  EXPECT_TRUE(err);
  EXPECT_EQ(app->GetSnapshot().last_error, err.Text());
  EXPECT_EQ(StateWord(app->GetSnapshot().state), "new");
  // The wake queue was emptied above, so a pending signal here could only have come from the
  // refused save.
  EXPECT_FALSE(AppTestAccess::BackendWake(*app).Pending());
}

// The admin reads keep their encoded reply only while what it shows is
// unchanged: after every kind of change each answers what a fresh encoding
// would, and the health summary's check time follows the clock.
TEST(AppObject, AdminReadsFollowEveryChange) {
  TempDir dir;
  Options o = TestOptions(dir.path());
  // The lambda shares ownership of the clock with the test, so the App can read it for as long as
  // it lives while the test moves it. The start value is 2023-11-14T22:13:20Z in milliseconds.
  auto clock = std::make_shared<std::atomic<int64_t>>(1'700'000'000'000);
  o.timing.now = [clock] { return Instant::FromUnixMilli(clock->load()); };
  auto app = MustNew(o);
  SeedPaired(*app);
  const Context ctx = Context::Background();
  AdminApi api(*app);
  // Compares admin replies byte for byte with a new encoding of the same state. This works because
  // the clock stands still between the two calls; with a running clock the health check times
  // could differ.
  auto expect_fresh = [&](const std::string& step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(api.Call("GET", "/v1/runtime").body, base::WriteJson(ToJson(app->GetSnapshot())));
    EXPECT_EQ(api.Call("GET", "/v1/health").body, base::WriteJson(ToJson(*app->GetHealthSummary(ctx))));
    EXPECT_EQ(api.Call("GET", "/v1/backend").body, base::WriteJson(ToJson(app->GetBackendStatus())));
    // The reads answer from the store's window of recent events: as the store lists them.
    auto newest = app->GetStore().ListDiagEvents(ctx, kHealthEventWindow);
    ASSERT_TRUE(newest.ok());
    EXPECT_EQ(api.Call("GET", "/v1/health").body,
              base::WriteJson(ToJson(BuildHealthSummary(app->GetSnapshot(), *newest, app->Now()))));
    // Each limit is checked against the store's own listing, so the number of events and their
    // order must both agree, for a short list as well as a long one.
    for (int64_t limit : {1, 7, 100, 150}) {
      base::OrderedJson list = base::OrderedJson::array();
      auto events = app->GetStore().ListDiagEvents(ctx, limit);
      ASSERT_TRUE(events.ok());
      for (const auto& e : *events) list.push_back(config::ToJson(e));
      EXPECT_EQ(api.Call("GET", "/v1/diagnostics?limit=" + std::to_string(limit)).body, base::WriteJson(list))
          << "limit " << limit;
    }
  };
  expect_fresh("first answers");
  // Nothing changed since the previous step, so this round covers a repeated answer rather than a
  // first one.
  expect_fresh("answered again");
  // Moves time alone, without touching config, presence or events. The check time must go from
  // 22:13:20 to 22:13:21.5 although no other data gives a reason to encode again.
  clock->fetch_add(1500);
  expect_fresh("later check time");
  EXPECT_EQ(Json::parse(api.Call("GET", "/v1/health").body)["checked_at"], "2023-11-14T22:13:21.5Z");
  ASSERT_TRUE(app->SaveClient(ctx, QbtClient("a", "Alpha")).ok());
  expect_fresh("client saved, event recorded");
  app->MarkPresenceConnecting();
  expect_fresh("presence connecting");
  app->SetBackendConnected("sess-9", 30);
  expect_fresh("presence connected");
  app->RecordEvent(ctx, "warn", "test.warn", "a warning");
  expect_fresh("warning recorded");
  ASSERT_FALSE(app->DeleteClient(ctx, "a"));
  expect_fresh("client deleted");
  // Every seventh event, starting with i = 0, is an error: 19 errors and 111 infos. Both levels
  // are thus spread over the whole run, including the part that falls out of the window.
  for (int i = 0; i < 130; ++i) app->RecordEvent(ctx, i % 7 ? "info" : "error", "test.many", "event");
  expect_fresh("more events than the window holds");
}

TEST(AppObject, DetectPlatform) {
  EXPECT_EQ(*App::DetectPlatform("darwin"), "macos");
  EXPECT_EQ(*App::DetectPlatform("windows"), "windows");
  // Plain "linux" maps to the headless variant, while a name outside the mapping gives an error
  // that quotes it.
  EXPECT_EQ(*App::DetectPlatform("linux"), "linux_headless");
  EXPECT_EQ(App::DetectPlatform("freebsd").error().Text(), "unsupported runtime platform \"freebsd\"");
}

TEST(AppLifecycle, StartStopWithTheAdminServer) {
  TempDir dir;
  auto app = MustNew(TestOptions(dir.path()));
  Seed(*app, [](config::Config& c) {
    c.admin.enabled = true;
    // Port 0 lets the kernel pick a free port, so parallel test runs do not collide. The real port
    // is then known only from the snapshot's admin_address.
    c.admin.listen_address = "127.0.0.1:0";
  });
  ASSERT_FALSE(app->Start(Context::Background()));
  // Starting a running App succeeds and changes nothing: the event check below still finds a
  // single runtime.started.
  ASSERT_FALSE(app->Start(Context::Background()));
  Snapshot s = app->GetSnapshot();
  EXPECT_EQ(StateWord(s.state), "running");
  EXPECT_FALSE(s.started_at.IsZero());
  ASSERT_FALSE(s.admin_address.empty());
  EXPECT_EQ(Events(*app, "runtime.started").size(), 1u);

  base::HttpGlobalInit();
  base::HttpClient http;
  base::HttpRequest req;
  req.url = "http://" + s.admin_address + "/v1/runtime";
  req.timeout = 5000ms;
  // Goes through a real socket, unlike the AdminApi helper used elsewhere, to show that the
  // listener itself is up and answering.
  auto res = http.Do(Context::Background(), req);
  ASSERT_TRUE(res.ok()) << res.error().Text();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(Json::parse(res->body)["state"], "running");

  ASSERT_FALSE(app->Stop(Context::Background()));
  EXPECT_EQ(StateWord(app->GetSnapshot().state), "stopped");
  EXPECT_TRUE(app->GetSnapshot().admin_address.empty());
  // A second Stop is accepted too and does not record another runtime.stopping event.
  ASSERT_FALSE(app->Stop(Context::Background()));
  EXPECT_EQ(Events(*app, "runtime.stopping").size(), 1u);

  Instant first = s.started_at;
  // A stopped App can be started again. The restart clears stopped_at and sets a started_at that
  // is not earlier than the first one.
  ASSERT_FALSE(app->Start(Context::Background()));
  EXPECT_TRUE(app->GetSnapshot().stopped_at.IsZero());
  EXPECT_GE(app->GetSnapshot().started_at, first);
  ASSERT_FALSE(app->Stop(Context::Background()));
  EXPECT_FALSE(app->Close());
}

TEST(AppLifecycle, AdminAddressInUseLeavesRunningWithTheError) {
  // This socket takes a loopback port first and keeps listening on it for the whole test, so the
  // App's own attempt to bind the same address must fail.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  socklen_t len = sizeof addr;
  // The bind was made with port 0, so the number the kernel chose has to be read back before it
  // can go into the config.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);

  TempDir dir;
  auto app = MustNew(TestOptions(dir.path()));
  Seed(*app, [&](config::Config& c) {
    c.admin.enabled = true;
    c.admin.listen_address = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  });
  Error err = app->Start(Context::Background());
  // Start reports the failure but the state is still "running", so a caller that gets an error
  // here still has to call Stop. The runtime.started event is recorded only for a start that gets
  // past the admin listener.
  ASSERT_TRUE(err);
  Snapshot s = app->GetSnapshot();
  EXPECT_EQ(StateWord(s.state), "running");
  EXPECT_EQ(s.last_error, err.Text());
  EXPECT_TRUE(Events(*app, "runtime.started").empty());
  // Leaves a wrongly started supervisor time to show itself. On an unpaired config it would set
  // the presence state to "disconnected", so an empty word means that it did not run.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(PresenceWord(app->GetBackendStatus().presence_state), "") << "no supervisor ran";
  EXPECT_FALSE(app->Stop(Context::Background()));
  EXPECT_EQ(StateWord(app->GetSnapshot().state), "stopped");
  close(fd);
}

// A loopback listener that records what one torrent-client request sends
// and refuses it.
class RecordingPeer {
 public:
  // The socket is bound and listening before the thread starts, so port() is valid as soon as the
  // object exists and the thread sees finished fields.
  RecordingPeer() {
    fd_ = vc::platform::OpenStreamSocket(AF_INET, false);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // A failure is recorded without leaving the constructor, because googletest's fatal assertions
    // return from the function and cannot be used in one.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      ADD_FAILURE() << "listen";
    port_ = ntohs(a.sin_port);
    thread_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        pollfd p{fd_, POLLIN, 0};
        // The short timeout bounds how long a stop request waits while no connection comes in; a
        // blocking accept could hold up the destructor forever.
        if (::poll(&p, 1, 20) <= 0) continue;
        int c = vc::platform::AcceptConnection(fd_, false);
        if (c < 0) continue;
        char buf[4096];
        // Collects bytes until the client closes or stays quiet for 200 ms. The request is not
        // parsed, so headers and body that arrive in separate pieces are both caught, and the
        // reply goes out only after that pause.
        for (pollfd q{c, POLLIN, 0}; ::poll(&q, 1, 200) > 0;) {
          ssize_t n = ::read(c, buf, sizeof buf);
          if (n <= 0) break;
          // Taken per chunk, so Seen() can read while a connection is still open.
          std::lock_guard lk(mu_);
          seen_.append(buf, static_cast<size_t>(n));
        }
        // The zero length and the close header tell the client that the reply is complete. The
        // array size is written less one to leave out the terminating NUL.
        static const char kReply[] = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        (void)!::write(c, kReply, sizeof kReply - 1);
        ::close(c);
      }
    });
  }
  ~RecordingPeer() {
    // Assigning an empty jthread asks the old thread to stop and joins it. This must come before
    // the close, or the loop could poll a descriptor that is gone or already reused.
    thread_ = {};
    ::close(fd_);
  }
  int port() const { return port_; }
  std::string Seen() {
    std::lock_guard lk(mu_);
    return seen_;
  }

 private:
  int fd_ = -1, port_ = 0;
  std::mutex mu_;
  std::string seen_;
  std::jthread thread_;
};

// A client saved again with an empty password keeps the stored one only for
// the same endpoint; for a new one it stays empty, so the next test never
// sends the old password to the new host.
TEST(ClientBookkeeping, StoredSecretsStayWithTheirEndpoint) {
  TempDir dir;
  auto app = MustNew(TestOptions(dir.path()));
  Seed(*app, [](config::Config&) {});
  const Context bg = Context::Background();
  struct Case {
    const char* name;
    std::function<void(config::ClientConfig&)> change;
    bool kept;
  };
  // Type, host, port and TLS together make up the endpoint; the label does not. Hosts match
  // regardless of case and surrounding blanks, so " LOCALHOST " still counts as "localhost". The
  // flag applies to the password and the API key alike.
  const Case cases[] = {
      {"same endpoint, new label", [](config::ClientConfig& c) { c.label = "Renamed"; }, true},
      {"host case and blanks", [](config::ClientConfig& c) { c.host = " LOCALHOST "; }, true},
      {"new host", [](config::ClientConfig& c) { c.host = "127.0.0.2"; }, false},
      {"new port", [](config::ClientConfig& c) { c.port = 8081; }, false},
      {"TLS switched", [](config::ClientConfig& c) { c.use_tls = true; }, false},
      {"new type", [](config::ClientConfig& c) { c.type = "transmission"; }, false},
  };
  for (const auto& tc : cases) {
    // Each round first saves a client with both credentials filled in, which restores what the
    // previous case may have dropped. The cases therefore do not depend on their order.
    auto first = QbtClient("qb", "QB", 8080, "localhost");
    first.api_key = "key-1";
    ASSERT_TRUE(app->SaveClient(bg, first).ok()) << tc.name;
    auto again = QbtClient("qb", "QB", 8080, "localhost");
    again.password = "";
    tc.change(again);
    ASSERT_TRUE(app->SaveClient(bg, again).ok()) << tc.name;
    auto stored = Stored(*app).clients.at(0);
    EXPECT_EQ(stored.password, tc.kept ? "secret" : "") << tc.name;
    EXPECT_EQ(stored.api_key, tc.kept ? "key-1" : "") << tc.name;
  }

  // End to end: moved to another port, the next test logs in without it.
  for (const char* type : {"qbittorrent", "transmission"}) {
    RecordingPeer peer;
    auto home = QbtClient("c", "C", 8080);
    home.type = type;
    home.password = "old-home-password";
    ASSERT_TRUE(app->SaveClient(bg, home).ok());
    auto moved = home;
    moved.port = peer.port();
    moved.password = "";
    ASSERT_TRUE(app->SaveClient(bg, moved).ok());
    // The peer refuses the login, yet the call succeeds: a client that fails its probe is not an
    // error of ProbeClients.
    ASSERT_TRUE(app->ProbeClients(bg, "c").ok());
    // Shows that the probe did reach the peer; without this the two searches below would pass on
    // an empty recording.
    EXPECT_NE(peer.Seen(), "") << type;
    EXPECT_EQ(peer.Seen().find("old-home-password"), std::string::npos) << type;
    // HTTP basic authentication sends user and password joined by a colon in base64, which the
    // plain-text search above would miss.
    EXPECT_EQ(peer.Seen().find(base::Base64StdEncode("admin:old-home-password")), std::string::npos) << type;
  }
}

// Runs fn on a thread with a 512 KiB stack (macOS's default for secondary threads).
void OnSmallStack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 512 * 1024);
  pthread_t t;
  auto call = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&t, &attr, call, const_cast<std::function<void()>*>(&fn)), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

// Nesting from outside is refused when read; what is accepted is safe to
// copy, compare and write on a small stack.
TEST(ClientBookkeeping, DeeplyNestedCapabilitiesAreRefused) {
  TempDir dir;
  auto app = MustNew(TestOptions(dir.path()));
  Seed(*app, [](config::Config&) {});
  // Nests the given number of empty arrays inside two objects: depth 3 gives "deep":[[[]]]. The
  // 5000 case must be refused and the 90 case accepted, so the limit lies between them.
  auto body = [](int depth) {
    return R"({"id":"qb","label":"QB","type":"qbittorrent","host_kind":"local","host":"127.0.0.1","port":8080,)"
           R"("capabilities":{"deep":)" +
           std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']') + "}}";
  };
  AdminApi api(*app);
  OnSmallStack([&] {
    auto refused = api.Call("POST", "/v1/clients/save", body(5000));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, "invalid client config: exceeded max depth\n");
    auto saved = api.Call("POST", "/v1/clients/save", body(90));
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(Stored(*app).clients.size(), 1u);
    // The accepted value also has to survive being copied into a snapshot and encoded again, still
    // nested.
    EXPECT_NE(base::WriteJson(ToJson(app->GetSnapshot())).find("[[[["), std::string::npos);
  });
  EXPECT_EQ(Stored(*app).clients.at(0).capabilities["deep"].is_array(), true);
}

TEST(ClientBookkeeping, SaveDeleteRenameAndProbe) {
  TempDir dir;
  FakeAdapters fakes;
  // The relay keeps a reference to this vector, so it is declared before the options and the App
  // that hold the relay.
  std::vector<std::string> reset_ids;
  Options o = TestOptions(dir.path(), fakes.registry);
  // Notes each client id the App asks the relay to forget. The test uses the list to see that an
  // accepted save drops relay state for that client and a refused one does not.
  struct RecordingRelay : RelayHandler {
    std::vector<std::string>& forgotten;
    explicit RecordingRelay(std::vector<std::string>& f) : forgotten(f) {}
    Error HandleHttpRequest(App&, const Context&, SessionWriter&, const protocol::Frame&) override { return {}; }
    void ForgetClient(const std::string& id) override { forgotten.push_back(id); }
  };
  o.extensions.relay = std::make_shared<RecordingRelay>(reset_ids);
  auto app = MustNew(o);
  Seed(*app, [](config::Config&) {});
  const Context bg = Context::Background();

  // An empty id asks the App to generate one, which must be 16 lowercase hex digits.
  auto c = QbtClient("", "Alpha");
  c.ca_cert_pem = "PEM";
  c.api_key = "k1";
  auto saved = app->SaveClient(bg, c);
  ASSERT_TRUE(saved.ok()) << saved.error().Text();
  ASSERT_EQ(saved->id.size(), 16u);
  EXPECT_EQ(saved->id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(saved->auth_state, "unknown");
  const std::string id = saved->id;

  // Empty credentials keep the stored ones; everything else is replaced.
  auto again = QbtClient(id, "Alpha 2");
  again.password = "";
  again.api_key = "";
  ASSERT_TRUE(app->SaveClient(bg, again).ok());
  auto stored = Stored(*app).clients;
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].label, "Alpha 2");
  EXPECT_EQ(stored[0].password, "secret");
  EXPECT_EQ(stored[0].api_key, "k1");
  // The certificate does not fall under the keep-if-empty rule: the stored "PEM" is replaced by
  // the empty value.
  EXPECT_EQ(stored[0].ca_cert_pem, "");
  EXPECT_EQ(reset_ids, (std::vector<std::string>{id, id}));

  // JSON forms never show the credentials; a broken body or record changes nothing.
  AdminApi api(*app);
  // The key is spelled "ID" on purpose. The save must still find the existing client, since
  // otherwise a second one would be added and the first would keep its old password.
  auto json = api.Call("POST", "/v1/clients/save", R"({"ID":")" + id + R"(","label":"Alpha 3","type":"qbittorrent",
      "host_kind":"local","host":"127.0.0.1","port":8080,"password":"new"})");
  ASSERT_EQ(json.status, 200) << json.body;
  EXPECT_EQ(json.body.find("password"), std::string::npos);
  EXPECT_EQ(Stored(*app).clients[0].password, "new");
  auto bad = api.Call("POST", "/v1/clients/save", "{");
  EXPECT_EQ(bad.status, 400);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // parser's own wording after it is left open.
  EXPECT_EQ(bad.body.rfind("invalid client config: ", 0), 0u);
  auto invalid = app->SaveClient(bg, QbtClient(id, "Alpha", 8080, ""));
  EXPECT_EQ(invalid.error().Text(), "client " + id + " host is required");
  // Three accepted saves give three events and three relay resets. The broken body and the client
  // without a host add to neither.
  EXPECT_EQ(Events(*app, "client.saved").size(), 3u);
  EXPECT_EQ(reset_ids.size(), 3u);

  // Probing: success, a failure with its own text, and an open failure.
  auto t = QbtClient("t", "Transmission box");
  t.type = "transmission";
  // A fixed old time, so the probe below can show that a failure keeps the last success instead of
  // clearing or renewing it.
  t.last_ok_at = base::Instant::FromUnix(1000, 0);
  ASSERT_TRUE(app->SaveClient(bg, t).ok());
  fakes.For(id)->health = [](const Context&, adapter::Health* h) {
    h->auth_state = "ok";
    h->capabilities["torrents"] = true;
    return Error();
  };
  // An empty id probes all clients, and the results come back in stored order: the qBittorrent
  // client first, then "t".
  auto probed = app->ProbeClients(bg, "");
  ASSERT_TRUE(probed.ok()) << probed.error().Text();
  ASSERT_EQ(probed->size(), 2u);
  EXPECT_EQ((*probed)[0].auth_state, "ok");
  EXPECT_EQ((*probed)[0].capabilities, Json({{"torrents", true}}));
  EXPECT_FALSE((*probed)[0].last_ok_at.IsZero());
  EXPECT_EQ((*probed)[1].auth_state, "unknown");
  EXPECT_FALSE((*probed)[1].last_error.empty());
  EXPECT_EQ((*probed)[1].last_ok_at, base::Instant::FromUnix(1000, 0));

  // Fills in the health record and also returns an error. The record's text "bad login" is what
  // gets stored, not the error's "login: 403".
  fakes.For(id)->health = [](const Context&, adapter::Health* h) {
    h->auth_state = "unauthorised";
    h->last_error = "bad login";
    return Error::New("login: 403");
  };
  probed = app->ProbeClients(bg, id);
  ASSERT_TRUE(probed.ok());
  EXPECT_EQ(probed->size(), 2u) << "every client is returned";
  EXPECT_EQ(Stored(*app).clients[0].last_error, "bad login");
  EXPECT_EQ(app->ProbeClients(bg, "nope").error().Text(), "client nope is not configured");
  auto probe_json = api.Call("POST", "/v1/clients/probe");
  ASSERT_EQ(probe_json.status, 200) << probe_json.body;
  EXPECT_EQ(probe_json.body.find("password"), std::string::npos);

  EXPECT_EQ(app->UpdateDisplayName(bg, "  ").Text(), "display name is required");
  // The limit counts characters, not bytes; a name over it is never stored.
  std::string longest;
  // This character takes two bytes in UTF-8, so the name is 256 characters but 512 bytes and would
  // fail a limit counted in bytes.
  for (int i = 0; i < 256; ++i) longest += "\u00e9";
  ASSERT_FALSE(app->UpdateDisplayName(bg, longest));
  EXPECT_EQ(Stored(*app).identity.display_name, longest);
  // One name is a single character over the limit, the other is 1,048,576 bytes long. The stored
  // name is compared again afterwards to show that neither was saved, not even cut short.
  for (const std::string& too_long : {longest + "e", std::string(1 << 20, 'n')})
    EXPECT_EQ(app->UpdateDisplayName(bg, too_long).Text(), "display name is longer than 256 characters");
  EXPECT_EQ(Stored(*app).identity.display_name, longest);
  // Surrounding blanks are removed before the name is stored, which is also why the name of two
  // blanks above counts as missing.
  ASSERT_FALSE(app->UpdateDisplayName(bg, " Den PC "));
  EXPECT_EQ(Stored(*app).identity.display_name, "Den PC");

  EXPECT_EQ(app->DeleteClient(bg, "nope").Text(), "client nope not found");
  auto del = api.Call("POST", "/v1/clients/delete", R"({"client_id":")" + id + "\"}");
  ASSERT_EQ(del.status, 200) << del.body;
  EXPECT_EQ(del.body, R"({"deleted":")" + id + "\"}");
  EXPECT_EQ(Stored(*app).clients.size(), 1u);
  // The attempt to delete "nope" leaves no event, so the single one belongs to the real deletion.
  EXPECT_EQ(Events(*app, "client.deleted").size(), 1u);
}

// A blocking socket as the frame stream's two ends.
struct SocketStream : protocol::ByteReader, protocol::ByteWriter {
  // Borrowed, not owned: the test that opened the socket closes it.
  int fd;
  explicit SocketStream(int f) : fd(f) {}
  Result<size_t> Read(std::span<char> buf) override {
    // A closed connection gives 0, which is passed on as a zero-byte read and not as an error,
    // leaving the frame reader to deal with the end of the stream.
    ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n < 0) return Error::New("recv failed");
    return static_cast<size_t>(n);
  }
  Error Write(std::string_view data) override {
    // A partial send is treated as a failure, since the rest of the frame would otherwise be lost
    // without notice.
    if (vc::platform::SendNoSignal(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
      return Error::New("send failed");
    return {};
  }
};

// The LAN probe listener hands an authorised session's frames to the
// session command layer; Close ends a session that is still open.
// Another process's saves (here: a second App on the same file, with its own
// connection) reach a running companion's cache; its own saves are not
// undone by them.
TEST(AppLifecycle, RunningCompanionSeesSavesOfOtherProcesses) {
  TempDir dir;
  auto running = MustNew(TestOptions(dir.path()));
  auto other = MustNew(TestOptions(dir.path()));
  Seed(*running, [](config::Config&) {});
  ASSERT_FALSE(running->Start(Context::Background()));

  ASSERT_TRUE(other->SaveClient(Context::Background(), QbtClient("qb", "QB")).ok());
  // Reads the running App's cache and not the store, because the store would show the other App's
  // save even if the cache never followed.
  auto cached_ids = [&] {
    std::vector<std::string> ids;
    for (const auto& c : running->CurrentConfig().clients) ids.push_back(c.id);
    return ids;
  };
  EXPECT_TRUE(Eventually([&] { return cached_ids() == std::vector<std::string>{"qb"}; }));

  // Writes of both sides interleave without loss.
  ASSERT_TRUE(running->SaveClient(Context::Background(), QbtClient("mine", "Mine")).ok());
  // The other App deletes its client after the first one has added "mine". If it wrote back the
  // config as it last knew it, "mine" would disappear with the deletion.
  ASSERT_FALSE(other->DeleteClient(Context::Background(), "qb"));
  EXPECT_TRUE(Eventually([&] { return cached_ids() == std::vector<std::string>{"mine"}; }));
  EXPECT_EQ(Stored(*other).clients.size(), 1u);
  // So do its events, in the recent events the admin reads show.
  AdminApi running_api(*running);
  EXPECT_TRUE(Eventually([&] {
    return running_api.Call("GET", "/v1/diagnostics?limit=100").body.find("client qb deleted") != std::string::npos;
  }));
  ASSERT_FALSE(running->Stop(Context::Background()));
}

TEST(AppLifecycle, LanSessionReachesTheCommandLayerAndCloseEndsIt) {
  TempDir dir;
  Options o = TestOptions(dir.path());
  // Every probe is authorised; frames go straight to the session command layer.
  struct OpenSessions : LanSessions {
    // Takes the session id from the probe, so the request sent later with "lan-1" belongs to this
    // session.
    Result<localprobe::Session> Authorize(App&, const Context&, const protocol::SignalProbeBody& probe) override {
      return localprobe::Session{probe.session_id, "owner_1", "phone_1"};
    }
    Error HandleFrame(App& app, const Context& ctx, const localprobe::Session&, localprobe::FrameWriter& w,
                      const protocol::Frame& frame) override {
      // Gives the frame and its writer directly to the command layer, so the reply the test reads
      // is that layer's own.
      return SessionCommands(app).Handle(ctx, w, frame);
    }
  };
  o.extensions.lan = std::make_shared<OpenSessions>();
  auto app = MustNew(o);
  Seed(*app, [](config::Config&) {});
  ASSERT_FALSE(app->Start(Context::Background()));
  std::string address = AppTestAccess::LanAddress(*app);
  ASSERT_FALSE(address.empty());
  ASSERT_EQ(Events(*app, "local_probe.started").size(), 1u);
  EXPECT_GT(app->GetSnapshot().local_network.listen_port, 0);
  auto started = Events(*app, "runtime.started");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].details["local_probe_address"], address);

  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(app->GetSnapshot().local_network.listen_port));
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  SocketStream stream(fd);
  // The nonce comes from the running App, while the token can be any text because Authorize above
  // does not look at it. The probe must be the first frame and be answered before a command
  // follows.
  protocol::SignalProbeBody probe{"lan-1", AppTestAccess::LanNonce(*app), "token"};
  ASSERT_FALSE(protocol::WriteStreamFrame(
      stream, protocol::MakeFrameWithBody("signal.probe", protocol::EncodeBody(probe).value())));
  auto ok = protocol::ReadStreamFrame(stream);
  ASSERT_TRUE(ok.ok()) << ok.error().Text();
  EXPECT_EQ(ok->t, "signal.probe_ok");
  auto request = protocol::MakeFrameWithBody("diag.companion_status", "", {}, "lan-1");
  ASSERT_FALSE(protocol::WriteStreamFrame(stream, request));
  auto reply = protocol::ReadStreamFrame(stream);
  ASSERT_TRUE(reply.ok()) << reply.error().Text();
  EXPECT_EQ(reply->t, "diag.companion_status");
  EXPECT_EQ(reply->in_reply_to, request.id);

  // Stop takes the listener down, so the port goes back to 0, but the session accepted earlier may
  // still be open; ending it is left to Close.
  ASSERT_FALSE(app->Stop(Context::Background()));
  EXPECT_EQ(app->GetSnapshot().local_network.listen_port, 0);
  EXPECT_FALSE(app->Close());  // the session still open is ended and joined
  // The read blocks while the connection is open, so it returns with an error only because the App
  // has closed its end.
  auto end = protocol::ReadStreamFrame(stream);
  EXPECT_FALSE(end.ok());
  close(fd);
}

// The supervisor with a scripted presence session.
class Supervised : public ::testing::Test {
 protected:
  // A null run function leaves the presence extension unset, for tests whose App is not paired.
  // The callbacks run on the supervisor thread, so counters and flags they share with a running
  // test are atomic.
  std::unique_ptr<App> Make(std::function<Error(App&, const Context&, const config::Config&)> run,
                            std::function<std::optional<std::string>(const Error&)> classify = nullptr) {
    Options o = TestOptions(dir.path());
    if (run) o.extensions.presence = std::make_shared<ScriptedPresence>(std::move(run), std::move(classify));
    return MustNew(o);
  }
  // A fixture member, so it outlives the App, which is local to the test body.
  TempDir dir;
};

TEST_F(Supervised, UnpairedMarksPresenceDisconnected) {
  auto app = Make(nullptr);
  Seed(*app, [](config::Config&) {});
  ASSERT_FALSE(app->Start(Context::Background()));
  // The supervisor sets this from its own thread some time after Start returns, hence the wait.
  EXPECT_TRUE(Eventually([&] { return PresenceWord(app->GetBackendStatus().presence_state) == "disconnected"; }));
  EXPECT_EQ(app->GetBackendStatus().last_disconnect_reason, "unpaired");
  EXPECT_EQ(app->GetBackendStatus().pairing_status, "unpaired");
  ASSERT_FALSE(app->Stop(Context::Background()));
}

TEST_F(Supervised, RevokedSessionResetsThePairingAndTheLoopGoesOn) {
  std::atomic<int> sessions = 0;
  // A plain string written on the supervisor thread. It is read only after Stop has waited for
  // that thread, while the counter beside it is atomic.
  std::string seen_companion;
  auto app = Make(
      [&](App& a, const Context&, const config::Config& cfg) {
        a.MarkPresenceConnecting();
        seen_companion = cfg.identity.companion_id;
        ++sessions;
        return Error::New("websocket closed: 4000 revoked");
      },
      [](const Error& e) -> std::optional<std::string> {
        // A returned text marks the error as final and becomes the reason in the pairing.reset
        // event. An empty optional would leave it an ordinary failure to be retried.
        if (e.Text().find("revoked") != std::string::npos) return "companion was revoked from another device";
        return std::nullopt;
      });
  SeedPaired(*app);
  ASSERT_FALSE(app->Start(Context::Background()));
  ASSERT_TRUE(Eventually([&] { return Stored(*app).identity.pairing.status == "unpaired"; }));
  EXPECT_TRUE(Eventually([&] { return app->GetBackendStatus().last_disconnect_reason == "unpaired"; }));
  ASSERT_FALSE(app->Stop(Context::Background()));
  // After the reset the loop sees an unpaired config and reports that as the disconnect reason
  // instead of starting a second session.
  EXPECT_EQ(sessions, 1);
  EXPECT_EQ(seen_companion, "cmp_1");
  auto resets = Events(*app, "pairing.reset");
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_EQ(resets[0].details["reason"], "companion was revoked from another device");
  EXPECT_TRUE(Stored(*app).identity.trust_owner_id.empty());
}

TEST_F(Supervised, FailedSessionIsRetriedAndStopCancelsARunningOne) {
  std::atomic<int> sessions = 0;
  auto app = Make([&](App& a, const Context& ctx, const config::Config&) -> Error {
    a.MarkPresenceConnecting();
    // The first two sessions fail and the third connects. The attempt counter checked below is 3,
    // so it includes the attempt that succeeded.
    if (++sessions < 3) return Error::New("dial: connection refused");
    // Stays connected until the runtime stops.
    a.SetBackendConnected("ps_1", 25);
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lk(m);
    // The predicate is never true and nobody signals the local condition variable, so cancelling
    // the context is the one thing that ends this wait.
    ctx.Wait(lk, cv, [] { return false; });
    a.SetPresenceDisconnected("shutdown", "");
    return {};
  });
  SeedPaired(*app);
  ASSERT_FALSE(app->Start(Context::Background()));
  ASSERT_TRUE(Eventually([&] { return PresenceWord(app->GetBackendStatus().presence_state) == "connected"; }));
  EXPECT_EQ(app->GetBackendStatus().reconnect_attempts, 3);
  auto start = std::chrono::steady_clock::now();
  ASSERT_FALSE(app->Stop(Context::Background()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(PresenceWord(app->GetBackendStatus().presence_state), "disconnected");
  EXPECT_EQ(app->GetBackendStatus().last_disconnect_reason, "shutdown");
  EXPECT_EQ(app->GetBackendStatus().last_error, "") << "the connected session cleared it";
}

// A save made while a session runs ends the retry wait after it at once.
TEST_F(Supervised, SaveDuringASessionEndsTheRetryWait) {
  std::atomic<int> sessions = 0;
  Options o = TestOptions(dir.path());
  // Far longer than the 5 s that Eventually allows, so a second session within that time proves
  // the wait was cut short.
  o.timing.retry_wait = 60s;
  o.extensions.presence = std::make_shared<ScriptedPresence>([&](App& a, const Context&, const config::Config&) {
    // Only the first session saves. The later ones must not, or each would cancel the wait after
    // itself and keep the loop spinning.
    if (++sessions == 1) {
      EXPECT_FALSE(a.UpdateDisplayName(Context::Background(), "Renamed"));
    }
    return Error::New("connection lost");
  });
  auto app = MustNew(o);
  SeedPaired(*app);
  // Left in place, this signal could end the wait after the first session by itself, and the test
  // would pass without the save having any effect.
  AppTestAccess::BackendWake(*app).TryTake();  // the seed's own signal
  ASSERT_FALSE(app->Start(Context::Background()));
  EXPECT_TRUE(Eventually([&] { return sessions >= 2; })) << "the second session started without the 60 s wait";
  ASSERT_FALSE(app->Stop(Context::Background()));
}

// A session that ignores cancellation outlives Stop's wait; Close still
// joins it before the store goes away.
TEST_F(Supervised, CloseJoinsASupervisorThatOutlivedStop) {
  std::atomic<bool> entered = false, finished = false;
  Options o = TestOptions(dir.path());
  // Much shorter than the 300 ms session, so Stop gives up waiting while the session is still
  // asleep.
  o.timing.supervisor_stop_wait = 20ms;
  o.extensions.presence = std::make_shared<ScriptedPresence>([&](App& a, const Context&, const config::Config&) {
    entered = true;
    std::this_thread::sleep_for(300ms);
    a.RecordEvent(Context::Background(), "info", "test.late", "late");  // uses the store
    // Set after the event is recorded, so once Close returns, a true value means that the store
    // was still usable when the late session wrote to it.
    finished = true;
    return Error();
  });
  auto app = MustNew(o);
  SeedPaired(*app);
  ASSERT_FALSE(app->Start(Context::Background()));
  // Stop must meet a session that is already running; stopping earlier might prevent it from
  // starting at all.
  ASSERT_TRUE(Eventually([&] { return entered.load(); }));
  ASSERT_FALSE(app->Stop(Context::Background()));
  EXPECT_FALSE(finished);
  EXPECT_FALSE(app->Close());
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace vc::runtime
