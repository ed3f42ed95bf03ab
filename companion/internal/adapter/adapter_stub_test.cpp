// The adapters against recorded replies: what the daemons installed here
// cannot show (newer versions, broken or hostile answers).
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "companion/internal/adapter/common.h"
#include "companion/internal/adapter/torrent_count_watch.h"
#include "companion/internal/base/http/http_client.h"
#include "companion/testing/adapter/adapter_test_support.h"
#include "companion/testing/daemons/stub_http_server.h"

namespace vc::adapter {
namespace {

using nlohmann::json;
using testing_support::Ctx;
using testing_support::Open;
using testing_support::Record;
using vc::testing::StubHttpServer;
using vc::testing::StubReply;
using vc::testing::StubRequest;

class StubTest : public ::testing::Test {
 protected:
  // Runs before each test, so the HTTP library is set up before any adapter sends a request.
  void SetUp() override { base::HttpGlobalInit(); }
  // Starts a new server and lets go of the one before, so the recorded requests begin empty. An
  // adapter opened earlier still has the old address: open adapters after calling this. A failed
  // assertion here leaves only this helper, not the test that called it.
  void Serve(StubHttpServer::Handler h, const std::string& host = "127.0.0.1") {
    auto s = StubHttpServer::Start(std::move(h), host);
    ASSERT_TRUE(s.ok()) << s.error().Text();
    stub_ = std::move(s).value();
  }
  std::unique_ptr<Client> Adapter(const std::string& type, const std::string& user = "u",
                                  const std::string& pass = "p") {
    // Reads the host and port of the running stub, so Serve must have come first. Each call opens
    // a fresh adapter with no session, which is why the tests see a new login for each one.
    return Open(Record(type, stub_->host(), stub_->port(), user, pass));
  }
  std::vector<std::string> Paths() const {
    std::vector<std::string> out;
    for (const auto& r : stub_->Requests()) out.push_back(r.target);
    return out;
  }
  std::unique_ptr<StubHttpServer> stub_;
};

// The cookie carries attributes on purpose: only its "SID=abc" part may come back in later
// requests.
const StubReply kOkLogin{200, {{"Set-Cookie", "SID=abc; HttpOnly; path=/"}}, "Ok."};

// --- qBittorrent ---

TEST_F(StubTest, QBittorrentLoginAnswers) {
  struct Case {
    StubReply login;
    std::string error;
    const char* state;
  };
  // The third case is a refusal sent with status 200: only the body tells, and it must be
  // recognised despite the blanks and the small letter. A status of 500 says nothing about the
  // credentials, so its state is "unknown".
  for (const Case& c : std::vector<Case>{
           {{401, {}, "Unauthorized"}, "qBittorrent credentials were rejected", "unauthorised"},  // newer versions
           {{403, {}, "banned"}, "qBittorrent credentials were rejected", "unauthorised"},
           {{200, {}, " fails. \n"}, "qBittorrent credentials were rejected", "unauthorised"},
           {{500, {}, "oops"}, "qBittorrent login failed with status 500", "unknown"},
       }) {
    Serve([&](const StubRequest&) { return c.login; });
    Health h;
    base::Error err = Adapter("qbittorrent")->Health(Ctx(), &h);
    EXPECT_EQ(err.Text(), c.error);
    EXPECT_EQ(h.auth_state, c.state);
    // A daemon that refuses the credentials has still answered and counts as reachable; in this
    // table only the "unknown" case does not.
    EXPECT_EQ(h.reachable, std::string(c.state) != "unknown");
  }
}

TEST_F(StubTest, QBittorrentLogsInOnceSendsBrowserHeadersAndLogsOut) {
  Serve([](const StubRequest& r) -> StubReply {
    if (r.target == "/api/v2/auth/login") return kOkLogin;
    if (r.target == "/api/v2/app/version") return {200, {}, "v5.0.1\n"};
    if (r.target == "/api/v2/app/preferences") return {200, {}, R"({"max_active_downloads":4})"};
    if (r.target == "/api/v2/app/defaultSavePath") return {200, {}, "/dl"};
    return {200, {}, ""};
  });
  // The password holds "&" and a space, which would break the form body if they were sent
  // unescaped.
  auto c = Adapter("qbittorrent", "admin", "p&ss word");
  Health h;
  ASSERT_FALSE(c->Health(Ctx(), &h)) << h.last_error;
  EXPECT_EQ(h.version, "v5.0.1");
  EXPECT_EQ(h.capabilities.at("max_active_downloads"), 4);
  EXPECT_FALSE(c->Close());
  // The login happens by itself before the first real request, and only once. Close ends the
  // session with a logout.
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/api/v2/auth/login", "/api/v2/app/version",
                                               "/api/v2/app/preferences", "/api/v2/app/defaultSavePath",
                                               "/api/v2/auth/logout"}));
  auto reqs = stub_->Requests();
  // The form's fields come in alphabetical order, with "&" escaped as "%26" and the space as "+".
  EXPECT_EQ(reqs[0].body, "password=p%26ss+word&username=admin");
  std::string base = "http://127.0.0.1:" + std::to_string(stub_->port());
  for (const auto& r : reqs) {
    // Checked on the login and logout too. qBittorrent compares these headers with its own address
    // to reject requests from other sites.
    EXPECT_EQ(r.Header("Referer"), base) << r.target;
    EXPECT_EQ(r.Header("Origin"), base) << r.target;
  }
  EXPECT_EQ(reqs[1].Header("Cookie"), "SID=abc");
}

TEST_F(StubTest, QBittorrentControlRoutes) {
  // Newer versions know "stop"/"start"; older ones answer 404 and get "pause"/"resume".
  for (bool newer : {true, false}) {
    Serve([newer](const StubRequest& r) -> StubReply {
      if (r.target == "/api/v2/auth/login") return kOkLogin;
      // An older daemon is played by refusing just the two newer routes; everything else succeeds
      // in both rounds.
      if (!newer && (r.target == "/api/v2/torrents/stop" || r.target == "/api/v2/torrents/start"))
        return {404, {}, "Not Found"};
      return {200, {}, ""};
    });
    auto c = Adapter("qbittorrent");
    ControlResult r;
    // The hashes go out trimmed, so " aa " is sent as "aa".
    ASSERT_FALSE(c->Pause(Ctx(), {{" aa "}, {""}, {"bb"}}, &r));
    EXPECT_EQ(r.updated, 2);  // the blank target is not sent, nor counted
    ASSERT_FALSE(c->Resume(Ctx(), {{"aa"}}, &r));
    ASSERT_FALSE(c->Remove(Ctx(), {{"aa"}}, true, &r));
    // In the older list "start" is tried again although "stop" has already answered 404: the
    // fallback is made for each call. Delete has a single route for both kinds.
    std::vector<std::string> want = newer ? std::vector<std::string>{"/api/v2/auth/login", "/api/v2/torrents/stop",
                                                                     "/api/v2/torrents/start", "/api/v2/torrents/delete"}
                                          : std::vector<std::string>{"/api/v2/auth/login", "/api/v2/torrents/stop",
                                                                     "/api/v2/torrents/pause", "/api/v2/torrents/start",
                                                                     "/api/v2/torrents/resume", "/api/v2/torrents/delete"};
    EXPECT_EQ(Paths(), want);
    auto reqs = stub_->Requests();
    // Several torrents share one request, with their hashes joined by "|", which is escaped as
    // "%7C".
    EXPECT_EQ(reqs[1].body, "hashes=aa%7Cbb");
    EXPECT_EQ(reqs.back().body, "deleteFiles=true&hashes=aa");
  }
  // A rejected session is not tried on the second route.
  Serve([](const StubRequest& r) -> StubReply {
    if (r.target == "/api/v2/auth/login") return kOkLogin;
    return {403, {}, "Forbidden"};
  });
  ControlResult r;
  // A 403 here means that the session is refused, so trying "pause" as well would be pointless.
  // Only a 404 leads to the second route.
  base::Error err = Adapter("qbittorrent")->Pause(Ctx(), {{"aa"}}, &r);
  EXPECT_EQ(err.Text(), "qBittorrent session was rejected");
  EXPECT_EQ(AuthStateForError(err), "unauthorised");
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/api/v2/auth/login", "/api/v2/torrents/stop"}));
  // No references: nothing is sent at all.
  stub_->ClearRequests();
  // The new adapter does not even log in, since there is nothing to act on.
  EXPECT_FALSE(Adapter("qbittorrent")->Pause(Ctx(), {}, &r));
  EXPECT_TRUE(stub_->Requests().empty());
}

TEST_F(StubTest, QBittorrentAddFields) {
  Serve([](const StubRequest& r) -> StubReply {
    if (r.target == "/api/v2/auth/login") return kOkLogin;
    return {200, {}, "Ok."};
  });
  auto c = Adapter("qbittorrent");
  AddResult res;
  // The values are the link, the save path, the labels and whether to start paused. The first
  // label becomes the category and the others the tags, "b,c". The save path is sent with its
  // blanks, since they may belong to a directory name.
  ASSERT_FALSE(c->AddMagnet(Ctx(), {"magnet:?xt=urn:btih:zz", " /x ", {"a", "b", "c"}, true}, &res));
  EXPECT_TRUE(res.accepted);
  // No hash can be read from this link, yet the torrent counts as accepted because the daemon said
  // so.
  EXPECT_TRUE(res.hash.empty());
  std::string body = stub_->Requests().back().body;
  for (const char* part : {"name=\"urls\"", "magnet:?xt=urn:btih:zz", "name=\"savepath\"", " /x ",
                           "name=\"category\"", "name=\"tags\"", "b,c", "name=\"paused\"", "name=\"stopped\""})
    EXPECT_NE(body.find(part), std::string::npos) << part;
  ASSERT_FALSE(c->AddTorrentFile(Ctx(), {"", "d8:announce0:e", "", {}, false}, &res));
  body = stub_->Requests().back().body;
  EXPECT_NE(body.find("name=\"torrents\"; filename=\"torrent.torrent\""), std::string::npos) << body;
  // When the torrent is not to start paused the field is left out, not sent as false. When it is,
  // both "paused" and "stopped" are sent, so older and newer versions each find the name they
  // know.
  EXPECT_EQ(body.find("name=\"paused\""), std::string::npos);
}

TEST_F(StubTest, QBittorrentUntrustedReplies) {
  std::string reply;
  // The handler reads reply through a reference, so a test can change the answer between requests
  // without a new server.
  Serve([&](const StubRequest& r) -> StubReply {
    if (r.target == "/api/v2/auth/login") return kOkLogin;
    if (r.target == "/api/v2/torrents/info" || r.target == "/api/v2/app/preferences") return {200, {}, reply};
    return {404, {}, "  <html>Not here</html>\n"};
  });
  // An error page, a field of the wrong type, an object where a list belongs, and 200000 opening
  // brackets. The last one must end in a decode error and not in a stack used up by nesting.
  for (const std::string& body : {std::string("<html><h1>502 Bad Gateway</h1></html>"),
                                  std::string(R"([{"eta":"never"}])"), std::string(R"({"error":"x"})"),
                                  std::string(200000, '[')}) {
    reply = body;
    std::vector<TorrentSummary> list;
    base::Error err = Adapter("qbittorrent")->ListTorrents(Ctx(), &list);
    ASSERT_TRUE(err) << body.substr(0, 40);
    EXPECT_EQ(err.Text().rfind("decode qBittorrent response: ", 0), 0u) << err.Text();
    EXPECT_EQ(AuthStateForError(err), "unknown");
  }
  // A reply past the size limit is refused without being kept.
  reply = std::string(9 << 20, ' ');
  Preferences p;
  base::Error err = Adapter("qbittorrent")->GetPreferences(Ctx(), &p);
  ASSERT_TRUE(err);
  // The reply is 9 MiB of blanks, so it is the size that must be named as the reason, not a failed
  // parse.
  EXPECT_NE(err.Text().find("larger than"), std::string::npos) << err.Text();
  // Error pages come back trimmed in the message.
  Health h;
  // Health asks first for a route this handler does not know, so it gets the 404 page with the
  // blanks and line end around it.
  err = Adapter("qbittorrent")->Health(Ctx(), &h);
  EXPECT_EQ(err.Text(), "qBittorrent request failed with status 404: <html>Not here</html>");
}

// A list reply far larger than any answer that fits in a frame is refused
// before it is all read and parsed.
TEST_F(StubTest, HugeListRepliesAreRefusedEarly) {
  // 40 MiB of blanks: JSON allows leading white space, so a parser would find nothing wrong until
  // the very end. Only the byte limit can stop this reply early.
  const std::string huge(40u << 20, ' ');
  Serve([&](const StubRequest& r) -> StubReply {
    if (r.target == "/api/v2/auth/login") return kOkLogin;
    return {200, {{"Content-Type", "application/json"}}, huge};
  });
  for (const char* type : {"qbittorrent", "transmission"}) {
    std::vector<TorrentSummary> list;
    base::Error err = Adapter(type)->ListTorrents(Ctx(), &list);
    ASSERT_TRUE(err) << type;
    EXPECT_NE(err.Text().find("larger than " + std::to_string(kMaxListReplyBytes) + " bytes"), std::string::npos)
        << type << ": " << err.Text();
  }
}

// A daemon's error page or error message reaches the client's last error,
// and through it every announcement, only as its first line, bounded.
TEST_F(StubTest, LongErrorRepliesAreCutToTheirFirstLine) {
  const std::string page = "<html><title>Internal error</title>\n" + std::string(64 * 1024, 'x');
  // One line with no break in it tests the length limit; the page above, with a short first line
  // and 64 KiB after it, tests the cut at the line end.
  const std::string long_message(300 * 1024, 'm');
  struct Case {
    const char* type;
    StubReply reply;  // to everything but a qBittorrent login
    std::string starts;
  } cases[] = {
      {"qbittorrent", {500, {}, page}, "qBittorrent request failed with status 500: <html><title>Internal error</title>"},
      {"transmission", {500, {}, page}, "transmission RPC failed: HTTP 500: <html><title>Internal error</title>"},
      {"deluge", {500, {}, page}, "deluge RPC failed: HTTP 500: <html><title>Internal error</title>"},
      {"transmission", {200, {}, json{{"result", long_message}}.dump()}, "mmmm"},
      {"deluge", {200, {}, json{{"result", nullptr}, {"error", {{"message", long_message}, {"code", 4}}}}.dump()},
       "deluge RPC error: {"},
  };
  for (const Case& c : cases) {
    Serve([&](const StubRequest& r) -> StubReply {
      // Lets the qBittorrent login through so that its error comes from the request after it. The
      // other two adapters do not use this route and get the case's reply straight away.
      if (r.target == "/api/v2/auth/login") return kOkLogin;
      return c.reply;
    });
    Health h;
    ASSERT_TRUE(Adapter(c.type)->Health(Ctx(), &h)) << c.type;
    EXPECT_EQ(h.last_error.rfind(c.starts, 0), 0u) << c.type << ": " << h.last_error.substr(0, 200);
    // The bound is in bytes and covers the adapter's own prefix as well as the daemon's text.
    EXPECT_LE(h.last_error.size(), 400u) << c.type;
    EXPECT_EQ(h.last_error.find('\n'), std::string::npos) << c.type;
    // The ellipsis takes three bytes in UTF-8, hence the last three. It is also there when the
    // first line was short, to show that more text followed.
    EXPECT_EQ(h.last_error.substr(h.last_error.size() - 3), "\u2026") << c.type;
  }
}

TEST_F(StubTest, QBittorrentOnAnIPv6LiteralHost) {
  // Started directly and not through Serve, so that a machine without IPv6 skips the test instead
  // of failing it.
  auto s = StubHttpServer::Start([](const StubRequest& r) -> StubReply {
    if (r.target == "/api/v2/auth/login") return kOkLogin;
    return {200, {}, "[]"};
  }, "::1");
  if (!s.ok()) GTEST_SKIP() << "no IPv6 loopback here: " << s.error().Text();
  stub_ = std::move(s).value();
  std::vector<TorrentSummary> list;
  auto c = Adapter("qbittorrent");
  EXPECT_FALSE(c->ListTorrents(Ctx(), &list));
  EXPECT_FALSE(c->ListTorrents(Ctx(), &list));
  // An IPv6 literal needs its brackets in the header, or the port could not be told from the
  // address.
  EXPECT_EQ(stub_->Requests().back().Header("Origin"), "http://[::1]:" + std::to_string(stub_->port()));
  EXPECT_EQ(stub_->Requests().size(), 3u);  // the session cookie is found again: one login
}

TEST_F(StubTest, CancelledOperationsAreUnreachable) {
  Serve([](const StubRequest&) -> StubReply { return {200, {}, "{}"}; });
  auto [ctx, cancel] = Ctx().WithCancel();
  // Cancelled before the first request, so the outcome does not depend on timing.
  cancel();
  for (const char* type : {"qbittorrent", "transmission", "deluge"}) {
    Health h;
    base::Error err = Adapter(type)->Health(ctx, &h);
    // The server is running and would answer, yet a cancelled call has learnt nothing about the
    // credentials. It must not be reported as "unauthorised".
    EXPECT_EQ(AuthStateForError(err), "unreachable") << type << ": " << err.Text();
    EXPECT_FALSE(h.reachable);
  }
}

// --- Transmission ---

TEST_F(StubTest, TransmissionSessionIdHandshake) {
  int calls = 0;
  Serve([&](const StubRequest& r) -> StubReply {
    ++calls;
    // Transmission answers 409 and names the session id to use; the client has to repeat the
    // request with it.
    if (r.Header("X-Transmission-Session-Id") != "sid-1") return {409, {{"X-Transmission-Session-Id", "sid-1"}}, ""};
    return {200, {}, R"x({"result":"success","arguments":{"version":"4.0.6 (38c164933e)","rpc-version":17}})x"};
  });
  auto c = Adapter("transmission");
  Health h;
  ASSERT_FALSE(c->Health(Ctx(), &h)) << h.last_error;
  EXPECT_EQ(h.capabilities.at("supports_groups"), true);
  ASSERT_FALSE(c->Health(Ctx(), &h));
  // The first check takes two requests, the refused one and its repeat. The second takes one, so
  // the total is 3.
  EXPECT_EQ(calls, 3);  // the id is kept for later requests
  auto reqs = stub_->Requests();
  EXPECT_EQ(reqs[0].Header("Authorization"), "Basic dTpw");
  // The repeat is built anew with the next tag: the refused request used 1, so this one has 2.
  EXPECT_EQ(json::parse(reqs[1].body), (json{{"method", "session-get"}, {"tag", 2}}));

  // A daemon that refuses even the id it has just handed out must lead to an error, not to an
  // endless exchange.
  Serve([](const StubRequest&) -> StubReply { return {409, {{"X-Transmission-Session-Id", "again"}}, ""}; });
  EXPECT_EQ(Adapter("transmission")->Health(Ctx(), &h).Text(), "transmission session negotiation failed");
  // Without an id in the 409 there is nothing to repeat with, and the message says so.
  Serve([](const StubRequest&) -> StubReply { return {409, {}, ""}; });
  EXPECT_EQ(Adapter("transmission")->Health(Ctx(), &h).Text(), "transmission did not return a session id");
}

TEST_F(StubTest, TransmissionCredentialsHeader) {
  Serve([](const StubRequest&) -> StubReply { return {200, {}, R"({"result":"success","arguments":{}})"}; });
  Preferences p;
  // With neither user nor password no header is sent at all. Either one alone is enough to send
  // it, as the next call shows with a password and no user.
  ASSERT_FALSE(Adapter("transmission", "", "")->GetPreferences(Ctx(), &p));
  EXPECT_EQ(stub_->Requests().back().Header("Authorization"), "");
  ASSERT_FALSE(Adapter("transmission", "", "pw")->GetPreferences(Ctx(), &p));
  EXPECT_EQ(stub_->Requests().back().Header("Authorization"), "Basic OnB3");
}

TEST_F(StubTest, TransmissionOtherStyleOnlyForAnUnknownMethod) {
  // The two ways a daemon can say that it does not know a method: in the plain result text, or as
  // a JSON-RPC error with code -32601.
  for (const std::string& unknown :
       {std::string(R"({"result":"method name not recognized"})"),
        std::string(R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found"},"id":1})")}) {
    Serve([&](const StubRequest& r) -> StubReply {
      json body = json::parse(r.body);
      // The first style numbers its requests with "tag" and the second with "id", which lets the
      // handler tell them apart.
      if (body.contains("tag")) return {200, {}, unknown};
      return {200, {}, R"({"result":{"download_dir":"/u","start_added_torrents":false},"id":1})"};
    });
    auto c = Adapter("transmission");
    Preferences p;
    ASSERT_FALSE(c->GetPreferences(Ctx(), &p));
    EXPECT_EQ(p.save_path, "/u");
    // The daemon says whether added torrents start, the adapter whether they start paused, so
    // false turns into true.
    EXPECT_EQ(p.start_paused_enabled, std::optional<bool>(true));
    ControlResult r;
    ASSERT_FALSE(c->Remove(Ctx(), {{"AB"}}, false, &r));
    auto reqs = stub_->Requests();
    ASSERT_EQ(reqs.size(), 3u);  // settled on the second style
    // The numbering runs on across the styles: the refused first try had 1, its repeat 2, and this
    // request has 3. Method and field names are written with underscores here.
    EXPECT_EQ(json::parse(reqs[2].body),
              (json{{"method", "torrent_remove"}, {"arguments", {{"ids", {"AB"}}, {"delete_local_data", false}}}, {"id", 3}}));
  }
  // Any other failure comes back as it came, after one request.
  Serve([](const StubRequest&) -> StubReply {
    return {200, {}, R"({"result":"error","error":{"message":"bad","data":{"error_string":"why"}}})"};
  });
  Preferences p;
  // The general message and the more exact text under "data" are joined, so neither is lost.
  EXPECT_EQ(Adapter("transmission")->GetPreferences(Ctx(), &p).Text(), "bad: why");
  EXPECT_EQ(stub_->Requests().size(), 1u);
  Serve([](const StubRequest&) -> StubReply { return {500, {}, " <h1>oops</h1> "}; });
  EXPECT_EQ(Adapter("transmission")->GetPreferences(Ctx(), &p).Text(), "transmission RPC failed: HTTP 500: <h1>oops</h1>");
  EXPECT_EQ(stub_->Requests().size(), 1u);
}

TEST_F(StubTest, TransmissionUntrustedReplies) {
  std::string reply;
  Serve([&](const StubRequest&) -> StubReply { return {200, {}, reply}; });
  struct Case {
    std::string body;
    std::string error_prefix;  // empty: success
    std::size_t torrents;
  };
  // Wrong shapes inside valid JSON are passed over: an object in place of the list gives no
  // torrents, and of 1, "x" and an object only the object is kept. A body that is not one JSON
  // object is an error, even if just some text follows a good reply.
  for (const Case& c : std::vector<Case>{
           {"<html>proxy error</html>", "decode transmission response: ", 0},
           {"[1,2]", "decode transmission response: ", 0},
           {R"({"result":"success","arguments":{"torrents":{"a":{"hashString":"x"}}}})", "", 0},
           {R"({"result":"success","arguments":{"torrents":[1,"x",{"hashString":7,"status":"6"}]}})", "", 1},
           {R"({"result":"success","arguments":"nope"})", "", 0},
           {R"({"result":"success","arguments":{"torrents":[{"hashString":"a"}]}} trailing)",
            "decode transmission response: ", 0},
       }) {
    reply = c.body;
    std::vector<TorrentSummary> list;
    base::Error err = Adapter("transmission")->ListTorrents(Ctx(), &list);
    if (c.error_prefix.empty()) {
      EXPECT_FALSE(err) << c.body << ": " << err.Text();
      EXPECT_EQ(list.size(), c.torrents) << c.body;
    } else {
      ASSERT_TRUE(err) << c.body;
      EXPECT_EQ(err.Text().rfind(c.error_prefix, 0), 0u) << err.Text();
    }
  }
  reply = R"({"result":"success","arguments":{"torrents":[{"hashString":7,"status":"6"}]}})";
  std::vector<TorrentSummary> list;
  ASSERT_FALSE(Adapter("transmission")->ListTorrents(Ctx(), &list));
  // Values of the wrong type are converted where that is possible: the number 7 becomes the text
  // "7", and the text "6" is read as status 6, which is seeding.
  EXPECT_EQ(list[0].hash, "7");
  EXPECT_EQ(list[0].state, "seeding");

  // The expected key is there but holds no torrent, so the add must not count as accepted.
  reply = R"({"result":"success","arguments":{"torrent-added":"x"}})";
  AddResult added;
  base::Error err = Adapter("transmission")->AddMagnet(Ctx(), {"magnet:?xt=urn:btih:zz"}, &added);
  EXPECT_EQ(err.Text(), "transmission did not report an added or duplicate torrent");
  EXPECT_EQ(added.error, "Transmission did not report an added torrent");
  EXPECT_FALSE(added.accepted);
}

// --- Deluge ---

StubReply DelugeResult(const json& result) {
  // Every good answer sets the session cookie, so it makes no difference which call comes first.
  // The id is a fixed 1 and does not follow the request.
  return {200, {{"Set-Cookie", "_session_id=s1; Expires=Thu, 01 Jan 2030 00:00:00 GMT; Path=/json"}},
          json{{"result", result}, {"error", nullptr}, {"id", 1}}.dump()};
}
StubReply DelugeError(int code, const std::string& message) {
  // Deluge reports its errors with HTTP status 200, so the adapter has to look into the body to
  // notice them.
  return {200, {}, json{{"result", nullptr}, {"error", {{"message", message}, {"code", code}}}, {"id", 1}}.dump()};
}

TEST_F(StubTest, DelugeLogsInAgainOnceWhenTheSessionIsGone) {
  int config_calls = 0;
  bool always = false;
  Serve([&](const StubRequest& r) -> StubReply {
    json body = json::parse(r.body);
    std::string m = body["method"];
    if (m == "auth.login") return DelugeResult(true);
    if (m == "web.connected") return DelugeResult(true);
    if (m == "core.get_config") {
      // Only the first request for the settings is refused, as if the session had expired after
      // the login. Setting always makes the later ones fail too.
      if (++config_calls == 1 || always) return DelugeError(1, "Not authenticated");
      return DelugeResult({{"download_location", "/dl"}, {"add_paused", true}});
    }
    return DelugeError(2, "Unknown method");
  });
  auto c = Adapter("deluge");
  Preferences p;
  ASSERT_FALSE(c->GetPreferences(Ctx(), &p));
  EXPECT_EQ(p.start_paused_enabled, std::optional<bool>(true));
  std::vector<std::string> methods;
  for (const auto& r : stub_->Requests()) methods.push_back(json::parse(r.body)["method"]);
  // After the refusal the whole sequence runs again, including the check that the web interface is
  // connected, since a new session must not rely on the old one.
  EXPECT_EQ(methods, (std::vector<std::string>{"auth.login", "web.connected", "core.get_config", "auth.login",
                                               "web.connected", "core.get_config"}));
  auto reqs = stub_->Requests();
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[1].Header("Cookie"), "_session_id=s1");

  // Twice not authenticated: the second answer is the failure.
  always = true;
  Health h;
  // By now the counter is past 1, so it is the flag that causes both refusals. With just one new
  // login allowed, the second refusal ends the call.
  base::Error err = Adapter("deluge")->Health(Ctx(), &h);
  EXPECT_EQ(AuthStateForError(err), "unauthorised");
  EXPECT_EQ(h.auth_state, "unauthorised");
}

TEST_F(StubTest, DelugeErrorTextNeverDecidesAuthentication) {
  // A daemon error that quotes user input mentioning authentication is a
  // plain failure: no new login, no repeated add.
  Serve([](const StubRequest& r) -> StubReply {
    std::string m = json::parse(r.body)["method"];
    if (m == "auth.login" || m == "web.connected") return DelugeResult(true);
    // Code 4, not the code 1 of a missing session. The text contains "authentication" so that a
    // check on the words would go wrong.
    return DelugeError(4, "Unable to add magnet, invalid magnet info: magnet:?dn=authentication");
  });
  AddResult res;
  base::Error err = Adapter("deluge")->AddMagnet(Ctx(), {"magnet:?dn=authentication"}, &res);
  EXPECT_EQ(AuthStateForError(err), "unknown");
  EXPECT_EQ(err.Text().rfind("deluge RPC error: {", 0), 0u) << err.Text();
  // Login, connection check and one add. A fourth request would mean that the adapter had logged
  // in again, and a second add could duplicate the torrent.
  EXPECT_EQ(stub_->Requests().size(), 3u);
}

TEST_F(StubTest, DelugeWebInterfaceThatCannotReachItsDaemon) {
  Serve([](const StubRequest& r) -> StubReply {
    std::string m = json::parse(r.body)["method"];
    if (m == "auth.login") return DelugeResult(true);
    if (m == "web.connected") return DelugeResult(false);
    // A host is a row whose first element is its id; that element alone is what must be passed to
    // "web.connect".
    if (m == "web.get_hosts") return DelugeResult(json::array({json::array({"hostid", "127.0.0.1", 58846, "x"})}));
    if (m == "web.connect") return DelugeResult(nullptr);
    return DelugeError(2, "Unknown method");
  });
  std::vector<TorrentSummary> list;
  base::Error err = Adapter("deluge")->ListTorrents(Ctx(), &list);
  EXPECT_EQ(err.Text(), "Deluge web interface could not connect to its daemon");
  auto reqs = stub_->Requests();
  // Login, connection check, host list and one connect. The connect brings back nothing, so the
  // adapter gives up without asking for the torrents.
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(json::parse(reqs[3].body)["params"], json::array({"hostid"}));
}

TEST_F(StubTest, DelugeUntrustedRepliesAndPartialRemoves) {
  json torrents;
  int removes = 0;
  Serve([&](const StubRequest& r) -> StubReply {
    if (r.body.empty()) return {400, {}, ""};
    json body = json::parse(r.body);
    std::string m = body["method"];
    if (m == "auth.login" || m == "web.connected") return DelugeResult(true);
    if (m == "core.get_torrents_status") return DelugeResult(torrents);
    if (m == "core.remove_torrent") {
      // The adapter removes torrents one by one, so the second request is the one for "b".
      if (++removes == 2) return DelugeError(4, "torrent_id b not in session.");
      return DelugeResult(true);
    }
    if (m == "core.add_torrent_magnet") return DelugeResult(nullptr);
    return {502, {}, "<html>bad gateway</html>"};
  });
  // The first three are no map of torrents and count as an empty list. In the last, "h2" is
  // skipped because it is not an object, while "h1" is kept with its odd fields converted.
  for (const json& t : {json::array({1, 2}), json("x"), json(nullptr),
                        json{{"h1", {{"name", 5}, {"progress", "50"}, {"state", {"x"}}}}, {"h2", "junk"}}}) {
    torrents = t;
    std::vector<TorrentSummary> list;
    base::Error err = Adapter("deluge")->ListTorrents(Ctx(), &list);
    EXPECT_FALSE(err) << t.dump() << err.Text();
    EXPECT_EQ(list.size(), t.is_object() ? 1u : 0u) << t.dump();
    if (!list.empty()) {
      EXPECT_EQ(list[0].hash, "h1");
      EXPECT_EQ(list[0].name, "5");
      // Deluge gives progress as a percentage, here as text: "50" becomes the fraction 0.5. The
      // state is a list, not text, and so reads "unknown".
      EXPECT_EQ(list[0].progress, 0.5);
      EXPECT_EQ(list[0].state, "unknown");
    }
  }
  ControlResult r;
  base::Error err = Adapter("deluge")->Remove(Ctx(), {{"a"}, {"b"}, {"c"}}, false, &r);
  // "a" was removed before "b" failed and stays counted. The stub would have accepted "c", so a
  // count of 1 shows that the work stops at the first failure.
  EXPECT_EQ(r.updated, 1);
  // The error object is written out with its keys in alphabetical order, so "code" comes before
  // "message" whatever the daemon's order.
  EXPECT_EQ(err.Text(), R"(deluge RPC error: {"code":4,"message":"torrent_id b not in session."})");

  AddResult res;
  // The stub answers the add with null, so the hash has to come from the link. It is in base32
  // there: 32 characters of 5 bits make 160 bits, which are the 40 hex digits expected below.
  EXPECT_FALSE(Adapter("deluge")->AddMagnet(Ctx(), {"magnet:?xt=urn:btih:YEX6DQDLXISUVHOJ6UM3GNNKPQJWPKEK"}, &res));
  EXPECT_TRUE(res.accepted);
  EXPECT_EQ(res.hash, "c12fe1c06bba254a9dc9f519b335aa7c1367a88a");
  // The same null answer, but no hash in the link to go by: the torrent is not accepted, though
  // neither the call nor the result reports an error.
  EXPECT_FALSE(Adapter("deluge")->AddMagnet(Ctx(), {"magnet:?dn=nohash"}, &res));
  EXPECT_FALSE(res.accepted);
  EXPECT_TRUE(res.error.empty());

  Health h;
  // Health asks for a method this handler does not list, so it runs into the 502 page. The logins
  // before it succeeded, and still the client counts as not reachable.
  err = Adapter("deluge")->Health(Ctx(), &h);
  EXPECT_EQ(err.Text(), "deluge RPC failed: HTTP 502: <html>bad gateway</html>");
  EXPECT_FALSE(h.reachable);
}

// One adapter may serve several threads at once.
TEST_F(StubTest, AdaptersAreSafeToShareBetweenThreads) {
  Serve([](const StubRequest& r) -> StubReply {
    if (r.target == "/api/v2/auth/login") return kOkLogin;
    if (r.target == "/api/v2/torrents/info") return {200, {}, R"([{"hash":"a"}])"};
    if (r.target == "/transmission/rpc")
      return {200, {}, R"({"result":"success","arguments":{"torrents":[{"hashString":"a"}]}})"};
    if (r.body.find("core.get_torrents_status") != std::string::npos) return DelugeResult({{"a", json::object()}});
    return DelugeResult(true);
  });
  for (const char* type : {"qbittorrent", "transmission", "deluge"}) {
    // One adapter for all four threads, so they also compete for its first login. They are joined
    // before it is destroyed.
    auto c = Adapter(type);
    std::vector<std::thread> threads;
    std::atomic<int> listed{0};
    for (int i = 0; i < 4; ++i)
      threads.emplace_back([&] {
        for (int k = 0; k < 5; ++k) {
          std::vector<TorrentSummary> list;
          // A call counts only if it succeeds and lists exactly one torrent, so any failure lowers
          // the total: 4 threads with 5 calls each must give 20.
          if (!c->ListTorrents(Ctx(), &list) && list.size() == 1) ++listed;
        }
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(listed.load(), 20) << type;
  }
}

// A list naming more torrents than one reply to the phone can carry (15 MiB
// of small torrents, within the byte cap) is refused at the first torrent too
// many, with the list neither read whole nor mapped.
TEST_F(StubTest, ListsLongerThanAReplyCarriesAreRefusedWhileRead) {
  std::string torrents;
  for (int i = 0; torrents.size() < (15u << 20); ++i) {
    if (i) torrents += ',';
    // The name holds brackets and braces, so a count that looked at these characters without
    // regard to strings would come out wrong.
    torrents += R"({"hash":"h)" + std::to_string(i) + R"(","name":"[x]{y}","state":"uploading"})";
  }
  std::string deluge_torrents;
  for (int i = 0; deluge_torrents.size() < (15u << 20); ++i) {
    if (i) deluge_torrents += ',';
    // Deluge sends an object keyed by torrent id, not a list, so here it is the keys that have to
    // be counted.
    deluge_torrents += R"("h)" + std::to_string(i) + R"(":{"name":"n","state":"Seeding"})";
  }
  const std::string qbittorrent = "[" + torrents + "]";
  const std::string transmission = R"({"result":"success","arguments":{"torrents":[)" + torrents + "]}}";
  // The torrents come last, after "id" and "error", and one level down, so the limit must work
  // inside the reply and not only at its top level.
  const std::string deluge = R"({"id":1,"error":null,"result":{)" + deluge_torrents + "}}";
  Serve([&](const StubRequest& r) -> StubReply {
    if (r.target == "/api/v2/auth/login") return kOkLogin;
    if (r.target == "/api/v2/torrents/info") return {200, {}, qbittorrent};
    if (r.target == "/transmission/rpc") return {200, {}, transmission};
    // Parsing without exceptions: a body that is not JSON gives a value that is no object, and the
    // request falls through to the plain success below.
    const json call = json::parse(r.body, nullptr, false);
    if (call.is_object() && call.value("method", "") == "core.get_torrents_status") return {200, {}, deluge};
    return DelugeResult(true);
  });
  for (const char* type : {"qbittorrent", "transmission", "deluge"}) {
    std::vector<TorrentSummary> list;
    base::Error err = Adapter(type)->ListTorrents(Ctx(), &list);
    ASSERT_TRUE(err) << type;
    EXPECT_NE(err.Text().find(": more than " + std::to_string(kMaxListedTorrents) + " torrents"), std::string::npos)
        << type << ": " << err.Text();
    // All the torrents before the limit were well formed, yet none may be handed over: the caller
    // gets the full list or an error, never a part.
    EXPECT_TRUE(list.empty()) << type;
  }
}

}  // namespace
}  // namespace vc::adapter
