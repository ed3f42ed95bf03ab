// The relay against scripted loopback servers: the frame checks, every
// refused request (which must never reach the client), header rules, the
// response reading and cap, hostile replies, and each type's session data.
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "companion/testing/runtime/relay_test_support.h"

namespace vc::runtime::relay {
namespace {

using namespace std::chrono_literals;
using testing::Client;
using testing::RawReply;
using testing::RawServer;
using testing::RelayHarness;
using testing::RequestBody;
using testing::ResponseBytes;
using testing::TempDir;
using vc::runtime::testing::BodyOf;
using vc::runtime::testing::Events;
using vc::runtime::testing::RecordingWriter;

// The code and message must match exactly. A missing member reads as "" and so shows up as a plain
// mismatch.
void ExpectHttpError(const protocol::Frame& f, const std::string& code, const std::string& message) {
  EXPECT_EQ(f.t, "http.error") << f.body;
  auto b = BodyOf(f);
  EXPECT_EQ(b.value("code", ""), code) << f.body;
  EXPECT_EQ(b.value("message", ""), message) << f.body;
}

// Answers every request with one fixed reply.
RawServer::Handler Always(std::string reply) {
  // The reply is captured by value, because the handler runs long after the argument is gone.
  return [reply](int fd, const RawServer::Request&, const std::atomic<bool>&) { RawServer::Write(fd, reply); };
}

// Matches a whole header line, case included: "X: 1" is not found in "X: 12". The line end added
// to the head lets its last line match too, and the leading one keeps the request line from
// matching.
bool HeadHas(const RawServer::Request& r, const std::string& line) {
  return (r.head + "\r\n").find("\r\n" + line + "\r\n") != std::string::npos;
}

// Requests that cannot even be read as a relay request are answered with an "error" frame, not
// with "http.error". The client's port does not matter, as none of them gets as far as a
// connection.
TEST(RelayFrameChecks, MalformedRequestsGetErrorFrames) {
  RelayHarness h;
  h.Seed({Client("c1", "qbittorrent", 1)});
  // The message is a prefix of what is expected, since the decode error goes on with the parser's
  // own text.
  struct Case {
    std::string body;
    std::string sid;
    std::string message;
  } cases[] = {
      // Decoding comes before the sid check.
      {"[1]", "", "decode http.request body: "},
      {base::WriteJson(RequestBody("c1", "GET", "/api/x")), "", "sid is required for http.request"},
      {base::WriteJson(RequestBody(" ", "GET", "/api/x")), "s", "client_id, request_id, method, and path_with_query are required"},
      {base::WriteJson(RequestBody("c1", " ", "/api/x")), "s", "client_id, request_id, method, and path_with_query are required"},
      {[] {
         auto b = RequestBody("c1", "POST", "/api/x", "data");
         b["body_ticket"] = "  ";  // blanks still count
         return base::WriteJson(b);
       }(),
       "s", "body_base64 and body_ticket are mutually exclusive"},
  };
  for (const auto& c : cases) {
    protocol::Frame f = h.SendRaw(c.body, c.sid);
    // The error frame still answers the request it belongs to and repeats its sid, even when that
    // sid is empty.
    EXPECT_EQ(f.t, "error") << c.body;
    EXPECT_EQ(f.in_reply_to, h.last_request_id);
    EXPECT_EQ(f.sid, c.sid);
    auto b = BodyOf(f);
    EXPECT_EQ(b.value("code", ""), "bad_request");
    EXPECT_EQ(b.value("message", "").substr(0, c.message.size()), c.message) << c.body;
  }
  // One command event for each case and no proxy event: the two kinds of failure are recorded
  // under different names.
  EXPECT_EQ(Events(*h.app, "session.command.error").size(), std::size(cases));
  EXPECT_TRUE(Events(*h.app, "session.proxy.error").empty());
}

// Once the envelope is well formed, failures come back as "http.error" and are recorded as proxy
// errors.
TEST(RelayFrameChecks, BadBodyAndUnknownClientAreHttpErrors) {
  RawServer server(Always(RawReply(200, "x")));
  RelayHarness h;
  h.Seed({Client("c1", "qbittorrent", server.port())});

  auto bad = RequestBody("c1", "POST", "/api/v2/x");
  bad["body_base64"] = "abc";  // not padded
  protocol::Frame f = h.Send(bad);
  ExpectHttpError(f, "bad_request", "body_base64 must be valid base64");
  EXPECT_EQ(f.in_reply_to, h.last_request_id);
  EXPECT_EQ(f.sid, "sess-1");

  bad["body_base64"] = "aGVs\r\nbG8=";  // line breaks are skipped
  EXPECT_EQ(h.Send(bad).t, "http.response");

  // The id is trimmed before the lookup, so both the message and the client_id member name "nope"
  // without its blanks.
  f = h.Send(RequestBody("  nope ", "GET", "/api/v2/x"));
  ExpectHttpError(f, "client_not_found", "client nope is not configured");
  EXPECT_EQ(BodyOf(f)["client_id"], "nope");

  // Three requests were sent, but only the two failed ones leave an event.
  auto events = Events(*h.app, "session.proxy.error");
  ASSERT_EQ(events.size(), 2u);
  for (const auto& e : events) {
    EXPECT_EQ(e.level, "warn");
    EXPECT_EQ(e.message, "presence-session proxy request failed");
    EXPECT_EQ(e.details["type"], "http.request");
    EXPECT_EQ(e.details["request_id"], "req-1");
  }
  // Compared as a set, so the test does not depend on the order in which the events are returned.
  std::set<std::string> codes{events[0].details["code"], events[1].details["code"]};
  EXPECT_EQ(codes, (std::set<std::string>{"bad_request", "client_not_found"}));
  // Only the request whose body decoded reached the client.
  EXPECT_EQ(server.Requests().size(), 1u);
}

// All three client types point at one server, so its single request list shows whether anything
// got through for any of them.
TEST(RelayChecks, RefusedRequestsNeverReachTheClient) {
  RawServer server(Always(RawReply(200, "{}")));
  RelayHarness h;
  h.Seed({Client("q", "qbittorrent", server.port()), Client("t", "transmission", server.port()),
          Client("d", "deluge", server.port())});
  const std::string upgrade = "upgrade, streaming, and connection-control proxy requests are not supported";
  // The paths try dot segments in plain, percent-encoded and mixed spelling, since a check of the
  // plain form alone would let "%2e%2e" pass. The messages quote the path as sent, query included.
  struct Case {
    std::string client, method, path;
    base::Json headers;
    std::string body;
    std::string code, message;
  } cases[] = {
      {"q", "DELETE", "/api/v2/app/version", {}, "", "bad_request", "proxy method DELETE is not allowed"},
      {"q", "GET", "/api/../etc/passwd", {}, "", "bad_request", "path /api/../etc/passwd is not allowed for this client type"},
      {"q", "GET", "/api/v2/../../x", {}, "", "bad_request", "path /api/v2/../../x is not allowed for this client type"},
      {"q", "GET", "/api/./../x", {}, "", "bad_request", "path /api/./../x is not allowed for this client type"},
      {"q", "GET", "/api/v2/%2e%2e/%2E%2E/x", {}, "", "bad_request",
       "path /api/v2/%2e%2e/%2E%2E/x is not allowed for this client type"},
      {"q", "GET", "/api/%2e./x?a=1", {}, "", "bad_request", "path /api/%2e./x?a=1 is not allowed for this client type"},
      {"q", "GET", "/API/v2/app/version", {}, "", "bad_request", "path /API/v2/app/version is not allowed for this client type"},
      {"q", "GET", "//evil.example/api/", {}, "", "bad_request", "path //evil.example/api/ is not allowed for this client type"},
      {"q", "GET", "http://evil.example/api/v2", {}, "", "bad_request", "path http://evil.example/api/v2 is not allowed for this client type"},
      {"q", "GET", "/api/v2/x\r\nHost: evil.example", {}, "", "bad_request",
       "path_with_query is invalid: parse \"/api/v2/x\\r\\nHost: evil.example\": net/url: invalid control character in URL"},
      {"q", "GET", "/api/v2/x", {{"Upgrade", {"websocket"}}}, "", "not_implemented", upgrade},
      {"q", "GET", "/api/v2/x", {{"sec-websocket-key", {"abc"}}}, "", "not_implemented", upgrade},
      {"q", "GET", "/api/v2/x", {{"connection", {"keep-alive, Upgrade"}}}, "", "not_implemented", upgrade},
      {"q", "GET", "/api/v2/x", {{"accept", {"text/html", "Text/Event-Stream"}}}, "", "not_implemented", upgrade},
      {"q", "GET", "/api/v2/x", {{"Accept", {"text/html\r\nX-Injected: 1"}}}, "", "bad_request",
       "invalid header field value for \"Accept\""},
      {"q", "POST", "/api/v2/x", {{"Content-Type", {"text/plain\nX: y"}}}, "", "bad_request",
       "invalid header field value for \"Content-Type\""},
      {"t", "GET", "/transmission/rpc", {}, "", "bad_request", "proxy method GET is not allowed"},
      {"t", "POST", "/transmission/../api/v2", {}, "", "bad_request",
       "path /transmission/../api/v2 is not allowed for this client type"},
      {"t", "POST", "/transmission/.%2e/api/v2", {}, "", "bad_request",
       "path /transmission/.%2e/api/v2 is not allowed for this client type"},
      {"d", "POST", "/api/v2", {}, "{\"method\":\"x\"}", "bad_request", "path /api/v2 is not allowed for this client type"},
      {"d", "POST", "/json", {}, "", "bad_request", "invalid Deluge JSON-RPC body: unexpected end of JSON input"},
      {"d", "POST", "/json", {}, "[]", "bad_request",
       "invalid Deluge JSON-RPC body: json: cannot unmarshal array into Go value of type delugeRPCRequest"},
      {"d", "POST", "/json", {}, "{\"method\":5}", "bad_request",
       "invalid Deluge JSON-RPC body: json: cannot unmarshal number into Go struct field delugeRPCRequest.method of type string"},
      {"d", "POST", "/json", {}, "null", "bad_request", "Deluge JSON-RPC body is missing method"},
      {"d", "POST", "/json", {}, "{\"method\":\"  \"}", "bad_request", "Deluge JSON-RPC body is missing method"},
  };
  for (const auto& c : cases) {
    // A case without headers holds a null value, which is replaced by an empty object so that the
    // request body has the usual shape.
    base::Json headers = c.headers.is_null() ? base::Json::object() : c.headers;
    ExpectHttpError(h.Send(RequestBody(c.client, c.method, c.path, c.body, headers)), c.code, c.message);
  }
  // The text after << is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(server.Requests().empty()) << server.Requests().front().head;
  // A refused request says nothing about the client, so its stored health must stay as it was
  // seeded.
  for (const char* id : {"q", "t", "d"}) {
    EXPECT_EQ(h.Stored(id).auth_state, "unknown") << id;
    EXPECT_EQ(h.Stored(id).last_error, "") << id;
  }
}

// Follows one request both ways: which phone headers reach the client, and which reply headers
// reach the phone.
TEST(RelayExchange, ForwardsAllowedHeadersAndCleansTheReply) {
  RawServer server(Always(RawReply(200, "v4.5.2",
                                   {{"set-cookie", "SID=abc; path=/"},
                                    {"x-custom", "1"},
                                    {"Keep-Alive", "timeout=5"},
                                    {"Content-Type", "text/plain"}})));
  RelayHarness h;
  h.Seed({Client("q", "qbittorrent", server.port(), "admin", "pw")});
  // The names come in mixed case because the header rules have to work whatever the spelling.
  base::Json headers{{"cookie", {"SID=stolen"}},
                     {"Authorization", {"Basic eDp5"}},
                     {"accept-language", {"de"}},
                     {"User-Agent", {"phone/1"}},
                     {"Origin", {"http://evil.example"}}};
  // The method is sent as " get " and must arrive as "GET": it is trimmed and put in upper case
  // before it is checked.
  protocol::Frame f = h.Send(RequestBody("q", " get ", "/api/v2/app/version?secret=1", "", headers));
  ASSERT_EQ(f.t, "http.response") << f.body;
  auto b = BodyOf(f);
  EXPECT_EQ(b["status"], 200);
  EXPECT_EQ(ResponseBytes(f), "v4.5.2");
  // The whole header object is compared, so an extra header would fail as well. Keep-Alive is
  // gone, and the lower-case names arrive in canonical form.
  EXPECT_EQ(b["headers"], (base::Json{{"Set-Cookie", {"SID=abc; path=/"}},
                                      {"X-Custom", {"1"}},
                                      {"Content-Type", {"text/plain"}}}));

  ASSERT_EQ(server.Requests().size(), 1u);
  const auto sent = server.Requests()[0];
  // The query is removed from logs only; the client must still receive it.
  EXPECT_EQ(sent.head.substr(0, sent.head.find("\r\n")), "GET /api/v2/app/version?secret=1 HTTP/1.1");
  EXPECT_TRUE(HeadHas(sent, "Accept-Language: de")) << sent.head;
  EXPECT_TRUE(HeadHas(sent, "User-Agent: phone/1")) << sent.head;
  // The Referer is the client's own base address, whatever Origin the phone gave.
  EXPECT_TRUE(HeadHas(sent, "Referer: http://127.0.0.1:" + std::to_string(server.port()))) << sent.head;
  // No cookie has been stored before this first request, so any Cookie line here could only be the
  // phone's. Two spellings are tried because find() heeds case.
  for (const char* dropped : {"Cookie:", "cookie:", "Authorization:", "Origin:"})
    EXPECT_EQ(sent.head.find(dropped), std::string::npos) << dropped;

  auto rec = h.Stored("q");
  EXPECT_EQ(rec.auth_state, "ok");
  EXPECT_FALSE(rec.last_ok_at.IsZero());
  // The log line leaves the query out: it may carry secrets.
  auto* log = static_cast<MemoryLogger*>(&h.app->Log());
  // Without this flag the loop would also pass when the line was never logged.
  bool logged = false;
  for (const auto& line : log->Lines()) {
    if (line.message != "proxying client request") continue;
    logged = true;
    for (const auto& a : line.attrs) {
      if (a.key == "path") {
        EXPECT_EQ(a.value, "/api/v2/app/version");
      }
    }
  }
  EXPECT_TRUE(logged);
}

// Uses a clock set by hand to show when an answer rewrites the stored record: when the health
// changes, when at least a second has passed since the saved time, or when the clock has gone
// backwards.
TEST(RelayExchange, ABurstOfAnsweredRequestsSavesTheClientsHealthOnce) {
  RawServer server(Always(RawReply(200, "v4.5.2")));
  std::atomic<int64_t> now_ms{1700000000000};
  TempDir dir;
  vc::runtime::Options options = vc::runtime::testing::TestOptions(dir.path());
  options.timing.now = [&now_ms] { return base::Instant::FromUnixMilli(now_ms.load()); };
  RelayHarness h({}, std::move(options));
  h.Seed({Client("q", "qbittorrent", server.port())});
  // A failed ASSERT inside this lambda leaves only the lambda; the test itself goes on with the
  // checks after it.
  auto send_at = [&](int64_t ms) {
    now_ms = ms;
    ASSERT_EQ(h.Send(RequestBody("q", "GET", "/api/v2/app/version")).t, "http.response");
  };
  send_at(1700000000000);  // first answer: the record changes from unknown to ok
  EXPECT_EQ(h.Stored("q").last_ok_at.UnixMilli(), 1700000000000);
  send_at(1700000000999);  // within the second: not written again
  EXPECT_EQ(h.Stored("q").last_ok_at.UnixMilli(), 1700000000000);
  // Measured from the last saved time, not from the last answer. The answer at 999 ms was not
  // saved, so the distance here is 1000 ms rather than 1 ms.
  send_at(1700000001000);
  EXPECT_EQ(h.Stored("q").last_ok_at.UnixMilli(), 1700000001000);
  send_at(1699999999000);  // the clock went back: written
  EXPECT_EQ(h.Stored("q").last_ok_at.UnixMilli(), 1699999999000);
}

// Shows which statuses are relayed as replies, which become errors, and what each leaves in the
// client's health.
TEST(RelayExchange, StatusesAndStreamingReplies) {
  struct Case {
    std::string reply;
    std::string code, message;  // empty code: relayed as http.response
    // "unknown-untouched" is a mark of this test, not a stored value: for those cases only the
    // empty last_error is checked.
    std::string auth_state;
  } cases[] = {
      {RawReply(404, "nope"), "", "", "ok"},
      {RawReply(409, "conflict"), "", "", "ok"},
      {RawReply(401, "who"), "client_unauthorised", "torrent client returned HTTP 401", "unknown"},
      {RawReply(500, "boom"), "client_error", "torrent client returned HTTP 500", "unknown"},
      {RawReply(502, "bad gateway"), "client_error", "torrent client returned HTTP 502", "unknown"},
      {RawReply(200, "data: 1\n\n", {{"Content-Type", "Text/Event-Stream; charset=utf-8"}}), "not_implemented",
       "upgrade and streaming proxy responses are not supported", "unknown-untouched"},
      {RawReply(200, "x", {{"Upgrade", "h2c"}}), "not_implemented",
       "upgrade and streaming proxy responses are not supported", "unknown-untouched"},
  };
  for (const auto& c : cases) {
    // A new server and harness for each case, so that health left by one case cannot hide a
    // missing change in the next.
    RawServer server(Always(c.reply));
    RelayHarness h;
    h.Seed({Client("t", "transmission", server.port())});
    protocol::Frame f = h.Send(RequestBody("t", "POST", "/transmission/rpc", "{}"));
    if (c.code.empty()) {
      ASSERT_EQ(f.t, "http.response") << f.body;
      // The expected status is cut from the scripted reply: "HTTP/1.1 " is nine characters long,
      // so the three digits start at index 9.
      EXPECT_EQ(BodyOf(f)["status"], std::stoi(c.reply.substr(9, 3)));
    } else {
      ExpectHttpError(f, c.code, c.message);
    }
    auto rec = h.Stored("t");
    if (c.auth_state == "unknown-untouched") {
      EXPECT_EQ(rec.last_error, "");
    } else {
      // For relayed statuses the expected message is empty, so this also checks that a 404 or 409
      // stores no error.
      EXPECT_EQ(rec.auth_state, c.auth_state) << c.reply;
      EXPECT_EQ(rec.last_error, c.message);
    }
  }
}

// Tests both sides of the limit: 184320 bytes pass in full and 184321 are blocked. This is why
// replies are read up to one byte beyond the cap; otherwise a cut reply would look like one that
// just fits.
TEST(RelayCap, ReplyAtTheLimitPassesOneByteMoreIsBlocked) {
  const std::string at_limit(184320, 'a');
  // Atomic because the test changes it while the server's handler reads it from another thread.
  std::atomic<size_t> size{at_limit.size()};
  RawServer server([&](int fd, const RawServer::Request&, const std::atomic<bool>&) {
    RawServer::Write(fd, RawReply(200, std::string(size.load(), 'a')));
  });
  RelayHarness h;
  h.Seed({Client("q", "qbittorrent", server.port())});

  protocol::Frame f = h.Send(RequestBody("q", "GET", "/api/v2/big"));
  ASSERT_EQ(f.t, "http.response");
  EXPECT_EQ(ResponseBytes(f), at_limit);

  size = at_limit.size() + 1;
  ExpectHttpError(h.Send(RequestBody("q", "GET", "/api/v2/big")), "relay_payload_blocked",
                  "proxy response exceeded the inline relay cap (184320 bytes)");
  // The exchange itself went through.
  EXPECT_EQ(h.Stored("q").auth_state, "ok");
  // The client answered properly and only the relay's limit was exceeded, so the client's health
  // must not show an error.
  EXPECT_EQ(h.Stored("q").last_error, "");
}

// With a payload limit of 16384 nothing remains for a body, so the cap is 0: an empty reply passes
// and a single byte is too much.
TEST(RelayCap, SmallCapAllowsOnlyEmptyBodies) {
  std::atomic<bool> empty{true};
  RawServer server([&](int fd, const RawServer::Request&, const std::atomic<bool>&) {
    RawServer::Write(fd, RawReply(200, empty ? "" : "x"));
  });
  RelayHarness h;
  h.Seed({Client("q", "qbittorrent", server.port())}, 16384);
  protocol::Frame f = h.Send(RequestBody("q", "GET", "/api/v2/x"));
  ASSERT_EQ(f.t, "http.response");
  // An empty body is expressed by leaving the member out, not by an empty string.
  EXPECT_FALSE(BodyOf(f).contains("body_base64"));
  EXPECT_EQ(BodyOf(f)["headers"], base::Json::object());
  empty = false;
  ExpectHttpError(h.Send(RequestBody("q", "GET", "/api/v2/x")), "relay_payload_blocked",
                  "proxy response exceeded the inline relay cap (0 bytes)");
}

TEST(RelayHostileReplies, EndlessChunkedStreamIsCutAtTheCap) {
  // A chunked reply that never ends: only the cap can stop it before the deadline.
  std::atomic<size_t> written{0};
  RawServer server([&](int fd, const RawServer::Request&, const std::atomic<bool>& stopping) {
    RawServer::Write(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    // Chunk sizes are hexadecimal: "4000" announces 0x4000, or 16384, bytes, so the first chunk
    // alone is larger than the cap of 3000.
    const std::string chunk = "4000\r\n" + std::string(0x4000, 'z') + "\r\n";
    while (!stopping && RawServer::Write(fd, chunk)) written += 0x4000;
  });
  // The deadline is far off on purpose, so a prompt error can only come from the cap.
  RelayHarness h(RelayOptions{60s});
  // Base64 turns 3 bytes into 4 characters, so the 4000 characters beyond 16384 have room for 3000
  // bytes.
  h.Seed({Client("q", "qbittorrent", server.port())}, 16384 + 4000);  // limit 3000 bytes
  ExpectHttpError(h.Send(RequestBody("q", "GET", "/api/v2/stream")), "relay_payload_blocked",
                  "proxy response exceeded the inline relay cap (3000 bytes)");
}

// The opposite of the endless stream: too little data instead of too much, so only the deadline
// can end the exchange.
TEST(RelayHostileReplies, ReplyThatNeverEndsMeetsTheDeadline) {
  std::atomic<bool> hang{true};
  RawServer server([&](int fd, const RawServer::Request&, const std::atomic<bool>& stopping) {
    if (!hang) {
      RawServer::Write(fd, RawReply(200, "fine"));
      return;
    }
    // Promises 1000 bytes and sends ten. The connection then stays open, because closing it would
    // end the read early with a different error.
    RawServer::Write(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly ten b");
    RawServer::HoldOpen(fd, stopping);
  });
  RelayHarness h(RelayOptions{300ms});
  h.Seed({Client("q", "qbittorrent", server.port())});
  protocol::Frame f = h.Send(RequestBody("q", "GET", "/api/v2/slow"));
  EXPECT_EQ(f.t, "http.error");
  EXPECT_EQ(BodyOf(f)["code"], "client_unreachable") << f.body;
  // Only a part of the text is compared, as the rest comes from the HTTP client.
  EXPECT_NE(BodyOf(f)["message"].get<std::string>().find("deadline exceeded"), std::string::npos) << f.body;
  EXPECT_EQ(h.Stored("q").auth_state, "unknown");
  // The phone and the stored health must be given the same text.
  EXPECT_EQ(h.Stored("q").last_error, BodyOf(f)["message"]);

  hang = false;  // the client's state is usable again
  EXPECT_EQ(h.Send(RequestBody("q", "GET", "/api/v2/slow")).t, "http.response");
}

// The query may carry what the phone sent (tokens, search words): a failed
// request's texts name the address without it.
TEST(RelayHostileReplies, FailureTextsCarryNoQuery) {
  RawServer server([&](int, const RawServer::Request&, const std::atomic<bool>&) {});  // closes without a reply
  RelayHarness h;
  h.Seed({Client("q", "qbittorrent", server.port()), Client("t", "transmission", server.port())});
  // The second path also has a fragment, so the cut at "?" has to remove everything behind it.
  for (auto [id, path] : {std::pair<std::string, std::string>{"q", "/api/v2/sync/maindata?rid=1&secret=hunter2"},
                          std::pair<std::string, std::string>{"t", "/transmission/rpc?secret=hunter2#frag"}}) {
    // The server closes without an answer, which makes the send fail and produces the error text
    // under test.
    protocol::Frame f = h.Send(RequestBody(id, "POST", path));
    EXPECT_EQ(BodyOf(f)["code"], "client_unreachable") << f.body;
    EXPECT_EQ(f.body.find("hunter2"), std::string::npos) << f.body;
    // The path before the query must still be there, or the message would no longer tell which
    // request failed.
    EXPECT_NE(f.body.find(path.substr(0, path.find('?'))), std::string::npos) << f.body;
    EXPECT_EQ(h.Stored(id).last_error.find("hunter2"), std::string::npos) << h.Stored(id).last_error;
  }
  // Events and the health summary are searched as well, since the error text is copied there from
  // the failed exchange.
  for (const auto& e : Events(*h.app)) EXPECT_EQ(e.details.dump().find("hunter2"), std::string::npos) << e.details;
  EXPECT_EQ(base::WriteJson(ToJson(*h.app->GetHealthSummary(base::Context::Background()))).find("hunter2"),
            std::string::npos);
}

// A redirect to a path on the same server is followed, while other schemes and endless loops end
// as a failed send.
TEST(RelayHostileReplies, RedirectsStayOnHttp) {
  RawServer server([&](int fd, const RawServer::Request& r, const std::atomic<bool>&) {
    // Takes the target from the request line, skipping the four characters of "GET ". This works
    // because every request in this test is a GET.
    auto target = r.head.substr(4, r.head.find(' ', 4) - 4);
    if (target == "/api/v2/moved") RawServer::Write(fd, RawReply(302, "", {{"Location", "/api/v2/here"}}));
    else if (target == "/api/v2/file") RawServer::Write(fd, RawReply(302, "", {{"Location", "file:///etc/passwd"}}));
    else if (target == "/api/v2/ftp") RawServer::Write(fd, RawReply(302, "", {{"Location", "ftp://127.0.0.1:1/x"}}));
    else if (target == "/api/v2/loop") RawServer::Write(fd, RawReply(302, "", {{"Location", "/api/v2/loop"}}));
    else RawServer::Write(fd, RawReply(200, "arrived"));
  });
  RelayHarness h;
  h.Seed({Client("q", "qbittorrent", server.port())});
  protocol::Frame f = h.Send(RequestBody("q", "GET", "/api/v2/moved"));
  ASSERT_EQ(f.t, "http.response") << f.body;
  EXPECT_EQ(ResponseBytes(f), "arrived");
  for (const char* path : {"/api/v2/file", "/api/v2/ftp", "/api/v2/loop"}) {
    // The file and ftp targets are refused because the scheme differs, before anything is sent to
    // them. The loop keeps scheme and host and is stopped by the count alone.
    f = h.Send(RequestBody("q", "GET", path));
    EXPECT_EQ(BodyOf(f)["code"], "client_unreachable") << path << " " << f.body;
  }
  // 1 + 1 + 1 + 11 requests: the loop stops after 10 redirects.
  EXPECT_EQ(server.Requests().size(), 2u + 1u + 1u + 11u);
}

// A redirect may move within the client's own address, never to another
// host or port (the phone must not reach them through the companion).
TEST(RelayHostileReplies, RedirectsStayOnTheClientsAddress) {
  // This server differs from the client's own only in its port, so the test fails if the port is
  // left out of the comparison.
  RawServer elsewhere(Always(RawReply(200, "other host")));
  const std::string other = "http://127.0.0.1:" + std::to_string(elsewhere.port());
  RawServer server([&](int fd, const RawServer::Request& r, const std::atomic<bool>&) {
    // Takes the text between the first and the second space, which works for GET and POST alike;
    // this test sends both.
    auto target = r.head.substr(r.head.find(' ') + 1, r.head.find(' ', r.head.find(' ') + 1) - r.head.find(' ') - 1);
    if (target == "/api/v2/away") RawServer::Write(fd, RawReply(302, "", {{"Location", other + "/api/v2/x"}}));
    else if (target == "/api/v2/host") RawServer::Write(fd, RawReply(307, "", {{"Location", "http://localhost:1/api/"}}));
    else if (target == "/api/v2/see") RawServer::Write(fd, RawReply(303, "", {{"Location", "/api/v2/seen?q=1"}}));
    else RawServer::Write(fd, RawReply(200, r.head.substr(0, r.head.find('\r'))));
  });
  RelayHarness h;
  h.Seed({Client("q", "qbittorrent", server.port())});
  for (const char* path : {"/api/v2/away", "/api/v2/host"}) {
    protocol::Frame f = h.Send(RequestBody("q", "GET", path));
    EXPECT_EQ(BodyOf(f)["code"], "client_unreachable") << path << " " << f.body;
  }
  // An error alone would not prove the point: the other server must not have been contacted at
  // all.
  EXPECT_TRUE(elsewhere.Requests().empty());
  // Same address: followed; a 303 after a POST goes on as a GET.
  protocol::Frame f = h.Send(RequestBody("q", "POST", "/api/v2/see", "a=1"));
  ASSERT_EQ(f.t, "http.response") << f.body;
  // The POST has become a GET, and the query of the Location header was kept.
  EXPECT_EQ(ResponseBytes(f), "GET /api/v2/seen?q=1 HTTP/1.1");
}

// Runs through the login rules in one session, so the request counts below add up from step to
// step.
TEST(RelayQBittorrent, LoginShortcutAndOneReloginOn403) {
  std::atomic<int> forbidden_left{0};
  RawServer server([&](int fd, const RawServer::Request& r, const std::atomic<bool>&) {
    // The search from position 0 compared with 0 means "starts with". Logins are answered before
    // the counter is looked at, so forbidden_left applies to the other requests only.
    if (r.head.rfind("POST /api/v2/auth/login", 0) == 0) {
      RawServer::Write(fd, RawReply(200, "Ok.", {{"Set-Cookie", "SID=s1; path=/"}}));
    } else if (forbidden_left > 0) {
      --forbidden_left;
      RawServer::Write(fd, RawReply(403, "Forbidden"));
    } else {
      RawServer::Write(fd, RawReply(200, "[]"));
    }
  });
  RelayHarness h;
  // The blank and the ampersand in the password would break the form body if they were not
  // encoded.
  h.Seed({Client("q", "qbittorrent", server.port(), "admin", "p w&1")});

  // The phone's credentials and headers are not what is sent.
  protocol::Frame f = h.Send(RequestBody("q", "POST", "/api/v2/auth/login?from=phone", "username=x&password=y",
                                         {{"Cookie", {"SID=phone"}}}));
  ASSERT_EQ(f.t, "http.response") << f.body;
  EXPECT_EQ(ResponseBytes(f), "Ok.");
  EXPECT_EQ(BodyOf(f)["headers"]["Set-Cookie"], base::Json({"SID=s1; path=/"}));
  auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  // The stored credentials were sent, with the blank as "+" and "&" as "%26"; the phone's username
  // and password appear nowhere.
  EXPECT_EQ(reqs[0].body, "password=p+w%261&username=admin");
  // The phone's "?from=phone" is gone too: the login uses its own fixed path.
  EXPECT_EQ(reqs[0].head.rfind("POST /api/v2/auth/login HTTP/1.1", 0), 0u) << reqs[0].head;
  EXPECT_TRUE(HeadHas(reqs[0], "Content-Type: application/x-www-form-urlencoded"));
  EXPECT_EQ(reqs[0].head.find("SID=phone"), std::string::npos);

  // A GET to the login path is relayed like any other request.
  f = h.Send(RequestBody("q", "GET", "/api/v2/auth/login"));
  EXPECT_EQ(server.Requests().back().head.rfind("GET /api/v2/auth/login", 0), 0u);

  // 403, login, resend with the cookie; the body is sent again from its start.
  forbidden_left = 1;
  f = h.Send(RequestBody("q", "POST", "/api/v2/torrents/pause", "hashes=all"));
  ASSERT_EQ(f.t, "http.response") << f.body;
  reqs = server.Requests();
  // Two requests came before (the login and the GET), then the refused POST, the new login and the
  // resend: 2 + 3 = 5, so the last two are at index 3 and 4.
  ASSERT_EQ(reqs.size(), 5u);
  EXPECT_EQ(reqs[3].head.rfind("POST /api/v2/auth/login", 0), 0u);
  EXPECT_EQ(reqs[4].body, "hashes=all");
  // The cookie from the login reply was kept by the state's HTTP client, which adds it without any
  // help from the exchange.
  EXPECT_TRUE(HeadHas(reqs[4], "Cookie: SID=s1")) << reqs[4].head;

  // A second 403 after the new login is the phone's answer; no third try.
  forbidden_left = 2;
  ExpectHttpError(h.Send(RequestBody("q", "GET", "/api/v2/app/version")), "client_unauthorised",
                  "torrent client returned HTTP 403");
  // Three more requests: the GET, one login and the GET again. A third try would make the total 10
  // instead of 8.
  EXPECT_EQ(server.Requests().size(), 8u);
  // The health must follow the last answer, although earlier requests of this session succeeded.
  EXPECT_EQ(h.Stored("q").auth_state, "unknown");
  EXPECT_EQ(h.Stored("q").last_error, "torrent client returned HTTP 403");
}

// The server accepts only one session id and hands it out with each 409, so a request without the
// right id always costs a second one.
TEST(RelayTransmission, SessionIdHandshakeAndBasicAuth) {
  RawServer server([&](int fd, const RawServer::Request& r, const std::atomic<bool>&) {
    if (!HeadHas(r, "X-Transmission-Session-Id: sid-2"))
      RawServer::Write(fd, RawReply(409, "<h1>409</h1>", {{"X-Transmission-Session-Id", "sid-2"}}));
    else
      RawServer::Write(fd, RawReply(200, "{\"result\":\"success\"}"));
  });
  RelayHarness h;
  // The second client has an empty user name and a password, the case that a check of the user
  // name alone would miss.
  h.Seed({Client("anon", "transmission", server.port()), Client("auth", "transmission", server.port(), "", "pw")});

  protocol::Frame f = h.Send(RequestBody("anon", "POST", "/transmission/rpc", "{\"method\":\"session-get\"}",
                                         {{"X-Transmission-Session-Id", {"phone-id"}}}));
  ASSERT_EQ(f.t, "http.response") << f.body;
  auto reqs = server.Requests();
  // The refused request and its resend. The id given by the phone is dropped from the first, so
  // the server's own id is learned from the 409.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].head.find("phone-id"), std::string::npos);
  // The resend must carry the full body again, not an empty one.
  EXPECT_EQ(reqs[1].body, "{\"method\":\"session-get\"}");
  // Nothing is stored for this client, so neither request may have an Authorization header.
  for (const auto& r : reqs) EXPECT_EQ(r.head.find("Authorization"), std::string::npos) << r.head;

  // The stored id goes with the next request at once.
  h.Send(RequestBody("anon", "POST", "/transmission/rpc", "{}"));
  // Only one request is added: a lost session id would cause another 409 and make it four.
  EXPECT_EQ(server.Requests().size(), 3u);

  // Basic authentication whenever a user name or password is stored (here only a password).
  h.Send(RequestBody("auth", "POST", "/transmission/rpc", "{}"));
  reqs = server.Requests();
  // Session ids belong to one client's state, so "auth" has to learn its own: 3 + 2 = 5.
  ASSERT_EQ(reqs.size(), 5u);
  // An empty user name still leaves the colon in front of the password.
  EXPECT_TRUE(HeadHas(reqs[4], "Authorization: Basic " + base::Base64StdEncode(":pw"))) << reqs[4].head;
}

// Every reply is a 409 with a new id, which would go on for ever if the resend were not limited to
// one.
TEST(RelayTransmission, SecondConflictIsRelayed) {
  std::atomic<int> n{0};
  RawServer server([&](int fd, const RawServer::Request&, const std::atomic<bool>&) {
    RawServer::Write(fd, RawReply(409, "again", {{"X-Transmission-Session-Id", "id-" + std::to_string(++n)}}));
  });
  RelayHarness h;
  h.Seed({Client("t", "transmission", server.port())});
  protocol::Frame f = h.Send(RequestBody("t", "POST", "/transmission/rpc", "{}"));
  ASSERT_EQ(f.t, "http.response");
  // The second 409 is passed on as a reply and not turned into an error.
  EXPECT_EQ(BodyOf(f)["status"], 409);
  EXPECT_EQ(server.Requests().size(), 2u);
  // Only the id of the 409 that started the resend is kept.
  h.Send(RequestBody("t", "POST", "/transmission/rpc", "{}"));
  // The third request, at index 2, is the first of the second exchange. It carries id-1, since
  // id-2 came with the answer that was relayed.
  EXPECT_TRUE(HeadHas(server.Requests()[2], "X-Transmission-Session-Id: id-1"));
}

// A scripted Deluge web interface.
struct DelugeScript {
  // Held by the handler while it picks an answer and by Take(), because the two run on different
  // threads.
  std::mutex mu;
  std::vector<std::string> methods;  // in order received
  // This and the next two strings are pasted into the reply as raw JSON, so "false" is a boolean
  // and "null" a real null.
  std::string connected = "false";
  std::string hosts = "[[\"h1\",\"127.0.0.1\",58846,\"localclient\"]]";
  std::string connect = "[\"core.get_config\"]";
  std::vector<std::string> answers;  // for the phone's methods, in turn; then {"result":1}
  std::atomic<bool> hang{false};      // the phone's methods get no answer

  RawServer::Handler Handler() {
    // The handler keeps a pointer to this script. Tests must declare the script before the server,
    // so that the server is destroyed first.
    return [this](int fd, const RawServer::Request& r, const std::atomic<bool>& stopping) {
      auto doc = base::ParseJson(r.body);
      std::string method = doc.ok() && doc->is_object() ? doc->value("method", "") : "";
      std::string body;
      {
        std::unique_lock lk(mu);
        // Records the RPC method with the start of the request line, for example "auth.login POST
        // /json", so one string checks both the method and the path.
        methods.push_back(method + " " + r.head.substr(0, r.head.find(" HTTP/")));
        // Repeats the id of the request, which lets a test see whose id was sent.
        if (method == "auth.login") body = "{\"result\":true,\"error\":null,\"id\":" + std::to_string(doc->value("id", 0ll)) + "}";
        else if (method == "web.connected") body = "{\"result\":" + connected + ",\"error\":null,\"id\":1}";
        else if (method == "web.get_hosts") body = "{\"result\":" + hosts + ",\"error\":null,\"id\":1}";
        else if (method == "web.connect") body = "{\"result\":" + connect + ",\"error\":null,\"id\":1}";
        else if (hang) {
          // The lock is released before the wait; otherwise Take() would block for as long as the
          // connection is held open.
          lk.unlock();
          RawServer::HoldOpen(fd, stopping);
          return;
        } else if (!answers.empty()) {
          // Each scripted answer serves one request. When they run out, the plain successful
          // result is used again.
          body = answers.front();
          answers.erase(answers.begin());
        } else {
          body = "{\"result\":1,\"error\":null,\"id\":1}";
        }
      }
      RawServer::Write(fd, RawReply(200, body, {{"Content-Type", "application/json"}}));
    };
  }
  std::vector<std::string> Take() {
    std::lock_guard lk(mu);
    // Empties the list as it returns it, so every check sees only the requests made since the one
    // before.
    return std::exchange(methods, {});
  }
};

// Starts with a web interface that is not connected, so the first request needs the full
// preparation of four calls.
TEST(RelayDeluge, ConnectsOnceAndSendsThePhonesBodyToJson) {
  DelugeScript script;
  RawServer server(script.Handler());
  RelayHarness h;
  h.Seed({Client("d", "deluge", server.port(), "", "dpw")});
  const std::string body = R"({"method":"core.get_session_state","params":[],"id":77})";
  protocol::Frame f = h.Send(RequestBody("d", "POST", "/json?cache=0", body, {{"Accept-Language", {"de"}}}));
  ASSERT_EQ(f.t, "http.response") << f.body;
  // The order is part of the check. The phone's "?cache=0" does not appear, because each request
  // goes to "/json" alone.
  EXPECT_EQ(script.Take(), (std::vector<std::string>{"auth.login POST /json", "web.connected POST /json",
                                                     "web.get_hosts POST /json", "web.connect POST /json",
                                                     "core.get_session_state POST /json"}));
  auto reqs = server.Requests();
  EXPECT_EQ(reqs.back().body, body);  // unchanged, the phone's id included
  EXPECT_TRUE(HeadHas(reqs.back(), "Content-Type: application/json"));
  // For Deluge none of the phone's headers are forwarded, not even those the other client types
  // let through.
  EXPECT_EQ(reqs.back().head.find("Accept-Language"), std::string::npos);
  EXPECT_NE(reqs[0].body.find("\"params\":[\"dpw\"]"), std::string::npos) << reqs[0].body;
  // The request at index 3 is web.connect, and its parameter is the id of the first host in the
  // script.
  EXPECT_NE(reqs[3].body.find("\"params\":[\"h1\"]"), std::string::npos) << reqs[3].body;

  // Ready: the next request goes straight through.
  h.Send(RequestBody("d", "POST", "/json", body));
  EXPECT_EQ(script.Take(), std::vector<std::string>{"core.get_session_state POST /json"});

  // The phone's login is the companion's: its params are not sent, the reply carries the companion's id.
  f = h.Send(RequestBody("d", "POST", "/json", R"({"method":"auth.login","params":["guess"],"id":5})"));
  ASSERT_EQ(f.t, "http.response");
  auto reply = base::ParseJson(ResponseBytes(f));
  ASSERT_TRUE(reply.ok());
  // The password "guess" would have been wrong for this client, yet the login succeeds with the
  // stored one.
  EXPECT_EQ((*reply)["result"], true);
  // The id is the companion's clock in milliseconds, so it cannot be the phone's 5.
  EXPECT_NE((*reply)["id"], 5);
  EXPECT_EQ(server.Requests().back().body.find("guess"), std::string::npos);
}

// The web interface reports itself connected throughout, so a login takes two calls here instead
// of four.
TEST(RelayDeluge, NotAuthenticatedLeadsToOneNewLoginAndResend) {
  DelugeScript script;
  script.connected = "true";
  RawServer server(script.Handler());
  RelayHarness h;
  h.Seed({Client("d", "deluge", server.port(), "", "dpw")});
  const std::string body = R"({"method":"core.get_torrents_status","params":[{},[]],"id":1})";
  // This first request makes the state ready. Its calls are then taken and discarded, so the next
  // list starts with the phone's method.
  h.Send(RequestBody("d", "POST", "/json", body));
  script.Take();

  const std::string not_auth = R"({"result":null,"error":{"message":"Not authenticated","code":1},"id":1})";
  // Both the first answer and the answer to the resend say "Not authenticated", to show that no
  // second retry follows.
  script.answers = {not_auth, not_auth};
  protocol::Frame f = h.Send(RequestBody("d", "POST", "/json", body));
  // The phone's method stands first and last: the refused try, then the login, the connection
  // check and the resend.
  EXPECT_EQ(script.Take(), (std::vector<std::string>{"core.get_torrents_status POST /json", "auth.login POST /json",
                                                     "web.connected POST /json",
                                                     "core.get_torrents_status POST /json"}));
  // The second answer is relayed whatever it says.
  EXPECT_EQ(ResponseBytes(f), not_auth);

  // A user's text that merely mentions authentication is no reason to resend.
  script.answers = {R"({"result":null,"error":{"message":"Unable to add magnet: not authenticated","code":4},"id":1})"};
  h.Send(RequestBody("d", "POST", "/json", body));
  // Code 4 is not 1, and the text is not exactly "Not authenticated", so the reply is passed on
  // after one request.
  EXPECT_EQ(script.Take().size(), 1u);
}

// Goes through the ways in which a connection to the daemon can be missing or lost, and checks
// when the preparation is run again.
TEST(RelayDeluge, ConnectionFailuresClearReadiness) {
  DelugeScript script;
  RawServer server(script.Handler());
  RelayHarness h;
  h.Seed({Client("d", "deluge", server.port(), "", "dpw")});
  const std::string body = R"({"method":"core.get_config","params":[],"id":1})";

  // web.connect answered null: the web interface did not reach its daemon.
  script.connect = "null";
  // The phone's method is not sent at all in this case; the exchange ends with the failed
  // connection.
  ExpectHttpError(h.Send(RequestBody("d", "POST", "/json", body)), "client_error",
                  "Deluge could not connect to its daemon");
  EXPECT_EQ(h.Stored("d").last_error, "Deluge could not connect to its daemon");
  script.Take();

  // "Unknown method": relayed, and the next exchange connects again.
  script.connect = "[]";
  // The empty list set for web.connect counts as success, so this exchange reaches the phone's
  // method, which gets the scripted answer.
  script.answers = {R"({"result":null,"error":{"message":"Unknown method","code":2},"id":1})"};
  protocol::Frame f = h.Send(RequestBody("d", "POST", "/json", body));
  ASSERT_EQ(f.t, "http.response");
  // Four calls of preparation and the phone's method. They were needed because the failed
  // connection before had left the state not ready.
  EXPECT_EQ(script.Take().size(), 5u);
  h.Send(RequestBody("d", "POST", "/json", body));
  // Five again: the "Unknown method" answer was relayed but also cleared the readiness.
  EXPECT_EQ(script.Take().size(), 5u);

  script.hosts = "[]";
  // The last exchange left the state ready. Without dropping it, the empty host list would never
  // be asked for.
  h.relay->ForgetClient("d");
  ExpectHttpError(h.Send(RequestBody("d", "POST", "/json?x", R"({"method":"daemon.info"})")), "client_error",
                  "Deluge did not return any available hosts");
}

// A deadline that passes during the phone's method must not leave the state marked as ready.
TEST(RelayDeluge, DeadlineClearsReadiness) {
  DelugeScript script;
  script.connected = "true";
  RawServer server(script.Handler());
  RelayHarness h(RelayOptions{300ms});
  h.Seed({Client("d", "deluge", server.port(), "", "dpw")});
  const std::string body = R"({"method":"core.get_config","params":[],"id":1})";
  h.Send(RequestBody("d", "POST", "/json", body));
  // auth.login, web.connected and the phone's method; the host list is not needed, because the
  // script says connected.
  EXPECT_EQ(script.Take().size(), 3u);
  // Only the phone's methods hang, so a login would still be answered. The state is ready, so the
  // next request goes straight to the method and waits there.
  script.hang = true;
  protocol::Frame f = h.Send(RequestBody("d", "POST", "/json", body));
  EXPECT_EQ(BodyOf(f)["code"], "client_unreachable") << f.body;
  // Removes the record of the hanging request, which would otherwise stand first in the last list.
  script.Take();
  script.hang = false;
  h.Send(RequestBody("d", "POST", "/json", body));
  // The login at the front shows that the readiness was cleared; otherwise only the last entry
  // would be there.
  EXPECT_EQ(script.Take(), (std::vector<std::string>{"auth.login POST /json", "web.connected POST /json",
                                                     "core.get_config POST /json"}));
}

// Tests the reply readers directly, without a server, for shapes a scripted session would hardly
// produce.
TEST(RelayDeluge, ReplyReaders) {
  EXPECT_TRUE(JsonBodyContainsTrue(R"({"result":true})", "result"));
  // Rejected in turn: a string, a number, a document that is no object, an empty body, and a
  // member name in the wrong case.
  for (const char* b : {R"({"result":"true"})", R"({"result":1})", "[true]", "", R"({"Result":true})"})
    EXPECT_FALSE(JsonBodyContainsTrue(b, "result")) << b;

  // An empty message marks a case that must succeed, and id is looked at only then.
  struct Case {
    std::string body, id, message;
  } cases[] = {
      {R"({"result":[["abc","h",1,"s"]]})", "abc", ""},
      {R"({"result":[[" x "]]})", " x ", ""},
      {"null", "", "Deluge did not return any available hosts"},
      {R"({"result":null})", "", "Deluge did not return any available hosts"},
      {R"({"result":[]})", "", "Deluge did not return any available hosts"},
      {R"({"result":[[]]})", "", "Deluge did not return any available hosts"},
      {R"({"result":[[5]]})", "", "Deluge returned an invalid host identifier"},
      {R"({"result":[["  "]]})", "", "Deluge returned an invalid host identifier"},
      {"not json", "", "decode Deluge hosts response: invalid character 'o' in literal null (expecting 'u')"},
      {R"({"result":"x"})", "", "decode Deluge hosts response: json: cannot unmarshal string into hosts list"},
  };
  for (const auto& c : cases) {
    auto got = FirstDelugeHostID(c.body);
    if (c.message.empty()) {
      ASSERT_TRUE(got.ok()) << c.body;
      EXPECT_EQ(*got, c.id);
    } else {
      ASSERT_FALSE(got.ok()) << c.body;
      // The whole text is compared, prefix included. "not json" fails at its second letter,
      // because the parser takes the "n" for the start of null.
      EXPECT_EQ(got.error().Text(), c.message);
    }
  }

  EXPECT_TRUE(LooksLikeDelugeAuthError(R"({"error":{"message":"Not authenticated","code":1}})"));
  EXPECT_FALSE(LooksLikeDelugeAuthError(R"({"error":null})"));
  EXPECT_FALSE(LooksLikeDelugeAuthError(R"({"error":{"message":"Torrent not authenticated yet","code":4}})"));
  // A null error alone does not make a connection: the result must be there as well.
  EXPECT_FALSE(DelugeConnectSucceeded(R"({"result":null,"error":null})"));
  EXPECT_TRUE(DelugeConnectSucceeded(R"({"result":["a"],"error":null})"));
}

// Uses HasState to look into the map without sending anything, so the check itself cannot create a
// state.
TEST(RelayState, SavingOrDeletingAClientDropsItsState) {
  RawServer server(Always(RawReply(200, "Ok.")));
  RelayHarness h;
  h.Seed({Client("q", "qbittorrent", server.port(), "a", "b")});
  h.Send(RequestBody("q", "GET", "/api/v2/x"));
  EXPECT_TRUE(h.relay->HasState("q"));
  auto rec = h.Stored("q");
  // The record is saved exactly as it was read. The state is dropped all the same, although its
  // settings did not change.
  ASSERT_TRUE(h.app->SaveClient(Context::Background(), rec).ok());
  EXPECT_FALSE(h.relay->HasState("q"));
  // The next request builds a new state, which gives the deletion below something to remove.
  h.Send(RequestBody("q", "GET", "/api/v2/x"));
  EXPECT_TRUE(h.relay->HasState("q"));
  // DeleteClient returns an error value that is false when nothing went wrong.
  ASSERT_FALSE(h.app->DeleteClient(Context::Background(), "q"));
  EXPECT_FALSE(h.relay->HasState("q"));
}

TEST(RelayState, InvalidCaBundleFailsEveryRequestAndStoresNoState) {
  RawServer server(Always(RawReply(200, "Ok.")));
  RelayHarness h;
  auto rec = Client("q", "qbittorrent", server.port());
  // The text is not blank, so it is treated as a bundle, but no certificate can be read from it.
  // The count is 0 and no HTTP client is built.
  rec.ca_cert_pem = "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n";
  h.Seed({rec});
  // Sent twice to show that the failure is found anew each time and that the first one leaves no
  // half-built state behind.
  for (int i = 0; i < 2; ++i) {
    ExpectHttpError(h.Send(RequestBody("q", "GET", "/api/v2/x")), "client_error",
                    "client q has an invalid custom CA bundle");
    EXPECT_FALSE(h.relay->HasState("q"));
  }
  EXPECT_EQ(h.Stored("q").last_error, "client q has an invalid custom CA bundle");
  // A bad bundle stops the exchange before any connection, although this server speaks plain HTTP
  // and would never need the bundle.
  EXPECT_TRUE(server.Requests().empty());
}

// Mixes requests with removals of the state, to show that a running exchange keeps its state alive
// and that no request is lost or sent twice.
TEST(RelayConcurrency, SessionsRelayToOneClientWhileItsStateIsDropped) {
  RawServer server(Always(RawReply(200, "ok")));
  RelayHarness h;
  h.Seed({Client("q", "qbittorrent", server.port()), Client("t", "transmission", server.port())});
  std::vector<std::jthread> threads;
  // "q" appears twice so that two threads meet on one client's state, while "t" runs beside them
  // with its own.
  for (const char* id : {"q", "q", "t"}) {
    threads.emplace_back([&h, id] {
      for (int i = 0; i < 5; ++i) {
        // Each request has its own writer, so exactly one frame may arrive in it, whatever the
        // other threads do.
        RecordingWriter w;
        std::string path = std::string(id) == "q" ? "/api/v2/x" : "/transmission/rpc";
        auto frame = protocol::MakeFrameWithBody(
            protocol::kHTTPRequest, base::WriteJson(RequestBody(id, "POST", path, "{}")), {}, "s", {}, 0);
        EXPECT_FALSE(SessionCommands(*h.app).Handle(Context::Background(), w, frame));
        // A failed ASSERT ends only this thread's function. It protects the access to the first
        // frame on the next line.
        ASSERT_EQ(w.Frames().size(), 1u);
        EXPECT_EQ(w.Frames()[0].t, "http.response") << w.Frames()[0].body;
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 20; ++i) {
      // Removes the state again and again while the two "q" threads are using it; later requests
      // then build a new one.
      h.relay->ForgetClient("q");
      std::this_thread::sleep_for(1ms);
    }
  });
  // Destroying the jthreads joins them, so the counts below are read only after the last request
  // has ended.
  threads.clear();
  // Three threads with five requests each make 15.
  EXPECT_EQ(server.Requests().size(), 15u);
  EXPECT_EQ(h.Stored("q").auth_state, "ok");
  EXPECT_EQ(h.Stored("t").auth_state, "ok");
}

}  // namespace
}  // namespace vc::runtime::relay
