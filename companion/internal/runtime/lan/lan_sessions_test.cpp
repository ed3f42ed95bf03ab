// LAN sessions end to end: a phone connects to the started App's probe
// listener over TCP with tokens minted by the hosted-service double, whose
// key set the companion's verifier fetches.
#include "companion/internal/runtime/lan/lan_sessions.h"

#include "companion/internal/base/text.h"

#include "companion/testing/runtime/presence_test_support.h"
#include "companion/testing/runtime/test_support.h"

namespace vc::runtime {
namespace {

using namespace testing;
using namespace presence_testing;

// StartPaired brings up the App and keeps its probe port; OpenSession dials that port, so it has
// to be called after StartPaired. Each phone is a connection of its own, and one that gets closed
// leaves the App running for the next.
class LocalSessionTest : public PairedAppTest {
 protected:
  // A started, paired App whose owner is owner_1 (edit changes the seed).
  void StartPaired(const std::function<void(config::Config&)>& edit = nullptr) {
    // The LAN session rules go in through the options, so that they are in place when the App
    // starts its listener.
    StartPairedApp([](Options& o) { InstallLanSessions(o.extensions); }, edit);
    // A fatal assertion only leaves the function it stands in, so a failure inside StartPairedApp
    // has to be looked for here before app is used.
    if (HasFatalFailure()) return;
    port = app->GetSnapshot().local_network.listen_port;
    ASSERT_GT(port, 0);
  }

  // A phone token: mobile, owner_1, device dev_1 unless `options` says otherwise.
  static std::string Token(const json& options = json::object()) { return dbl->MintToken(options); }

  // A phone whose probe was accepted under session id "lan-1".
  std::unique_ptr<LanPhone> OpenSession() {
    // These checks are EXPECT and not ASSERT because ASSERT can only be used in a function
    // returning void. After a failed probe the test is marked as failed, but the phone is returned
    // all the same.
    auto phone = std::make_unique<LanPhone>(port);
    EXPECT_TRUE(phone->connected());
    auto ok = phone->Probe("lan-1", AppTestAccess::LanNonce(*app), Token());
    EXPECT_TRUE(ok.ok()) << (ok.ok() ? "" : ok.error().Text());
    if (ok.ok()) {
      EXPECT_EQ(ok->t, "signal.probe_ok") << ok->body;
    }
    return phone;
  }

  // Reads one more frame and wants the read to fail. The expected answers must have been read
  // before, because one left over would look like a connection that stays open.
  static void ExpectClosed(LanPhone& phone) {
    auto end = phone.Next();
    EXPECT_FALSE(end.ok()) << "the connection stays open: " << (end.ok() ? end->t : "");
  }

  int64_t port = 0;
};

// Takes one connection through its whole life: the probe, a command with the sid, one without it,
// and a foreign sid that ends it.
TEST_F(LocalSessionTest, AcceptedProbeCarriesSessionCommands) {
  // This answer is what torrent.list returns further down. The hash "abc" coming back to the phone
  // shows that the frame went through the command layer as far as a client's adapter.
  adapters.For("")->list = [](const Context&, std::vector<adapter::TorrentSummary>* out) -> Error {
    adapter::TorrentSummary t;
    t.hash = "abc";
    t.name = "Ubuntu";
    t.state = "seeding";
    out->push_back(t);
    return {};
  };
  StartPaired([](config::Config& c) { c.clients.push_back(QbtClient("c1", "Main")); });

  LanPhone phone(port);
  ASSERT_TRUE(phone.connected());
  // The probe is built by hand because its frame id is needed for the in_reply_to check. The token
  // names phone_7 instead of the default dev_1, so the event checked below proves that the device
  // id is taken from the token.
  protocol::SignalProbeBody probe{"lan-1", AppTestAccess::LanNonce(*app), Token({{"claims", {{"dev", "phone_7"}}}})};
  auto probe_frame = protocol::MakeFrameWithBody("signal.probe", protocol::EncodeBody(probe).value());
  // Send returns an Error, which converts to true when it holds a failure, so ASSERT_FALSE means
  // that the frame went out.
  ASSERT_FALSE(phone.Send(probe_frame));
  auto ok = phone.Next();
  ASSERT_TRUE(ok.ok()) << ok.error().Text();
  EXPECT_EQ(ok->t, "signal.probe_ok");
  EXPECT_EQ(ok->sid, "lan-1");
  EXPECT_EQ(ok->in_reply_to, probe_frame.id);
  EXPECT_EQ(BodyJson(*ok)["session_id"], "lan-1");
  auto authorised = Events(*app, "local_session.authorized");
  ASSERT_EQ(authorised.size(), 1u);
  EXPECT_EQ(authorised[0].details, json({{"session_id", "lan-1"}, {"device_id", "phone_7"}}));

  // Commands with the session's sid, and without one, go to the command layer.
  auto ping = protocol::MakeFrameWithBody("diag.ping", R"({"at":5})", {}, "lan-1");
  ASSERT_FALSE(phone.Send(ping));
  auto pong = phone.Next();
  ASSERT_TRUE(pong.ok());
  EXPECT_EQ(pong->t, "diag.pong");
  EXPECT_EQ(pong->sid, "lan-1");
  EXPECT_EQ(pong->in_reply_to, ping.id);
  EXPECT_EQ(BodyJson(*pong)["at"], 5);

  // No sid is given here, yet the answer carries "lan-1": a frame without one is taken as
  // belonging to the connection's session.
  auto list = protocol::MakeFrameWithBody("torrent.list", "{}");
  ASSERT_FALSE(phone.Send(list));
  auto listed = phone.Next();
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed->t, "torrent.list_result");
  EXPECT_EQ(listed->sid, "lan-1");
  EXPECT_EQ(listed->in_reply_to, list.id);
  EXPECT_EQ(BodyJson(*listed)["torrents"][0]["hash"], "abc");

  // A frame of another session is refused and ends the connection.
  auto foreign = protocol::MakeFrameWithBody("diag.ping", R"({"at":1})", {}, "lan-2");
  ASSERT_FALSE(phone.Send(foreign));
  auto refused = phone.Next();
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ(refused->t, "error");
  // The refusal repeats the sid of the frame it answers, "lan-2", not that of the connection. The
  // code is bad_request and not device_forbidden because the pairing is intact and only the sid is
  // wrong.
  EXPECT_EQ(refused->sid, "lan-2");
  EXPECT_EQ(refused->in_reply_to, foreign.id);
  EXPECT_EQ(BodyJson(*refused), json({{"code", "bad_request"}, {"message", "sid did not match the authorised local session"}}));
  ExpectClosed(phone);
}

TEST_F(LocalSessionTest, ByeAndAbortEndTheSessionWithoutAnswer) {
  StartPaired();
  for (const char* kind : {"presence.bye", "signal.abort"}) {
    SCOPED_TRACE(kind);
    // Each kind needs a fresh connection, since the one before it has been ended by its frame.
    auto phone = OpenSession();
    ASSERT_FALSE(phone->Send(protocol::MakeFrameWithBody(kind, "{}", {}, "lan-1")));
    // This is the first read after the send, so it checks both halves of the test: an answer of
    // any kind would make the read succeed and the check fail.
    ExpectClosed(*phone);
  }
}

// Each row spoils one thing in a probe that would otherwise be accepted, so the code and message
// tell which check refused it.
TEST_F(LocalSessionTest, RefusedProbes) {
  StartPaired();
  const std::string nonce = AppTestAccess::LanNonce(*app);
  std::string upper = nonce;
  // Only the case of the letters changes, so the first row also shows that nonces are compared
  // case-sensitively. The cast to unsigned char is needed because std::toupper is undefined for
  // negative char values.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    const char* name;
    std::string token;
    std::string nonce;
    const char* code;
    const char* message;
  } cases[] = {
      {"good token, wrong nonce", Token(), upper, "bad_request",
       "lan_nonce did not match the active local probe listener"},
      {"no token", "   ", nonce, "auth_token_invalid", "access token is required for local session auth"},
      {"bad signature", Token({{"key", "other"}}), nonce, "auth_token_invalid", "access token invalid"},
      {"unknown key", Token({{"kid", "kid-nobody-knows"}}), nonce, "auth_token_invalid", "access token invalid"},
      {"wrong issuer", Token({{"claims", {{"iss", "https://elsewhere.example"}}}}), nonce, "auth_token_invalid",
       "access token invalid"},
      {"wrong audience", Token({{"claims", {{"aud", "another-app"}}}}), nonce, "auth_token_invalid",
       "access token invalid"},
      {"expired", Token({{"exp_in_s", -30}}), nonce, "auth_token_expired", "access token expired"},
      {"missing device", Token({{"claims", {{"dev", nullptr}}}}), nonce, "auth_token_invalid",
       "access token is missing required claims"},
      {"companion token", Token({{"claims", {{"typ", "companion"}}}}), nonce, "device_forbidden",
       "local sessions require a mobile access token"},
      {"other owner", Token({{"claims", {{"sub", "owner_2"}}}}), nonce, "device_forbidden",
       "mobile device is not paired to this trust owner"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A refused probe closes its connection, so every row dials again.
    LanPhone phone(port);
    ASSERT_TRUE(phone.connected());
    protocol::SignalProbeBody probe{"lan-1", c.nonce, c.token};
    auto frame = protocol::MakeFrameWithBody("signal.probe", protocol::EncodeBody(probe).value());
    ASSERT_FALSE(phone.Send(frame));
    auto reply = phone.Next();
    ASSERT_TRUE(reply.ok()) << reply.error().Text();
    EXPECT_EQ(reply->t, "error");
    EXPECT_EQ(reply->in_reply_to, frame.id);
    EXPECT_EQ(BodyJson(*reply), json({{"code", c.code}, {"message", c.message}}));
    ExpectClosed(phone);
  }
  // Authorize records the event only after its last check, so ten refused probes must leave none
  // behind.
  EXPECT_TRUE(Events(*app, "local_session.authorized").empty());
}

TEST_F(LocalSessionTest, UnpairedCompanionRefusesBeforeLookingAtTokens) {
  // The pairing is replaced as a whole, which drops its tokens, and the status is set afterwards;
  // in the other order the assignment would wipe the status again.
  StartPaired([](config::Config& c) {
    c.identity.companion_id.clear();
    c.identity.trust_owner_id.clear();
    c.identity.pairing = config::PairingState{};
    c.identity.pairing.status = "unpaired";
  });
  // The double counts how often its key set is fetched. The probe below carries a good token, so
  // an unchanged count shows that the pairing check returned before the keys were needed.
  auto before = dbl->Get("/_fake/jwks/stats");
  ASSERT_TRUE(before.ok());
  LanPhone phone(port);
  auto reply = phone.Probe("lan-1", AppTestAccess::LanNonce(*app), Token());
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(BodyJson(*reply), json({{"code", "device_forbidden"}, {"message", "companion is not paired"}}));
  auto fetched = dbl->Get("/_fake/jwks/stats");
  ASSERT_TRUE(fetched.ok());
  EXPECT_EQ((*fetched)["fetches"], (*before)["fetches"]);
}

// Without a recorded owner, the companion's own token names it.
TEST_F(LocalSessionTest, TrustOwnerLearntFromTheCompanionToken) {
  // The edit is applied to the seeded configuration before the App starts. The first row uses a
  // single space as owner, which is trimmed to nothing and so counts as missing.
  struct Case {
    const char* name;
    std::function<void(config::Config&)> edit;
    const char* message;  // empty: learnt and accepted
  } cases[] = {
      {"learnt", [](config::Config& c) { c.identity.trust_owner_id = " "; }, ""},
      {"companion token of another device",
       [](config::Config& c) {
         c.identity.trust_owner_id.clear();
         // The companion's token is issued for cmp_9 below, so this id makes the two disagree.
         c.identity.companion_id = "cmp_other";
       },
       "companion access token does not match the configured companion id"},
      {"companion holds a mobile token",
       [](config::Config& c) {
         c.identity.trust_owner_id.clear();
         // A minted token is a mobile one by default. Its device is set to cmp_9 to match the
         // companion, which leaves the type as the only thing wrong.
         c.identity.pairing.access_token = dbl->MintToken({{"claims", {{"dev", "cmp_9"}}}});
       },
       "companion access token is not valid for local session auth"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (app) app->Close();
    app.reset();
    // Each row gets a directory and an App of its own, so an owner learnt in one row cannot help
    // the next.
    TempDir d;
    Options o = TestOptions(d.path());
    o.local_network_provider = std::make_shared<FixedNetwork>();
    InstallLanSessions(o.extensions);
    app = MustNew(std::move(o));
    // The companion's token names owner_1, and so does the phone's default token; once the owner
    // is learnt, the phone is therefore accepted.
    Issued iss = IssueDevice(*dbl, "cmp_9", "owner_1");
    ASSERT_FALSE(SeedPaired(*app, *dbl, iss, "", c.edit));
    ASSERT_FALSE(app->Start(Context::Background()));
    LanPhone phone(app->GetSnapshot().local_network.listen_port);
    auto reply = phone.Probe("lan-1", AppTestAccess::LanNonce(*app), Token());
    ASSERT_TRUE(reply.ok());
    if (*c.message == '\0') {
      EXPECT_EQ(reply->t, "signal.probe_ok") << reply->body;
      // The owner has to arrive in both places: in the store to last, and in the running
      // configuration because HandleFrame compares each frame with that one.
      EXPECT_EQ(Stored(*app).identity.trust_owner_id, "owner_1");
      EXPECT_EQ(app->CurrentConfig().identity.trust_owner_id, "owner_1");
    } else {
      EXPECT_EQ(BodyJson(*reply), json({{"code", "device_forbidden"}, {"message", c.message}}));
      // Both refusals come before the update in ExpectedTrustOwnerID, so nothing may have been
      // recorded.
      EXPECT_TRUE(base::TrimSpace(Stored(*app).identity.trust_owner_id).empty());
    }
    // The App has to be gone before the loop body ends, because d, the directory it works in, is
    // destroyed there.
    app->Close();
    app.reset();
  }
}

// An open session is checked again on every frame.
TEST_F(LocalSessionTest, OpenSessionEndsWhenThePairingOrOwnerChanges) {
  struct Case {
    const char* name;
    std::function<void(App&)> change;
    const char* message;
  } cases[] = {
      {"unpaired",
       [](App& a) { ASSERT_FALSE(a.ResetPairingLocal(Context::Background(), "operator_requested")); },
       "companion is not paired"},
      {"new owner",
       [](App& a) {
         // Only the owner changes and the status stays paired, so it is the second comparison in
         // HandleFrame that refuses the frame.
         ASSERT_FALSE(a.UpdateConfig(Context::Background(), false, [](config::Config& c, bool&) -> Error {
           c.identity.trust_owner_id = "owner_2";
           return {};
         }));
       },
       "mobile device is not paired to this trust owner"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The change spoils the pairing for good, so each row starts again from a freshly paired App.
    if (app) app->Close();
    app.reset();
    StartPaired();
    auto phone = OpenSession();
    // The change is made behind the open connection. The session meets it only when the ping sent
    // next reaches HandleFrame.
    c.change(*app);
    auto ping = protocol::MakeFrameWithBody("diag.ping", R"({"at":1})", {}, "lan-1");
    ASSERT_FALSE(phone->Send(ping));
    auto refused = phone->Next();
    ASSERT_TRUE(refused.ok());
    EXPECT_EQ(refused->t, "error");
    EXPECT_EQ(refused->sid, "lan-1");
    EXPECT_EQ(refused->in_reply_to, ping.id);
    EXPECT_EQ(BodyJson(*refused), json({{"code", "device_forbidden"}, {"message", c.message}}));
    ExpectClosed(*phone);
  }
}

}  // namespace
}  // namespace vc::runtime
