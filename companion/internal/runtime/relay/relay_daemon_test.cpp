// The relay against the real qBittorrent, Transmission and Deluge daemons on
// loopback, and request bodies fetched by ticket from the hosted-service
// double. One daemon of each kind serves the whole program.
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "companion/testing/daemons/daemon.h"
#include "companion/testing/hosted_service/hosted_double.h"
#include "companion/testing/runtime/relay_test_support.h"

namespace vc::runtime::relay {
namespace {

using testing::Client;
using testing::RelayHarness;
using testing::RequestBody;
using testing::ResponseBytes;
using vc::runtime::testing::BodyOf;
using vc::testing::Daemon;
using vc::testing::DaemonKind;
using vc::testing::HostedDouble;

// Code and message are compared exactly. A missing field reads as an empty string, so it shows up
// as a mismatch together with the frame's body.
void ExpectHttpError(const protocol::Frame& f, const std::string& code, const std::string& message) {
  EXPECT_EQ(f.t, "http.error") << f.body;
  auto b = BodyOf(f);
  EXPECT_EQ(b.value("code", ""), code) << f.body;
  EXPECT_EQ(b.value("message", ""), message) << f.body;
}

// The daemons and the service double are shared by the whole suite, while each test builds its own
// RelayHarness. A test may restart a daemon but has to leave it running for the tests after it.
class RelayDaemons : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base::HttpGlobalInit();
    // The accessors below fetch the daemons by position, so this order must match theirs.
    for (auto kind : {DaemonKind::kQBittorrent, DaemonKind::kTransmission, DaemonKind::kDeluge}) {
      auto d = Daemon::Start(kind);
      ASSERT_TRUE(d.ok()) << d.error().Text();
      daemons_.push_back(std::move(d).value());
    }
    auto dbl = HostedDouble::Start();
    ASSERT_TRUE(dbl.ok()) << dbl.error().Text();
    double_ = std::move(dbl).value();
  }
  // Done here because the holders are static: otherwise they would be destroyed only at program
  // exit, after main has returned.
  static void TearDownTestSuite() {
    daemons_.clear();
    double_.reset();
  }
  static Daemon& Qbt() { return *daemons_[0]; }
  static Daemon& Tr() { return *daemons_[1]; }
  static Daemon& Dg() { return *daemons_[2]; }

  // An empty password stands for the daemon's real one, so this helper cannot build a client whose
  // stored password is empty.
  static config::ClientConfig ClientFor(const std::string& id, const Daemon& d, std::string password = "") {
    // Indexed by the numeric value of the kind, so the names must follow the order of the enum.
    static const char* types[] = {"qbittorrent", "transmission", "deluge"};
    return Client(id, types[static_cast<int>(d.kind())], d.port(), d.username(),
                  password.empty() ? d.password() : password);
  }

  // The same request with the limit at the reply's size passes; one byte less is blocked.
  static void ExpectCapBoundary(RelayHarness& h, const config::ClientConfig& rec, const base::Json& request) {
    auto seed = [&](int64_t cap) { h.Seed({rec}, cap); };
    // A roomy cap first, with a limit of 184320 bytes, to learn the reply's real size.
    seed(262144);
    protocol::Frame f = h.Send(request);
    ASSERT_EQ(f.t, "http.response") << f.body;
    // The size is measured and not written down, since it depends on the daemon. The request must
    // therefore give a reply of the same length each time it is sent.
    const std::size_t size = ResponseBytes(f).size();
    // Keeps size - 1 above zero, so the lower limit is still a real one and the unsigned
    // subtraction cannot wrap.
    ASSERT_GT(size, 1u);
    // The inverse of InlineRelayLimit, 4 * limit / 3 rounded up. A limit of 5 gives 22 / 3 = 7 and
    // a cap of 16391, which InlineRelayLimit turns back into 5.
    auto cap_for = [](std::size_t limit) { return 16384 + static_cast<int64_t>((4 * limit + 2) / 3); };
    // The inverse is checked first, so a failure further down points at the relay and not at this
    // arithmetic.
    ASSERT_EQ(InlineRelayLimit(cap_for(size)), size);
    ASSERT_EQ(InlineRelayLimit(cap_for(size - 1)), size - 1);
    seed(cap_for(size));
    f = h.Send(request);
    ASSERT_EQ(f.t, "http.response") << f.body;
    EXPECT_EQ(ResponseBytes(f).size(), size);
    seed(cap_for(size - 1));
    ExpectHttpError(h.Send(request), "relay_payload_blocked",
                    "proxy response exceeded the inline relay cap (" + std::to_string(size - 1) + " bytes)");
  }

  static std::vector<std::unique_ptr<Daemon>> daemons_;
  static std::unique_ptr<HostedDouble> double_;
};
std::vector<std::unique_ptr<Daemon>> RelayDaemons::daemons_;
std::unique_ptr<HostedDouble> RelayDaemons::double_;

TEST_F(RelayDaemons, QBittorrentLogsInAndLogsInAgainAfterARestart) {
  RelayHarness h;
  // Both records point at the same daemon and differ in id and password, so the bad login cannot
  // borrow the good one's cookie.
  h.Seed({ClientFor("q", Qbt()), ClientFor("qbad", Qbt(), "wrong password")});

  // No login cookie yet: 403, the companion's login, the resend.
  protocol::Frame f = h.Send(RequestBody("q", "GET", "/api/v2/app/version"));
  ASSERT_EQ(f.t, "http.response") << f.body;
  // Only the start is compared, so any 4.x daemon will do.
  EXPECT_EQ(ResponseBytes(f).substr(0, 2), "v4");
  EXPECT_EQ(h.Stored("q").auth_state, "ok");

  f = h.Send(RequestBody("q", "GET", "/api/v2/torrents/info?filter=all"));
  ASSERT_EQ(f.t, "http.response") << f.body;
  // The list is a JSON array even when the daemon holds no torrents.
  EXPECT_EQ(ResponseBytes(f).front(), '[');

  // The phone's login is answered by the companion's, with the stored credentials.
  f = h.Send(RequestBody("q", "POST", "/api/v2/auth/login", "username=phone&password=guess"));
  ASSERT_EQ(f.t, "http.response") << f.body;
  // The daemon's text for a successful login, which the phone's made-up password would not have
  // earned.
  EXPECT_EQ(ResponseBytes(f), "Ok.");

  // Restart returns an error, so false means it worked. The relay still holds the cookie from
  // before and has to find out by itself that it is no longer accepted.
  ASSERT_FALSE(Qbt().Restart()) << Qbt().LogTail();
  f = h.Send(RequestBody("q", "GET", "/api/v2/app/version"));
  ASSERT_EQ(f.t, "http.response") << f.body;
  EXPECT_EQ(ResponseBytes(f).substr(0, 2), "v4");

  // A wrong stored password: the login is refused in its body, the resend gets 403 again.
  ExpectHttpError(h.Send(RequestBody("qbad", "GET", "/api/v2/app/version")), "client_unauthorised",
                  "torrent client returned HTTP 403");
  EXPECT_EQ(h.Stored("qbad").auth_state, "unknown");
  // The record keeps the same message the phone was sent.
  EXPECT_EQ(h.Stored("qbad").last_error, "torrent client returned HTTP 403");
}

TEST_F(RelayDaemons, QBittorrentReplyAtTheCap) {
  RelayHarness h;
  ExpectCapBoundary(h, ClientFor("q", Qbt()), RequestBody("q", "GET", "/api/v2/app/version"));
}

TEST_F(RelayDaemons, TransmissionSessionIdHandshakeAndRestart) {
  RelayHarness h;
  h.Seed({ClientFor("t", Tr()), ClientFor("tbad", Tr(), "wrong password")});
  const std::string rpc = R"({"method":"session-get","arguments":{"fields":["version","rpc-version"]}})";

  // The first request of a fresh state is answered 409 with the id; the resend carries it.
  protocol::Frame f = h.Send(RequestBody("t", "POST", "/transmission/rpc", rpc));
  ASSERT_EQ(f.t, "http.response") << f.body;
  // The phone sees only the resend's status; the 409 that came before it stays inside the relay.
  EXPECT_EQ(BodyOf(f)["status"], 200);
  EXPECT_NE(ResponseBytes(f).find("\"result\":\"success\""), std::string::npos) << ResponseBytes(f);
  // The same state is used again, now with a session id already in hand.
  f = h.Send(RequestBody("t", "POST", "/transmission/rpc", rpc));
  ASSERT_EQ(f.t, "http.response") << f.body;

  // A restarted daemon hands out a new id.
  ASSERT_FALSE(Tr().Restart()) << Tr().LogTail();
  // The state still holds the old id, so this request has to go through the 409 and the resend
  // once more.
  f = h.Send(RequestBody("t", "POST", "/transmission/rpc", rpc));
  ASSERT_EQ(f.t, "http.response") << f.body;
  EXPECT_NE(ResponseBytes(f).find("\"result\":\"success\""), std::string::npos);

  // Transmission refuses a bad password with 401 where qBittorrent gave 403; both reach the phone
  // as client_unauthorised.
  ExpectHttpError(h.Send(RequestBody("tbad", "POST", "/transmission/rpc", rpc)), "client_unauthorised",
                  "torrent client returned HTTP 401");
}

TEST_F(RelayDaemons, TransmissionReplyAtTheCap) {
  RelayHarness h;
  // Asking for the version alone keeps the reply short and its length constant over the three
  // requests.
  ExpectCapBoundary(h, ClientFor("t", Tr()),
                    RequestBody("t", "POST", "/transmission/rpc",
                                R"({"method":"session-get","arguments":{"fields":["version"]}})"));
}

TEST_F(RelayDaemons, DelugeConnectsItsWebInterfaceAndRecoversAfterARestart) {
  RelayHarness h;
  h.Seed({ClientFor("d", Dg()), ClientFor("dbad", Dg(), "wrong password")});
  // The id is checked in the replies below, to tell the answer to this call from answers to the
  // relay's own login and connection calls.
  const std::string call = R"({"method":"core.get_torrents_status","params":[{},["name"]],"id":41})";

  // The web interface starts detached from its daemon: login, web.connected,
  // web.get_hosts and web.connect come first.
  protocol::Frame f = h.Send(RequestBody("d", "POST", "/json", call));
  ASSERT_EQ(f.t, "http.response") << f.body;
  auto reply = base::ParseJson(ResponseBytes(f));
  ASSERT_TRUE(reply.ok()) << ResponseBytes(f);
  EXPECT_TRUE((*reply)["error"].is_null()) << ResponseBytes(f);
  EXPECT_TRUE((*reply)["result"].is_object()) << ResponseBytes(f);
  EXPECT_EQ((*reply)["id"], 41);

  // deluge-web keeps its login sessions across a restart, but comes back
  // detached from its daemon: the first call is answered "Unknown method",
  // which sends the next exchange through the connection again.
  ASSERT_FALSE(Dg().Restart()) << Dg().LogTail();
  f = h.Send(RequestBody("d", "POST", "/json?after=restart", call));
  ASSERT_EQ(f.t, "http.response") << f.body;
  // The relay passes this answer on and does not resend within the same exchange, so the phone
  // sees it once and has to repeat its call.
  EXPECT_TRUE(LooksLikeDelugeUnknownMethod(ResponseBytes(f))) << ResponseBytes(f);
  f = h.Send(RequestBody("d", "POST", "/json", call));
  ASSERT_EQ(f.t, "http.response") << f.body;
  reply = base::ParseJson(ResponseBytes(f));
  ASSERT_TRUE(reply.ok());
  EXPECT_TRUE((*reply)["error"].is_null()) << ResponseBytes(f);

  // A state without a valid login cookie meets "Not authenticated": one new
  // login (and connection check), then the resend.
  f = h.Send(RequestBody("d", "POST", "/json", R"({"method":"auth.delete_session","params":[],"id":5})"));
  ASSERT_EQ(f.t, "http.response") << f.body;
  // Compared byte for byte, spaces included, because the daemon's body is relayed unparsed. The
  // session behind the relay's cookie is now gone.
  EXPECT_EQ(ResponseBytes(f), R"({"result": true, "error": null, "id": 5})");
  f = h.Send(RequestBody("d", "POST", "/json", call));
  ASSERT_EQ(f.t, "http.response") << f.body;
  reply = base::ParseJson(ResponseBytes(f));
  ASSERT_TRUE(reply.ok());
  EXPECT_TRUE((*reply)["error"].is_null()) << ResponseBytes(f);
  // The phone's own id comes back even though a new login ran in between.
  EXPECT_EQ((*reply)["id"], 41);

  // The phone's auth.login is the companion's.
  f = h.Send(RequestBody("d", "POST", "/json", R"({"method":"auth.login","params":["guess"],"id":3})"));
  ASSERT_EQ(f.t, "http.response");
  reply = base::ParseJson(ResponseBytes(f));
  ASSERT_TRUE(reply.ok());
  // True although "guess" is not the password: the stored one was used.
  EXPECT_EQ((*reply)["result"], true);
  // The answer belongs to the relay's login call and carries that call's id, not the phone's 3.
  EXPECT_NE((*reply)["id"], 3);

  // The message names no HTTP status, unlike those for the other two clients.
  ExpectHttpError(h.Send(RequestBody("dbad", "POST", "/json", call)), "client_unauthorised",
                  "Deluge authentication failed");
  EXPECT_EQ(h.Stored("dbad").last_error, "Deluge authentication failed");
}

TEST_F(RelayDaemons, DelugeReplyAtTheCap) {
  RelayHarness h;
  // A small call with a fixed id, so the reply has the same length at each of the three caps.
  ExpectCapBoundary(h, ClientFor("d", Dg()),
                    RequestBody("d", "POST", "/json", R"({"method":"web.connected","params":[],"id":9})"));
}

TEST_F(RelayDaemons, RequestBodiesByTicket) {
  RelayHarness h;
  const std::string rpc = R"({"method":"session-get","arguments":{"fields":["version"]}})";
  // The double issues the tokens itself, so it will recognise the access token when the relay
  // fetches a ticket.
  auto issued = double_->Post("/_fake/refresh/issue", {{"companion_id", "cmp_r"}, {"access_ttl_s", 3600}});
  ASSERT_TRUE(issued.ok()) << issued.error().Text();
  h.Seed({ClientFor("t", Tr())}, 262144, [&](config::Config& c) {
    c.backend.api_base_url = double_->BaseUrl();
    c.identity.companion_id = "cmp_r";
    auto& p = c.identity.pairing;
    p.status = "paired";
    p.access_token = issued->value("access_token", "");
    // Matches the 3600 seconds asked for above, so the stored token is still current throughout
    // the test.
    p.access_token_expires_at = base::SystemNow().Add(std::chrono::hours(1));
    p.refresh_token = issued->value("refresh_token", "");
  });
  // The assertion inside leaves only this lambda; after a failed deposit the test goes on and
  // fails at the next reply.
  auto deposit = [&](const std::string& ticket, nlohmann::json extra) {
    extra["ticket"] = ticket;
    auto r = double_->Post("/_fake/tickets", extra);
    ASSERT_TRUE(r.ok()) << r.error().Text();
  };
  // No inline body is given, since the relay refuses a request with both. The session name passed
  // to Send is the one a ticket must belong to.
  auto by_ticket = [&](const std::string& ticket) {
    auto b = RequestBody("t", "POST", "/transmission/rpc");
    b["body_ticket"] = ticket;
    return h.Send(b, "sess-9");
  };

  deposit("tk-1", {{"body", rpc}, {"session_id", "sess-9"}});
  // The spaces are deliberate: resolveBody trims the ticket, and the request counted below is the
  // one for the bare name.
  protocol::Frame f = by_ticket(" tk-1 ");
  ASSERT_EQ(f.t, "http.response") << f.body;
  EXPECT_NE(ResponseBytes(f).find("\"version\""), std::string::npos) << ResponseBytes(f);
  auto fetched = double_->Requests("/v1/presence/body-tickets/tk-1");
  // One request by ticket must cost exactly one fetch.
  ASSERT_EQ(fetched.size(), 1u);

  deposit("tk-2", {{"body", rpc}, {"session_id", "another-session"}});
  // The service's own code reaches the phone unchanged, not as client_error.
  ExpectHttpError(by_ticket("tk-2"), "session_mismatch",
                  "backend request failed: session_mismatch (ticket belongs to another session)");
  ExpectHttpError(by_ticket("tk-none"), "ticket_not_found", "backend request failed: ticket_not_found (ticket not found)");
  deposit("tk-3", {{"error", {{"status", 502}}}});
  // This failure has a status but no code of its own, so AdaptBackendProxyError fills in
  // client_error.
  ExpectHttpError(by_ticket("tk-3"), "client_error", "backend request failed with status 502");
  // Ticket failures say nothing about the torrent client.
  EXPECT_EQ(h.Stored("t").last_error, "");
}

}  // namespace
}  // namespace vc::runtime::relay
