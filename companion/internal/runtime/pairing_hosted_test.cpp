// Pairing, token refresh and the supervisor against the hosted-service double.
#include <atomic>
#include <thread>

#include "companion/testing/runtime/presence_test_support.h"
#include "companion/testing/runtime/test_support.h"

namespace vc::runtime {
namespace {

using namespace testing;
using base::Json;

// The fixture joins one App to the service double: SetUp gives pairing codes a known life, Make
// points a fresh App at the double, and Pair skips the pairing exchange by writing tokens straight
// into the stored configuration. The state directory belongs to the fixture and outlives an App
// made inside a test, so a second App can open what the first one left behind.
class WithHostedService : public presence_testing::HostedDoubleTest {
 protected:
  void SetUp() override {
    HostedDoubleTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the next line would run with a double that may not have started.
    if (HasFatalFailure()) return;
    // Ten minutes keeps a begun pairing pending for the length of a test; the expiry test later
    // overrides this with a negative life.
    ASSERT_TRUE(dbl->Post("/_fake/config", {{"pair_ttl_s", 600}}).ok());
  }
  std::unique_ptr<App> Make(Options o) {
    auto app = MustNew(std::move(o));
    Seed(*app, [](config::Config& c) {
      c.backend.api_base_url = dbl->BaseUrl();
      c.backend.presence_url = "";
      c.backend.jwks_url = "";
      c.backend.jwt_issuer = "";
    });
    return app;
  }
  std::unique_ptr<App> Make() { return Make(TestOptions(dir.path())); }
  // A paired companion holding tokens the double issued (each lasting an
  // hour); the stored access expiry is `access_ttl_s` from now.
  Json Pair(App& app, int access_ttl_s = 3600) {
    // The double's own token life stays at an hour whatever the caller passes. With access_ttl_s
    // at 0 the App therefore sees a token that is due for refresh, while the service still accepts
    // the refresh token that goes with it.
    auto issued = dbl->Post("/_fake/refresh/issue", {{"companion_id", "cmp_9"}, {"access_ttl_s", 3600}});
    EXPECT_TRUE(issued.ok());
    // After a failed issue the empty object lets the value() calls below fall back to their
    // defaults instead of throwing, and the test goes on with the failure already recorded.
    Json t = issued.ok() ? *issued : Json::object();
    Seed(app, [&](config::Config& c) {
      c.identity.companion_id = "cmp_9";
      c.identity.trust_owner_id = "owner_1";
      auto& p = c.identity.pairing;
      p.status = "paired";
      p.access_token = t.value("access_token", "");
      p.access_token_expires_at = base::SystemNow().Add(std::chrono::seconds(access_ttl_s));
      p.refresh_token = t.value("refresh_token", "");
    });
    return t;
  }
  TempDir dir;
};

TEST_F(WithHostedService, BeginPollAndComplete) {
  auto app = Make();
  const Context bg = Context::Background();
  // The limit is applied before the service is contacted: 307200 characters are refused against a
  // limit of 256, and the request list checked next is still empty.
  EXPECT_EQ(app->BeginPairing(bg, std::string(300 * 1024, 'n')).error().Text(),
            "display name is longer than 256 characters");
  EXPECT_TRUE(dbl->Requests("/v1/companions/pair/begin").empty());
  auto begun = app->BeginPairing(bg, "  Den PC ");
  ASSERT_TRUE(begun.ok()) << begun.error().Text();
  EXPECT_EQ(begun->status, "pending");
  EXPECT_FALSE(begun->code.empty());
  EXPECT_FALSE(begun->private_key_pem.empty());
  // Beginning again while a pairing is pending hands back the pending one. The code and id stay
  // the same, the service sees one begin request, and the second name is dropped, so the stored
  // name remains the trimmed first one.
  auto again = app->BeginPairing(bg, "Other name");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->code, begun->code);
  EXPECT_EQ(again->pairing_id, begun->pairing_id);
  EXPECT_EQ(dbl->Requests("/v1/companions/pair/begin").size(), 1u);
  EXPECT_EQ(Stored(*app).identity.display_name, "Den PC");
  auto record = dbl->Get("/_fake/pairing/" + begun->code);
  ASSERT_TRUE(record.ok());
  EXPECT_EQ((*record)["display_name"], "Den PC");
  // The number of capabilities sent with the begin request is pinned here, so a change to that
  // list has to be matched by this count.
  EXPECT_EQ((*record)["caps"].size(), 12u);

  auto polled = app->PollPairing(bg);
  ASSERT_TRUE(polled.ok()) << polled.error().Text();
  EXPECT_EQ(polled->status, "pending");

  // The reply's companion id is a lone space while the pairing itself is completed as cmp_77. The
  // checks below expect cmp_77 in the stored identity, so a blank id in the reply must not be what
  // gets saved.
  ASSERT_TRUE(dbl->Post("/_fake/pairing/" + begun->code,
                        {{"mode", "completed"}, {"companion_id", "cmp_77"}, {"reply_companion_id", " "},
                         {"trust_owner_id", "owner_5"}})
                  .ok());
  auto done = app->PollPairing(bg);
  ASSERT_TRUE(done.ok()) << done.error().Text();
  EXPECT_EQ(done->status, "paired");
  auto cfg = Stored(*app);
  EXPECT_EQ(cfg.identity.companion_id, "cmp_77");
  EXPECT_EQ(cfg.identity.trust_owner_id, "owner_5");
  // The private key and the code serve the pairing exchange alone and are wiped once it completes;
  // the refresh token has to stay, since later refreshes depend on it.
  EXPECT_TRUE(cfg.identity.pairing.private_key_pem.empty());
  EXPECT_TRUE(cfg.identity.pairing.code.empty());
  EXPECT_FALSE(cfg.identity.pairing.refresh_token.empty());
  EXPECT_EQ(app->GetBackendStatus().pairing_status, "paired");
  EXPECT_EQ(Events(*app, "pairing.completed").size(), 1u);

  // The optional third argument receives the pairing state even when the call fails, so a caller
  // can show "paired" next to the refusal.
  config::PairingState stored;
  auto refused = app->BeginPairing(bg, "", &stored);
  EXPECT_EQ(refused.error().Text(), "companion is already paired");
  EXPECT_EQ(stored.status, "paired");
  auto admin_json = AdminApi(*app).Call("POST", "/v1/pairing/poll");
  ASSERT_EQ(admin_json.status, 200) << admin_json.body;
  // The search includes the quotes because the bare letters also occur in access_token_expires_at,
  // which the reply is expected to contain. Dropping the quotes would make this check fail on a
  // correct reply.
  EXPECT_EQ(admin_json.body.find("\"access_token\""), std::string::npos);
  EXPECT_NE(admin_json.body.find("access_token_expires_at"), std::string::npos);
}

TEST_F(WithHostedService, FailuresThatChangeNothing) {
  auto app = Make();
  const Context bg = Context::Background();
  // The whole configuration is kept for comparison, so a change to a field unrelated to pairing
  // would be noticed as well.
  auto before = Stored(*app);
  ASSERT_TRUE(dbl->Post("/_fake/begin/error", {{"status", 503}, {"code", "unavailable"}}).ok());
  auto refused = app->BeginPairing(bg, "New Name");
  EXPECT_EQ(refused.error().Text(), "backend request failed: unavailable");
  EXPECT_EQ(Stored(*app), before) << "not even the display name is saved";

  // The scripted 503 answered a single begin; this one succeeds without the double being told to
  // recover.
  auto begun = app->BeginPairing(bg, "");
  ASSERT_TRUE(begun.ok()) << begun.error().Text();
  struct Case {
    Json mode;
    std::string error;  // empty: any error
  };
  // The cases share one pairing and run in order, so each depends on the one before having left it
  // pending. They cover a completion that can't be used, a status word the App doesn't know, and a
  // body that isn't JSON; none of these is proof that the code was refused.
  for (const Case& c : {Case{{{"mode", "broken_bundle"}}, ""},
                        Case{{{"mode", "status_word"}, {"status_word", "approved"}},
                             "unexpected pairing status \"approved\""},
                        Case{{{"mode", "html"}}, ""}}) {
    ASSERT_TRUE(dbl->Post("/_fake/pairing/" + begun->code, c.mode).ok());
    auto polled = app->PollPairing(bg);
    ASSERT_FALSE(polled.ok()) << c.mode.dump();
    if (!c.error.empty()) {
      EXPECT_EQ(polled.error().Text(), c.error);
    }
    auto p = Stored(*app).identity.pairing;
    EXPECT_EQ(p.status, "pending") << c.mode.dump();
    EXPECT_EQ(p.code, begun->code);
  }
}

TEST_F(WithHostedService, RefusedCodeAndLocalExpiryReset) {
  auto app = Make();
  const Context bg = Context::Background();
  auto begun = app->BeginPairing(bg, "");
  ASSERT_TRUE(begun.ok()) << begun.error().Text();
  ASSERT_TRUE(dbl->Post("/_fake/pairing/" + begun->code, {{"mode", "expired"}}).ok());
  // As with BeginPairing, the state comes back through the pointer although the poll returns an
  // error, so the caller learns of the reset from the same call.
  config::PairingState state;
  auto polled = app->PollPairing(bg, &state);
  ASSERT_FALSE(polled.ok());
  EXPECT_EQ(polled.error().Text(), "backend request failed: pair_code_expired (pairing code expired)");
  EXPECT_EQ(state.status, "unpaired");
  EXPECT_EQ(Stored(*app).identity.pairing.status, "unpaired");
  EXPECT_EQ(Events(*app, "pairing.reset").back().details["reason"], polled.error().Text());

  // A code whose local expiry passed is reset without asking the service.
  ASSERT_TRUE(dbl->Post("/_fake/config", {{"pair_ttl_s", -10}}).ok());
  // With a life of -10 seconds the code has expired by the time it is issued, yet beginning still
  // succeeds; the expiry is noticed by the poll.
  ASSERT_TRUE(app->BeginPairing(bg, "").ok());
  // Counted after the begin and just before the poll, so an unchanged count shows that the poll
  // was settled locally.
  size_t asked = dbl->Requests("/v1/companions/pair/status").size();
  auto expired = app->PollPairing(bg);
  // A local expiry is reported as a successful poll with status "unpaired", unlike a refusal by
  // the service above, which is an error.
  ASSERT_TRUE(expired.ok()) << expired.error().Text();
  EXPECT_EQ(expired->status, "unpaired");
  EXPECT_EQ(dbl->Requests("/v1/companions/pair/status").size(), asked);
  EXPECT_EQ(Events(*app, "pairing.reset").back().details["reason"], "pairing code expired before completion");
}

TEST_F(WithHostedService, RefreshRotatesTokensOnceForConcurrentCallers) {
  auto app = Make();
  Json issued = Pair(*app, /*access_ttl_s=*/90);  // within the 2-minute margin
  size_t before = dbl->Requests("/v1/devices/refresh").size();

  std::vector<std::thread> callers;
  std::atomic<int> failures = 0;
  // The four calls compete for one refresh. Whichever gets there first stores a token that lasts
  // beyond the margin, and the others have to notice it and return without an error; a second
  // request would raise the count below to before + 2.
  for (int i = 0; i < 4; ++i)
    callers.emplace_back([&] {
      if (app->EnsureAccessToken(Context::Background())) ++failures;
    });
  for (auto& t : callers) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(dbl->Requests("/v1/devices/refresh").size(), before + 1);
  auto p = Stored(*app).identity.pairing;
  EXPECT_NE(p.refresh_token, issued["refresh_token"]);
  EXPECT_NE(p.access_token, issued["access_token"]);
  // The new expiry must lie well past the two-minute margin, or the next call would refresh again
  // at once.
  EXPECT_GT(p.access_token_expires_at, base::SystemNow().Add(std::chrono::minutes(5)));
  EXPECT_FALSE(app->GetBackendStatus().last_refresh_at.IsZero());
  EXPECT_EQ(Events(*app, "auth.refresh").size(), 1u);
}

TEST_F(WithHostedService, RefusedRefreshResetsAndIncompleteReplyChangesNothing) {
  auto app = Make();
  Pair(*app, 0);
  ASSERT_TRUE(dbl->Post("/_fake/override", {{"path", "/v1/devices/refresh"},
                                            {"json", {{"access_token", "a2"}, {"access_token_expires_in", 600},
                                                      {"refresh_token", ""}, {"refresh_token_expires_in", 0}}}})
                  .ok());
  // Taken after Pair, so the comparison includes the tokens: the usable access token "a2" in the
  // incomplete reply must not be stored on its own.
  auto before = Stored(*app);
  Error err = app->EnsureAccessToken(Context::Background());
  EXPECT_TRUE(err);
  EXPECT_EQ(Stored(*app), before) << "a reply without a refresh token is a failed refresh";

  ASSERT_TRUE(dbl->Post("/_fake/refresh/script", Json::array({{{"status", 401}, {"code", "auth_token_reused"},
                                                               {"message", "refresh token reused"}}}))
                  .ok());
  // The failed attempt left the old expiry in place, so this call goes to the service again. An
  // explicit 401 resets the pairing, and the error text becomes the recorded reason.
  err = app->EnsureAccessToken(Context::Background());
  EXPECT_EQ(err.Text(), "backend request failed: auth_token_reused (refresh token reused)");
  EXPECT_EQ(Stored(*app).identity.pairing.status, "unpaired");
  EXPECT_EQ(Events(*app, "pairing.reset").back().details["reason"], err.Text());
}

// A stop while the service is rotating the refresh token waits for the
// answer and keeps the new token: the pairing survives the next refresh.
TEST_F(WithHostedService, StopDuringARefreshKeepsTheRotatedToken) {
  auto app = Make();
  Json issued = Pair(*app, 0);
  ASSERT_TRUE(dbl->Post("/_fake/override", {{"path", "/v1/devices/refresh"}, {"delay_ms", 400}, {"pass", true}}).ok());
  ASSERT_FALSE(app->Start(Context::Background()));
  // Waits up to three seconds for the request to reach the double. Stopping earlier could end the
  // supervisor before the refresh began, and the 400 ms delay is what leaves time to stop in the
  // middle of it.
  for (int i = 0; i < 300 && dbl->Requests("/v1/devices/refresh").empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(dbl->Requests("/v1/devices/refresh").size(), 1u);
  ASSERT_FALSE(app->Stop(Context::Background()));
  ASSERT_FALSE(app->Close());

  // Opened without Make, which would write the configuration again; this App has to show what the
  // first one persisted before it closed.
  auto again = MustNew(TestOptions(dir.path()));
  auto p = Stored(*again).identity.pairing;
  EXPECT_EQ(p.status, "paired");
  EXPECT_NE(p.refresh_token, issued["refresh_token"]);
  // The stored token is the live one.
  auto rotated = again->BackendClient().Refresh(Context::Background(), dbl->BaseUrl(), p.refresh_token);
  EXPECT_TRUE(rotated.ok()) << rotated.error().Text();
}

// A one-shot runtime (status, health) never asks the service for anything.
TEST_F(WithHostedService, OneShotRuntimeNeitherRefreshesNorConnects) {
  Options o = TestOptions(dir.path());
  o.backend_supervisor = false;
  auto app = Make(std::move(o));
  // The token is already due, so a running supervisor would have a reason to contact the service
  // during the 100 ms wait below.
  Pair(*app, 0);
  size_t before = dbl->Requests().size();
  ASSERT_FALSE(app->Start(Context::Background()));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(app->GetSnapshot().backend_status.pairing_status, "paired");
  ASSERT_FALSE(app->Stop(Context::Background()));
  EXPECT_EQ(dbl->Requests().size(), before);
}

// A reset saved while a refresh waits for the service stays reset.
TEST_F(WithHostedService, ResetDuringARefreshStaysReset) {
  auto app = Make();
  Pair(*app, 0);
  ASSERT_TRUE(dbl->Post("/_fake/override", {{"path", "/v1/devices/refresh"},
                                            {"delay_ms", 600},
                                            {"json", {{"access_token", "a2"}, {"access_token_expires_in", 600},
                                                      {"refresh_token", "r2"}, {"refresh_token_expires_in", 900}}}})
                  .ok());
  Error refresh_err;
  std::thread refresher([&] { refresh_err = app->EnsureAccessToken(Context::Background()); });
  // The reset has to land after the request went out and before its answer 600 ms later; a reset
  // made earlier would leave nothing to refresh.
  for (int i = 0; i < 200 && dbl->Requests("/v1/devices/refresh").empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(app->ResetPairingLocal(Context::Background(), "operator_requested"));
  refresher.join();
  // The overtaken refresh reports no error, but its tokens are dropped and no auth.refresh event
  // is recorded.
  EXPECT_FALSE(refresh_err) << refresh_err.Text();
  auto cfg = Stored(*app);
  EXPECT_EQ(cfg.identity.pairing.status, "unpaired");
  EXPECT_TRUE(cfg.identity.pairing.access_token.empty());
  EXPECT_TRUE(Events(*app, "auth.refresh").empty());
}

TEST_F(WithHostedService, ResetPairingRevokesAndToleratesAGoneDevice) {
  auto app = Make();
  Pair(*app);
  // A 404 saying the device is unknown means there is nothing left to revoke, so the local reset
  // goes ahead. The blank reason passed next is recorded as "operator_requested".
  ASSERT_TRUE(dbl->Post("/_fake/revoke/script", Json::array({{{"status", 404}, {"code", "device_not_found"}}})).ok());
  auto reset = app->ResetPairing(Context::Background(), "   ");
  ASSERT_TRUE(reset.ok()) << reset.error().Text();
  EXPECT_EQ(reset->status, "unpaired");
  EXPECT_EQ(dbl->Requests("/v1/devices/revoke").size(), 1u);
  EXPECT_EQ(Events(*app, "pairing.reset").back().details["reason"], "operator_requested");

  // The first half left the App unpaired, so it is paired anew before the revoke that fails.
  Pair(*app);
  ASSERT_TRUE(dbl->Post("/_fake/revoke/script", Json::array({{{"status", 500}, {"code", "boom"}}})).ok());
  EXPECT_FALSE(app->ResetPairing(Context::Background(), "x").ok());
  EXPECT_EQ(Stored(*app).identity.pairing.status, "paired") << "a failed revoke resets nothing";
}

// The supervisor polls a pending pairing, stores the tokens on completion and
// then runs a presence session with them.
TEST_F(WithHostedService, SupervisorCompletesAPairingAndConnects) {
  // The session sets this after copying the token, so once the loop below sees it true the token
  // can be read from the test thread.
  std::atomic<bool> ran = false;
  std::string token;
  Options o = TestOptions(dir.path());
  o.extensions.presence = std::make_shared<ScriptedPresence>(
      [&](App& a, const Context& ctx, const config::Config& cfg) -> Error {
        token = cfg.identity.pairing.access_token;
        ran = true;
        a.MarkPresenceConnecting();
        a.SetBackendConnected("ps_1", 25);
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lk(m);
        // The predicate stays false, so the wait ends with the context. This holds the session
        // open while the health summary is read, until Stop.
        ctx.Wait(lk, cv, [] { return false; });
        return {};
      });
  auto app = Make(o);
  // Started before the pairing exists and with no call to PollPairing in the test, so completion
  // has to come from the supervisor's own polling.
  ASSERT_FALSE(app->Start(Context::Background()));
  auto begun = app->BeginPairing(Context::Background(), "");
  ASSERT_TRUE(begun.ok()) << begun.error().Text();
  ASSERT_TRUE(dbl->Post("/_fake/pairing/" + begun->code, {{"mode", "completed"}}).ok());
  for (int i = 0; i < 500 && !ran; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(ran);
  EXPECT_FALSE(token.empty());
  auto health = app->GetHealthSummary(Context::Background());
  ASSERT_TRUE(health.ok());
  EXPECT_EQ(health->connection.mode, "relay_ready");
  EXPECT_EQ(health->status, "healthy");
  ASSERT_FALSE(app->Stop(Context::Background()));
}

}  // namespace
}  // namespace vc::runtime
