// The WebSocket client against the hosted-service double's presence endpoint:
// the token check on the upgrade, the frame record, closes both ways and the
// read limit, as the presence session will meet them.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "companion/internal/base/websocket/websocket_client.h"
#include "companion/internal/protocol/frame.h"
#include "companion/internal/protocol/kinds.h"
#include "companion/testing/hosted_service/hosted_double.h"

namespace vc::base {
namespace {

using namespace std::chrono_literals;
using testing::HostedDouble;

// Works the double from two sides. Dials to PresenceUrl() play the companion, while calls under
// /_fake/ steer the double and read back what it recorded. One double serves the suite, and its
// presence state is reset before each test, so counts such as five refusals or one hello cover the
// current test alone.
class PresenceDoubleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Writing to a socket the double has closed would otherwise raise a signal that kills the test
    // program.
    signal(SIGPIPE, SIG_IGN);
    auto d = HostedDouble::Start();
    // On failure this returns with dbl_ still null, which SetUp then reports for each test.
    ASSERT_TRUE(d.ok()) << d.error().Text();
    // Ownership passes to the raw static pointer, and TearDownTestSuite deletes it.
    dbl_ = std::move(d).value().release();
  }
  static void TearDownTestSuite() {
    delete dbl_;
    dbl_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(dbl_, nullptr);
    ASSERT_TRUE(dbl_->Post("/_fake/presence/reset", nlohmann::json::object()).ok());
  }

  std::string PresenceUrl() const { return "ws://127.0.0.1:" + std::to_string(dbl_->Port()) + "/v1/presence/ws"; }

  // A companion's access token from the double.
  std::string CompanionToken(const std::string& id) {
    // If issuing fails the token is empty. The double answers an empty token with 401, so the
    // caller's dial fails as well.
    auto issued = dbl_->Post("/_fake/refresh/issue", {{"companion_id", id}, {"trust_owner_id", "owner_1"}});
    EXPECT_TRUE(issued.ok()) << issued.error().Text();
    return issued.ok() ? (*issued)["access_token"].get<std::string>() : "";
  }

  // Hands the Result back unchecked, because some tests expect a refusal and others a connection.
  Result<std::unique_ptr<WsConnection>> DialWith(const std::string& token) {
    WsDialOptions o;
    o.headers = {{"Authorization", "Bearer " + token}};
    auto [ctx, cancel] = Context::Background().WithTimeout(10s);
    return WsConnection::Dial(ctx, PresenceUrl(), o);
  }

  std::string Hello() {
    // The device_id is the id that the hello test has its token issued for.
    auto frame = protocol::MakeFrameWithBody(protocol::kPresenceHello, R"({"device_id":"cmp_a","caps":[]})");
    return *protocol::EncodeFrame(frame);
  }

  static HostedDouble* dbl_;
};

HostedDouble* PresenceDoubleTest::dbl_ = nullptr;

TEST_F(PresenceDoubleTest, RefusesTheUpgradeWithoutAValidCompanionToken) {
  std::string mobile = dbl_->MintToken();  // a phone's token
  // A negative exp_in_s puts the expiry ten seconds in the past. This token and the next both
  // carry the companion type, so one should be refused for its age alone and the other for its key
  // alone.
  std::string expired = dbl_->MintToken({{"claims", {{"typ", "companion"}}}, {"exp_in_s", -10}});
  std::string foreign = dbl_->MintToken({{"claims", {{"typ", "companion"}}}, {"key", "other"}});
  for (const std::string& token : {std::string(), std::string("junk"), mobile, expired, foreign}) {
    auto conn = DialWith(token);
    ASSERT_FALSE(conn.ok());
    const WsHandshakeStatus* status = conn.error().As<WsHandshakeStatus>();
    ASSERT_NE(status, nullptr) << conn.error().Text();
    EXPECT_EQ(status->status, 401);
  }
  auto refusals = dbl_->Get("/_fake/presence/refusals");
  ASSERT_TRUE(refusals.ok());
  // Five tokens were tried, and each refused upgrade leaves one record.
  EXPECT_EQ((*refusals)["refusals"].size(), 5u);
}

TEST_F(PresenceDoubleTest, AcknowledgesTheHelloAndRecordsEveryFrame) {
  auto conn = DialWith(CompanionToken("cmp_a"));
  ASSERT_TRUE(conn.ok()) << conn.error().Text();
  ASSERT_FALSE((*conn)->Write(Context::Background(), Hello()));
  // The reads that follow share this context, including the one on the reader thread, so the ten
  // seconds bound them together and not one by one.
  auto [ctx, cancel] = Context::Background().WithTimeout(10s);
  auto ack = (*conn)->Read(ctx);
  ASSERT_TRUE(ack.ok()) << ack.error().Text();
  auto frame = protocol::DecodeFrame(ack->data);
  ASSERT_TRUE(frame.ok()) << frame.error().Text();
  EXPECT_EQ(frame->t, "presence.ack");
  EXPECT_EQ(nlohmann::json::parse(frame->body)["heartbeat_interval_s"], 25);

  auto hello = dbl_->Get("/_fake/presence/frames?kind=presence.hello&timeout_ms=5000");
  ASSERT_TRUE(hello.ok());
  // Exactly one: a hello sent twice or split in two would show up here.
  ASSERT_EQ((*hello)["frames"].size(), 1u);
  EXPECT_EQ((*hello)["frames"][0]["frame"]["body"]["device_id"], "cmp_a");
  auto violations = dbl_->Get("/_fake/presence/violations");
  ASSERT_TRUE(violations.ok());
  EXPECT_TRUE((*violations)["violations"].empty()) << violations->dump();

  // A frame sent by the double reaches the reader whole, and pings are answered.
  ASSERT_TRUE(dbl_->Post("/_fake/presence/send", {{"frame", {{"t", "diag.ping"}, {"body", {{"at", 5}}}}}}).ok());
  auto ping = (*conn)->Read(ctx);
  ASSERT_TRUE(ping.ok());
  EXPECT_EQ(protocol::DecodeFrame(ping->data)->t, "diag.ping");
  ASSERT_TRUE(dbl_->Post("/_fake/presence/ping", {{"payload", "p1"}}).ok());
  std::thread reader([&] { (void)(*conn)->Read(ctx); });  // pongs go out while a read is pending
  // The double files a pong among the frames under the kind _pong, with its payload as raw text.
  auto pong = dbl_->Get("/_fake/presence/frames?kind=_pong&timeout_ms=5000");
  ASSERT_TRUE(pong.ok());
  ASSERT_EQ((*pong)["frames"].size(), 1u);
  EXPECT_EQ((*pong)["frames"][0]["raw"], "p1");

  // The companion's own close is recorded with its code and reason.
  EXPECT_FALSE((*conn)->Close(1000, "shutdown"));
  // Close is what ends the pending read, so the join has to come after it. Joined earlier, the
  // thread would sit until the context ran out.
  reader.join();
  auto closed = dbl_->Get("/_fake/presence/client-close?timeout_ms=5000");
  ASSERT_TRUE(closed.ok()) << closed.error().Text();
  EXPECT_EQ((*closed)["code"], 1000);
  EXPECT_EQ((*closed)["reason"], "shutdown");
  EXPECT_EQ((*closed)["initiated"], "companion");
}

TEST_F(PresenceDoubleTest, TheDoublesCloseReachesTheReaderWithItsCode) {
  struct Case {
    int code;
    std::string reason;
  };
  for (const Case& c : {Case{4000, "revoked"}, Case{4401, "x"}, Case{1001, "going away"}}) {
    auto conn = DialWith(CompanionToken("cmp_b"));
    ASSERT_TRUE(conn.ok()) << conn.error().Text();
    // The close is requested from another thread, so it may reach the client before or during the
    // Read; the code and reason must come out the same either way.
    std::thread closer([&] { (void)dbl_->Post("/_fake/presence/close", {{"code", c.code}, {"reason", c.reason}}); });
    auto [ctx, cancel] = Context::Background().WithTimeout(10s);
    auto msg = (*conn)->Read(ctx);
    // Joined before any ASSERT can return, since destroying a joinable thread terminates the
    // program. The thread also holds c by reference.
    closer.join();
    ASSERT_FALSE(msg.ok());
    const WsCloseInfo* info = msg.error().As<WsCloseInfo>();
    ASSERT_NE(info, nullptr) << msg.error().Text();
    EXPECT_EQ(info->code, c.code);
    EXPECT_EQ(info->reason, c.reason);
  }
}

TEST_F(PresenceDoubleTest, AMessageOverTheReadLimitEndsTheConnectionWith1009) {
  auto conn = DialWith(CompanionToken("cmp_c"));
  ASSERT_TRUE(conn.ok()) << conn.error().Text();
  // Both messages are sent before the first read. The 32768 bytes that just fit must still be
  // delivered, although the oversized message may already be waiting behind them.
  ASSERT_TRUE(dbl_->Post("/_fake/presence/send", {{"size", 32768}}).ok());
  ASSERT_TRUE(dbl_->Post("/_fake/presence/send", {{"size", 40000}}).ok());
  auto [ctx, cancel] = Context::Background().WithTimeout(10s);
  auto fits = (*conn)->Read(ctx);
  ASSERT_TRUE(fits.ok()) << fits.error().Text();
  EXPECT_EQ(fits->data.size(), 32768u);
  auto too_big = (*conn)->Read(ctx);
  ASSERT_FALSE(too_big.ok());
  // The client itself ended the connection, so there is no close from the peer to report; the
  // double sees 1009 as the client's code.
  EXPECT_EQ(too_big.error().As<WsCloseInfo>(), nullptr);
  auto closed = dbl_->Get("/_fake/presence/client-close?timeout_ms=5000");
  ASSERT_TRUE(closed.ok()) << closed.error().Text();
  EXPECT_EQ((*closed)["code"], 1009);
}

TEST_F(PresenceDoubleTest, RevocationCanCloseTheLiveConnection) {
  // With this setting the double closes the live connection of a revoked companion with 4000,
  // instead of leaving it open.
  ASSERT_TRUE(dbl_->Post("/_fake/presence/config", {{"close_on_revoke", {{"code", 4000}, {"reason", "revoked"}}}}).ok());
  std::string token = CompanionToken("cmp_d");
  auto conn = DialWith(token);
  ASSERT_TRUE(conn.ok()) << conn.error().Text();
  HttpClient http;
  HttpRequest revoke;
  revoke.method = "POST";
  revoke.url = dbl_->BaseUrl() + "/v1/devices/revoke";
  revoke.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
  // The companion revokes itself: the id is the one its own bearer token was issued for.
  revoke.body = R"({"device_id":"cmp_d"})";
  auto answer = http.Do(Context::Background(), revoke);
  ASSERT_TRUE(answer.ok()) << answer.error().Text();
  EXPECT_EQ(answer->status, 200);
  auto [ctx, cancel] = Context::Background().WithTimeout(10s);
  // The close may have arrived while the HTTP request was under way, before any read was pending,
  // and Read still has to report its code.
  auto msg = (*conn)->Read(ctx);
  ASSERT_FALSE(msg.ok());
  ASSERT_NE(msg.error().As<WsCloseInfo>(), nullptr) << msg.error().Text();
  EXPECT_EQ(msg.error().As<WsCloseInfo>()->code, 4000);
  // Turns the setting off again so that it does not outlast this test.
  ASSERT_TRUE(dbl_->Post("/_fake/presence/config", {{"close_on_revoke", nullptr}}).ok());
  // And the revoked token opens no new connection.
  auto again = DialWith(token);
  ASSERT_FALSE(again.ok());
  ASSERT_NE(again.error().As<WsHandshakeStatus>(), nullptr);
  EXPECT_EQ(again.error().As<WsHandshakeStatus>()->status, 401);
}

}  // namespace
}  // namespace vc::base
