// The presence session end to end: a paired App runs its supervisor against
// the hosted-service double, and every frame is checked on the double's side.
#include "companion/internal/runtime/presence/presence_session.h"

#include "companion/internal/protocol/kinds.h"

#include "companion/testing/runtime/presence_test_support.h"
#include "companion/testing/runtime/test_support.h"

namespace vc::runtime {
namespace {

using namespace testing;
using namespace presence_testing;
using namespace std::chrono_literals;

class PresenceTest : public PairedAppTest {
 protected:
  void SetUp() override {
    HostedDoubleTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(dbl->Post("/_fake/presence/config", {{"auto_ack", true},
                                                     {"heartbeat_interval_s", 25},
                                                     {"refuse_all_status", nullptr},
                                                     {"close_on_revoke", nullptr}})
                    .ok());
  }
  void TearDown() override {
    PairedAppTest::TearDown();
    app.reset();
    // Every frame the companion sent was well formed.
    auto v = dbl->Get("/_fake/presence/violations");
    ASSERT_TRUE(v.ok());
    EXPECT_TRUE((*v)["violations"].empty()) << (*v)["violations"].dump();
  }

  // A paired App with the presence session and LAN sessions installed;
  // `edit` changes the seeded configuration.
  void StartPaired(const std::function<void(config::Config&)>& edit = nullptr,
                   PresenceOptions presence = FastPresence()) {
    StartPairedApp(
        [&](Options& o) {
          InstallPresence(o.extensions, presence);
          InstallLanSessions(o.extensions);
        },
        edit);
  }

  // Waits for the session to be acknowledged; answers the hello's seq.
  int64_t Connected() {
    auto hello = PresenceFrames(*dbl, "presence.hello", since);
    EXPECT_EQ(hello.size(), 1u);
    EXPECT_TRUE(Eventually([&] { return PresenceWord(app->GetBackendStatus().presence_state) == "connected"; }))
        << app->GetBackendStatus().last_error << " / " << app->CurrentConfig().backend.presence_url;
    return hello.empty() ? 0 : hello[0]["seq"].get<int64_t>();
  }

  static int NewestConn() {
    auto r = dbl->Get("/_fake/presence/connections");
    if (!r.ok() || (*r)["connections"].empty()) return 0;
    return (*r)["connections"].back()["id"].get<int>();
  }
  static json ClientClose(int conn) {
    auto r = dbl->Get("/_fake/presence/client-close?conn=" + std::to_string(conn) + "&timeout_ms=3000");
    return r.ok() ? *r : json();
  }

  json Connections() {
    auto r = dbl->Get("/_fake/presence/connections");
    return r.ok() ? (*r)["connections"] : json::array();
  }

  int64_t since = 0;
};

TEST_F(PresenceTest, HelloAckHeartbeatsAndUpdatesAfterSaves) {
  ASSERT_TRUE(dbl->Post("/_fake/presence/config", {{"heartbeat_interval_s", 1}, {"session_id", "ps_fixed"}}).ok());
  StartPaired([](config::Config& c) {
    config::ClientConfig qb = QbtClient("c1", "Main", 8080, " 127.0.0.1 ");
    qb.auth_state = " ok ";
    qb.capabilities = {{"supports_labels", false}, {"api", "qbittorrent_webui_v2"}, {"max_active_downloads", 0},
                       {"path_hints", json::array()}};
    qb.last_ok_at = base::Instant::FromUnixMilli(1'700'000'000'123);
    c.clients.push_back(qb);
  });
  const int64_t hello_seq = Connected();

  auto conns = Connections();
  ASSERT_EQ(conns.size(), 1u);
  EXPECT_EQ(conns[0]["authorization"], "Bearer " + issued.access_token);

  auto hello = PresenceFrames(*dbl, "presence.hello");
  ASSERT_EQ(hello.size(), 1u);
  json hb = hello[0]["frame"]["body"];
  EXPECT_EQ(hb["device_id"], "cmp_9");
  EXPECT_EQ(hb["display_name"], "Den PC");
  EXPECT_EQ(hb["agent_version"], "1.2.3");
  EXPECT_EQ(hb["caps"], json(protocol::Capabilities()));
  EXPECT_EQ(hb["lan_nonce"], AppTestAccess::LanNonce(*app));
  ASSERT_EQ(hb["local_candidates"].size(), 1u);
  EXPECT_EQ(hb["local_candidates"][0],
            json({{"host", "192.168.1.20"}, {"port", app->GetSnapshot().local_network.listen_port},
                  {"family", "ipv4"}}));
  ASSERT_EQ(hb["clients"].size(), 1u);
  EXPECT_EQ(hb["clients"][0], json({{"id", "c1"},
                                    {"label", "Main"},
                                    {"type", "qbittorrent"},
                                    {"auth_state", "ok"},
                                    {"capabilities", {"api", "max_active_downloads"}},
                                    {"host_kind", "local"},
                                    {"host", "127.0.0.1"},
                                    {"port", 8080},
                                    {"last_ok_at", 1'700'000'000'123}}));
  EXPECT_FALSE(hello[0]["frame"].contains("sid"));

  BackendStatus st = app->GetBackendStatus();
  EXPECT_EQ(st.presence_session_id, "ps_fixed");
  EXPECT_EQ(st.heartbeat_interval_s, 1);
  EXPECT_GE(st.reconnect_attempts, 1);

  // The save made before the session (the seed) is announced once, right
  // after the acknowledgement.
  auto first_update = PresenceFrames(*dbl, "presence.update", hello_seq);
  ASSERT_EQ(first_update.size(), 1u);

  // Heartbeats every "second" (20 ms here), counted from the acknowledgement.
  auto beats = PresenceFrames(*dbl, "presence.heartbeat", hello_seq, 3);
  ASSERT_GE(beats.size(), 3u);
  EXPECT_GT(beats[0]["frame"]["body"]["at"].get<int64_t>(), 0);

  // A save asks for one update with the configuration as it now stands.
  const int64_t mark = LastSeq(*dbl);
  ASSERT_FALSE(app->UpdateDisplayName(Context::Background(), "Attic"));
  auto update = PresenceFrames(*dbl, "presence.update", mark);
  ASSERT_EQ(update.size(), 1u);
  json ub = update[0]["frame"]["body"];
  EXPECT_EQ(ub["device_id"], "cmp_9");
  EXPECT_EQ(ub["display_name"], "Attic");
  EXPECT_EQ(ub["online"], true);
  EXPECT_EQ(ub["direct_capable"], true);
  EXPECT_EQ(ub["local_reachable"], true);
  EXPECT_GT(ub["last_seen_at"].get<int64_t>(), 0);
  EXPECT_FALSE(ub.contains("relay_active"));
  EXPECT_EQ(ub["clients"].size(), 1u);
}

// A stored configuration whose whole announcement outgrows a frame (a name
// and error texts from before today's limits) still says hello, once, and
// the session lives on.
TEST_F(PresenceTest, AnOversizedAnnouncementIsSentWithoutItsLeastImportantFields) {
  StartPaired([](config::Config& c) {
    c.identity.display_name = std::string(300 * 1024, 'n');
    for (int i = 0; i < 5; ++i) {
      config::ClientConfig qb = QbtClient("c" + std::to_string(i), "Client " + std::to_string(i));
      qb.last_error = std::string(64 * 1024, 'e');
      c.clients.push_back(qb);
    }
  });
  Connected();
  auto hello = PresenceFrames(*dbl, "presence.hello");
  ASSERT_EQ(hello.size(), 1u);
  json body = hello[0]["frame"]["body"];
  EXPECT_EQ(body["display_name"], std::string(256, 'n'));
  ASSERT_EQ(body["clients"].size(), 5u);
  EXPECT_FALSE(body["clients"][0].contains("last_error"));
  EXPECT_EQ(Connections().size(), 1u);
}

TEST_F(PresenceTest, SavesBeforeTheAcknowledgementGiveOneUpdateAfterIt) {
  ASSERT_TRUE(dbl->Post("/_fake/presence/config", {{"auto_ack", false}}).ok());
  PresenceOptions presence = FastPresence();
  presence.timing.default_heartbeat = std::chrono::milliseconds(40);
  StartPaired(nullptr, presence);
  auto hello = PresenceFrames(*dbl, "presence.hello");
  ASSERT_EQ(hello.size(), 1u);
  ASSERT_FALSE(app->UpdateDisplayName(Context::Background(), "One"));
  ASSERT_FALSE(app->UpdateDisplayName(Context::Background(), "Two"));
  EXPECT_TRUE(PresenceFrames(*dbl, "presence.update", 0, 1, 150).empty());

  const int64_t mark = LastSeq(*dbl);
  SendFromService(*dbl, {{"t", "presence.ack"}, {"body", {{"session_id", "ps_late"}, {"heartbeat_interval_s", 0}}}});
  auto updates = PresenceFrames(*dbl, "presence.update", mark, 2, 300);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0]["frame"]["body"]["display_name"], "Two");
  BackendStatus st = app->GetBackendStatus();
  EXPECT_EQ(PresenceWord(st.presence_state), "connected");
  EXPECT_EQ(st.presence_session_id, "ps_late");
  EXPECT_EQ(st.heartbeat_interval_s, 0);
  // An interval of 0 keeps the default period.
  EXPECT_GE(PresenceFrames(*dbl, "presence.heartbeat", mark, 2, 2000).size(), 2u);

  // A later acknowledgement marks connected again but sends no update.
  const int64_t mark2 = LastSeq(*dbl);
  SendFromService(*dbl, {{"t", "presence.ack"}, {"body", {{"session_id", "ps_again"}}}});
  EXPECT_TRUE(Eventually([&] { return app->GetBackendStatus().presence_session_id == "ps_again"; }));
  EXPECT_TRUE(PresenceFrames(*dbl, "presence.update", mark2, 1, 150).empty());
}

TEST_F(PresenceTest, PingsOffersAndSessionCommandsInArrivalOrder) {
  config::ClientConfig qb = QbtClient("c1", "Main");
  Gate gate;
  adapters.For("")->list = [&](const Context&, std::vector<adapter::TorrentSummary>*) -> Error {
    gate.Arrive();
    return {};
  };
  StartPaired([&](config::Config& c) { c.clients.push_back(qb); });
  Connected();

  // The service's own ping is answered by the session, without a sid.
  int64_t mark = LastSeq(*dbl);
  std::string ping_id = SendFromService(*dbl, {{"t", "diag.ping"}, {"body", {{"at", 123}}}});
  auto pong = PresenceFrames(*dbl, "diag.pong", mark);
  ASSERT_EQ(pong.size(), 1u);
  EXPECT_EQ(pong[0]["frame"]["in_reply_to"], ping_id);
  EXPECT_FALSE(pong[0]["frame"].contains("sid"));
  EXPECT_EQ(pong[0]["frame"]["body"]["at"], 123);
  EXPECT_GT(pong[0]["frame"]["body"]["received_at"].get<int64_t>(), 0);

  // A direct-transport offer is refused; a frame of an unknown kind without
  // sid is ignored (no answer, no event) but counts as a frame.
  mark = LastSeq(*dbl);
  std::string offer_id =
      SendFromService(*dbl, {{"t", "signal.offer"}, {"sid", "x"}, {"body", {{"session_id", "rtc_1"}}}});
  auto abort = PresenceFrames(*dbl, "signal.abort", mark);
  ASSERT_EQ(abort.size(), 1u);
  EXPECT_EQ(abort[0]["frame"]["in_reply_to"], offer_id);
  EXPECT_EQ(abort[0]["frame"]["body"],
            json({{"session_id", "rtc_1"}, {"reason", "direct_transport_not_supported"}}));
  EXPECT_EQ(Events(*app, "signal.offer.rejected").size(), 1u);
  const size_t events_before = Events(*app).size();
  mark = LastSeq(*dbl);
  SendFromService(*dbl, {{"t", "x.unknown"}, {"body", json::object()}});
  for (auto& f : PresenceFrames(*dbl, "", mark, 1000, 150)) EXPECT_EQ(f["kind"], "presence.heartbeat");
  EXPECT_EQ(Events(*app).size(), events_before);

  // Session commands run one at a time: the ping sent behind a hanging list
  // is answered only after it, and heartbeats go on meanwhile.
  mark = LastSeq(*dbl);
  std::string list_id = SendFromService(*dbl, {{"t", "torrent.list"}, {"sid", "phone-1"}, {"body", json::object()}});
  gate.WaitArrived();
  std::string sid_ping_id =
      SendFromService(*dbl, {{"t", "diag.ping"}, {"sid", "phone-1"}, {"body", {{"at", 7}}}});
  EXPECT_TRUE(PresenceFrames(*dbl, "diag.pong", mark, 1, 150).empty());
  // Saves made meanwhile (and the command's own health save) give one update.
  ASSERT_FALSE(app->UpdateDisplayName(Context::Background(), "Busy one"));
  ASSERT_FALSE(app->UpdateDisplayName(Context::Background(), "Busy two"));
  gate.Open();
  EXPECT_EQ(PresenceFrames(*dbl, "presence.update", mark, 2, 300).size(), 1u);
  auto both = PresenceFrames(*dbl, "diag.pong", mark);
  ASSERT_EQ(both.size(), 1u);
  auto list = PresenceFrames(*dbl, "torrent.list_result", mark);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_LT(list[0]["seq"], both[0]["seq"]);
  EXPECT_EQ(list[0]["frame"]["sid"], "phone-1");
  EXPECT_EQ(list[0]["frame"]["in_reply_to"], list_id);
  EXPECT_EQ(both[0]["frame"]["sid"], "phone-1");
  EXPECT_EQ(both[0]["frame"]["in_reply_to"], sid_ping_id);
  EXPECT_EQ(both[0]["frame"]["body"]["at"], 7);
  EXPECT_FALSE(app->GetBackendStatus().last_frame_at.IsZero());
}

// How the service ends a session, and what the companion makes of it.
TEST_F(PresenceTest, ServiceClosesAndRefusals) {
  struct Case {
    const char* name;
    json action;  // {"close": {code, reason}} | {"refuse": status} | {"too_big": true}
    bool resets;
    const char* disconnect_reason;
    const char* reset_reason;
  } cases[] = {
      {"revoked", {{"close", {{"code", 4000}, {"reason", "Device REVOKED by owner"}}}}, true, "close_4000",
       "companion was revoked from another device"},
      {"maintenance", {{"close", {{"code", 4000}, {"reason", "maintenance"}}}}, false, "close_4000", ""},
      {"token refused", {{"close", {{"code", 4401}, {"reason", "x"}}}}, true, "close_4401",
       "backend authorisation rejected this companion session"},
      {"going away", {{"close", {{"code", 1001}, {"reason", "bye"}}}}, false, "close_1001", ""},
      {"too big", {{"too_big", true}}, false, "connection_lost", ""},
      {"http 401", {{"refuse", 401}}, true, nullptr, "backend authorisation rejected this companion session"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(dbl->Post("/_fake/reset", json::object()).ok());
    ASSERT_TRUE(dbl->Post("/_fake/presence/config", {{"refuse_all_status", nullptr}, {"auto_ack", true}}).ok());
    TempDir d;
    Options o = TestOptions(d.path());
    o.local_network_provider = std::make_shared<FixedNetwork>();
    InstallPresence(o.extensions, FastPresence());
    auto a = MustNew(std::move(o));
    ASSERT_TRUE(a);
    Issued iss = IssueDevice(*dbl, "cmp_9", "owner_1");
    ASSERT_FALSE(SeedPaired(*a, *dbl, iss, "owner_1"));
    if (c.action.contains("refuse")) {
      ASSERT_TRUE(dbl->Post("/_fake/presence/config", {{"refuse_all_status", c.action["refuse"]}}).ok());
    }
    ASSERT_FALSE(a->Start(Context::Background()));

    if (!c.action.contains("refuse")) {
      ASSERT_TRUE(Eventually([&] { return PresenceWord(a->GetBackendStatus().presence_state) == "connected"; }));
      // An acknowledged reconnection clears the reason the last session ended
      // with, and it can follow within milliseconds: the next session stays
      // unacknowledged so the reason is there to be seen.
      ASSERT_TRUE(dbl->Post("/_fake/presence/config", {{"auto_ack", false}}).ok());
      if (c.action.contains("close")) {
        ASSERT_TRUE(dbl->Post("/_fake/presence/close", c.action["close"]).ok());
      } else {
        const int conn = NewestConn();
        ASSERT_TRUE(dbl->Post("/_fake/presence/send", {{"size", 40000}}).ok());
        EXPECT_EQ(ClientClose(conn)["code"], 1009);
      }
      ASSERT_TRUE(Eventually([&] { return a->GetBackendStatus().last_disconnect_reason == c.disconnect_reason ||
                                          a->GetBackendStatus().last_disconnect_reason == "unpaired"; }));
    }
    if (c.resets) {
      // The reset follows the session's teardown (bye, close handshake), each
      // step bounded by seconds of its own: wait well past their sum.
      ASSERT_TRUE(Eventually([&] { return !Events(*a, "pairing.reset").empty(); }, 15s));
      auto resets = Events(*a, "pairing.reset");
      ASSERT_EQ(resets.size(), 1u);
      EXPECT_EQ(resets[0].details["reason"], c.reset_reason);
      EXPECT_TRUE(Stored(*a).identity.companion_id.empty());
    } else {
      // The session failed without touching the pairing: the supervisor connects again.
      auto again = dbl->Get("/_fake/presence/connections?min=2&timeout_ms=8000");
      ASSERT_TRUE(again.ok());
      EXPECT_TRUE((*again)["complete"].get<bool>());
      EXPECT_EQ(Stored(*a).identity.pairing.status, "paired");
      EXPECT_TRUE(Events(*a, "pairing.reset").empty());
    }
    a->Close();
  }
}

TEST_F(PresenceTest, StopSaysByeAndClosesWithShutdown) {
  StartPaired();
  Connected();
  const int conn = NewestConn();
  ASSERT_FALSE(app->Stop(Context::Background()));
  auto bye = PresenceFrames(*dbl, "presence.bye");
  ASSERT_EQ(bye.size(), 1u);
  EXPECT_EQ(bye[0]["frame"]["body"], json({{"reason", "shutdown"}}));
  EXPECT_EQ(ClientClose(conn), json({{"code", 1000}, {"reason", "shutdown"}, {"initiated", "companion"}}));
  BackendStatus st = app->GetBackendStatus();
  EXPECT_EQ(PresenceWord(st.presence_state), "disconnected");
  EXPECT_EQ(st.last_disconnect_reason, "shutdown");
}

// A pairing reset made on the companion ends the live session at once,
// under the old identity, with the usual farewell.
TEST_F(PresenceTest, LocalUnpairEndsTheLiveSession) {
  StartPaired();
  Connected();
  const int conn = NewestConn();
  auto reset = app->ResetPairing(Context::Background(), "");
  ASSERT_TRUE(reset.ok()) << reset.error().Text();
  auto bye = PresenceFrames(*dbl, "presence.bye");
  ASSERT_EQ(bye.size(), 1u);
  json closed = ClientClose(conn);
  EXPECT_EQ(closed["code"], 1000);
  EXPECT_EQ(closed["reason"], "shutdown");
  EXPECT_TRUE(Eventually([&] { return app->GetBackendStatus().last_disconnect_reason == "unpaired"; }));
  // No new connection while unpaired.
  auto conns = dbl->Get("/_fake/presence/connections?min=" + std::to_string(conn + 1) + "&timeout_ms=200");
  ASSERT_TRUE(conns.ok());
  EXPECT_FALSE((*conns)["complete"].get<bool>());
}

TEST_F(PresenceTest, AMessageThatIsNotAFrameEndsTheSession) {
  StartPaired();
  Connected();
  ASSERT_TRUE(dbl->Post("/_fake/presence/send", {{"raw", "{not json"}}).ok());
  ASSERT_EQ(PresenceFrames(*dbl, "presence.bye").size(), 1u);
  EXPECT_TRUE(Eventually([&] { return app->GetBackendStatus().last_disconnect_reason == "frame_parse_error"; }));
  auto again = dbl->Get("/_fake/presence/connections?min=2&timeout_ms=3000");
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE((*again)["complete"].get<bool>());
}

}  // namespace
}  // namespace vc::runtime
