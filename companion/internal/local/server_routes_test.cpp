// Every route of the admin API, through the real server on loopback, against
// runtime functions that record their calls and answer what the case asks.
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "companion/internal/adminapi/records.h"
#include "companion/internal/local/dashboard_page.h"
#include "companion/internal/local/router.h"
#include "companion/internal/local/server.h"
#include "companion/testing/local/test_http.h"

namespace vc::local {
namespace {

using base::Context;
using base::Error;
using base::Result;
using ::testing::HasSubstr;
using testing::RawReply;
using testing::Send;
using ::testing::StartsWith;

// A runtime that answers each call with a small record naming the call
// unless told to fail, and records "<name>(<argument>)" for every call.
class RecordingRuntime : public adminapi::Service {
 public:
  // Snapshots, like the other records here, carry fixed contents that Written() builds a second
  // time. Change a value in one place only and the body comparison in the route table fails.
  Result<adminapi::Snapshot> RuntimeSnapshot(const Context&) override {
    return Answer("snapshot", "", adminapi::Snapshot{.state = adminapi::State::kStopping});
  }
  Result<adminapi::HealthSummary> Health(const Context&) override {
    return Answer("health", "", adminapi::HealthSummary{.status = "health"});
  }
  Result<adminapi::EventList> DiagEvents(const Context&, int64_t limit) override {
    // The limit goes into the record as decimal text, so a case sees the number left after the
    // server parsed the query: "events(7)" for limit=7, "events(50)" when the query gives no
    // usable number.
    return Answer("events", std::to_string(limit), adminapi::EventList::Of(Events()));
  }
  Result<adminapi::BackendStatus> Backend(const Context&) override {
    return Answer("backend", "", adminapi::BackendStatus{.pairing_status = "backend"});
  }
  Result<config::PairingState> BeginPairing(const Context&, const adminapi::BeginPairingRequest& r) override {
    return Answer("begin", r.display_name, Pairing("begin"));
  }
  Result<config::PairingState> PollPairing(const Context&) override { return Answer("poll", "", Pairing("poll")); }
  Result<config::PairingState> ResetPairing(const Context&, const adminapi::ResetPairingRequest& r) override {
    return Answer("reset", r.reason, Pairing("reset"));
  }
  Result<std::vector<config::ClientConfig>> ProbeClients(const Context&,
                                                          const adminapi::ProbeClientsRequest& r) override {
    return Answer("probe", r.client_id, std::vector<config::ClientConfig>{Client("probe")});
  }
  Result<config::ClientConfig> SaveClient(const Context&, const config::ClientConfig& c) override {
    return Answer("save", c.label, Client("save"));
  }
  Error DeleteClient(const Context&, const adminapi::DeleteClientRequest& r) override {
    // Answer() needs a value to wrap, so a dummy 0 is passed and dropped. Only the outcome counts:
    // a default Error stands for success, otherwise the planned failure is handed on.
    auto a = Answer("delete", r.client_id, 0);
    return a.ok() ? Error() : a.error();
  }
  Error UpdateDisplayName(const Context&, const adminapi::DisplayNameRequest& r) override {
    auto a = Answer("rename", r.name, 0);
    return a.ok() ? Error() : a.error();
  }

  // The reply body the server must send for a successful call of `fn`.
  static std::string Written(const std::string& fn) {
    // Must build the same records as the overrides above, since the expected body is compared byte
    // for byte with what the server sends.
    if (fn == "snapshot") return adminapi::WriteReply(adminapi::Snapshot{.state = adminapi::State::kStopping});
    if (fn == "health") return adminapi::WriteReply(adminapi::HealthSummary{.status = "health"});
    if (fn == "events") return adminapi::WriteReply(adminapi::EventList::Of(Events()));
    if (fn == "backend") return adminapi::WriteReply(adminapi::BackendStatus{.pairing_status = "backend"});
    if (fn == "probe") return adminapi::WriteReply(std::vector<config::ClientConfig>{Client("probe")});
    if (fn == "save") return adminapi::WriteReply(Client("save"));
    // Deleting and renaming return no record, so these bodies are literals. The id is fixed, which
    // means a successful delete case in the table has to use client_id "c1".
    if (fn == "delete") return R"({"deleted":"c1"})";
    if (fn == "rename") return R"({"ok":true})";
    // Reached by "begin", "poll" and "reset", whose status is the call name itself. A misspelt
    // name also lands here and shows up as a body mismatch, not as an error of its own.
    return adminapi::WriteReply(Pairing(fn));
  }

  // A planned failure stays for the rest of the test, whatever the argument of the call; a second
  // text for the same name replaces the first.
  void FailWith(const std::string& fn, const std::string& text) {
    std::lock_guard lk(mu_);
    failures_[fn] = text;
  }
  // Hands out a copy made under the lock, so a test can walk the list while the server goes on
  // recording into the original.
  std::vector<std::string> Calls() {
    std::lock_guard lk(mu_);
    return calls_;
  }

 private:
  static std::vector<config::DiagEvent> Events() { return {config::DiagEvent{.id = 1, .code = "events"}}; }
  static config::PairingState Pairing(const std::string& fn) {
    config::PairingState p;
    p.status = fn;
    p.access_token = "secret";  // never written
    return p;
  }
  static config::ClientConfig Client(const std::string& fn) {
    config::ClientConfig c;
    c.id = fn;
    c.password = "secret";  // never written
    return c;
  }

  // Shared by the overrides: it records first and looks for a planned failure second, so a failing
  // call still appears in Calls(). Answer("reset", "web_ui_reset", p) appends
  // "reset(web_ui_reset)" and then returns either the failure text as an Error or p. The lock
  // covers both steps.
  template <class T>
  Result<T> Answer(const std::string& fn, const std::string& arg, T value) {
    std::lock_guard lk(mu_);
    calls_.push_back(fn + "(" + arg + ")");
    if (auto it = failures_.find(fn); it != failures_.end()) return Error::New(it->second);
    return value;
  }

  // Guards the two containers below, because the server's handlers run the overrides while the
  // test thread plans failures and reads calls.
  std::mutex mu_;
  std::map<std::string, std::string> failures_;
  std::vector<std::string> calls_;
};

// GoogleTest builds a new fixture for each test, so a test starts with an empty call list, no
// planned failures and a server of its own.
class AdminRoutes : public ::testing::Test {
 protected:
  // Calling this again replaces server_ and addr_ but keeps runtime_. Shut the running server down
  // first, and take the port from addr_ only afterwards.
  void StartServer(std::vector<std::string> allowed_origins = {}) {
    // The clock is frozen so that the "ts" field can be compared exactly: 500000000 nanoseconds
    // are written as ".5", without trailing zeros.
    ServerOptions opts;
    // 2024-05-01T08:30:12.5Z
    opts.now = [] { return base::Instant::FromUnix(1714552212, 500000000); };
    // Port 0 lets the system pick a free port, so tests running side by side do not collide. The
    // address to send to is known only from what Start() returns.
    server_ = std::make_unique<Server>("127.0.0.1:0", nullptr, runtime_, std::move(allowed_origins),
                                       std::move(opts));
    auto bound = server_->Start();
    ASSERT_TRUE(bound.ok()) << bound.error().Text();
    addr_ = *bound;
  }
  void SetUp() override { StartServer(); }
  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, hence the null check.
    if (server_) {
      // An Error converts to true when it holds a failure, so EXPECT_FALSE means a clean shutdown.
      EXPECT_FALSE(server_->Shutdown(Context::Background()));
    }
  }

  // Shared with the server, so recorded calls outlive a server that is replaced in mid-test.
  std::shared_ptr<RecordingRuntime> runtime_ = std::make_shared<RecordingRuntime>();
  std::unique_ptr<Server> server_;
  std::string addr_;
};

// The body is compared as text, not as parsed JSON, so key order and spacing count too.
void ExpectJson(const RawReply& r, const std::string& body) {
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("content-type"), "application/json");
  EXPECT_EQ(r.body, body);
}

// The line feed that ends a failure body is added here; callers pass the text without it.
void ExpectFailure(const RawReply& r, int status, const std::string& text) {
  EXPECT_EQ(r.status, status);
  EXPECT_EQ(r.Header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r.Header("x-content-type-options"), "nosniff");
  EXPECT_EQ(r.body, text + "\n");
}

// The made-up method FOO shows that this route does not look at the method at all.
TEST_F(AdminRoutes, HealthzAnswersEveryMethodWithoutCallingTheRuntime) {
  for (const char* method : {"GET", "POST", "DELETE", "FOO"}) {
    SCOPED_TRACE(method);
    ExpectJson(Send(addr_, method, "/healthz"), R"({"ok":true,"ts":"2024-05-01T08:30:12.5Z"})");
  }
  EXPECT_TRUE(runtime_->Calls().empty());
}

// One table for the routes that call the runtime: the request, then the call
// the runtime must see ("" for none) and the reply.
struct RouteCase {
  std::string name;
  std::string method;
  std::string target;
  std::string body;
  std::string call;  // expected recorded call, "" for none
  int status;
  std::string reply;  // the call whose written record is the body, or the failure text without its line feed
};

// The cases run in order against one server and one recorder. A refused request must leave no call
// behind, which proves that the method and body checks come before the runtime.
TEST_F(AdminRoutes, RoutesCheckMethodsAndBodiesThenCallTheRuntime) {
  // Limits that are missing, not whole numbers, zero or negative become 50, and there is no upper
  // bound at 500. "%2B7" decodes to "+7" and counts as 7; a bare plus would decode to a space.
  // Begin, reset and probe accept an empty body, while save, delete and rename demand one. Text
  // that is not JSON gives "invalid json body" on the first three, but the missing-field message
  // on delete and rename.
  const std::vector<RouteCase> cases = {
      {"runtime any method", "POST", "/v1/runtime", "", "snapshot()", 200, "snapshot"},
      {"health", "GET", "/v1/health", "", "health()", 200, "health"},
      {"health HEAD", "HEAD", "/v1/health", "", "", 405, ""},
      {"health POST", "POST", "/v1/health", "", "", 405, "method not allowed"},
      {"backend", "GET", "/v1/backend", "", "backend()", 200, "backend"},
      {"backend POST", "POST", "/v1/backend", "", "", 405, "method not allowed"},
      {"events default", "GET", "/v1/diagnostics", "", "events(50)", 200, "events"},
      {"events empty", "GET", "/v1/diagnostics?limit=", "", "events(50)", 200, "events"},
      {"events zero", "GET", "/v1/diagnostics?limit=0", "", "events(50)", 200, "events"},
      {"events negative", "GET", "/v1/diagnostics?limit=-3", "", "events(50)", 200, "events"},
      {"events text", "GET", "/v1/diagnostics?limit=abc", "", "events(50)", 200, "events"},
      {"events fraction", "GET", "/v1/diagnostics?limit=1.5", "", "events(50)", 200, "events"},
      {"events seven", "GET", "/v1/diagnostics?limit=7", "", "events(7)", 200, "events"},
      {"events signed", "POST", "/v1/diagnostics?limit=%2B7", "", "events(7)", 200, "events"},
      {"events no bound", "GET", "/v1/diagnostics?limit=500", "", "events(500)", 200, "events"},
      {"begin GET", "GET", "/v1/pairing/begin", "", "", 405, "method not allowed"},
      {"begin empty body", "POST", "/v1/pairing/begin", "", "begin()", 200, "begin"},
      {"begin name", "POST", "/v1/pairing/begin", R"({"display_name":"Studio Mac"})", "begin(Studio Mac)", 200,
       "begin"},
      {"begin key case", "POST", "/v1/pairing/begin", R"({"Display_Name":"x","other":1})", "begin(x)", 200,
       "begin"},
      {"begin null body", "POST", "/v1/pairing/begin", "null", "begin()", 200, "begin"},
      {"begin not json", "POST", "/v1/pairing/begin", "name=x", "", 400, "invalid json body"},
      {"begin number", "POST", "/v1/pairing/begin", R"({"display_name":5})", "", 400, "invalid json body"},
      {"begin array", "POST", "/v1/pairing/begin", "[]", "", 400, "invalid json body"},
      {"poll", "POST", "/v1/pairing/poll", "ignored", "poll()", 200, "poll"},
      {"poll GET", "GET", "/v1/pairing/poll", "", "", 405, "method not allowed"},
      {"reset", "POST", "/v1/pairing/reset", R"({"reason":"web_ui_reset"})", "reset(web_ui_reset)", 200,
       "reset"},
      {"reset empty", "POST", "/v1/pairing/reset", "", "reset()", 200, "reset"},
      {"reset bad", "POST", "/v1/pairing/reset", "{", "", 400, "invalid json body"},
      {"probe all", "POST", "/v1/clients/probe", "", "probe()", 200, "probe"},
      {"probe all object", "POST", "/v1/clients/probe", "{}", "probe()", 200, "probe"},
      {"probe one", "POST", "/v1/clients/probe", R"({"client_id":"c1"})", "probe(c1)", 200, "probe"},
      {"probe bad", "POST", "/v1/clients/probe", R"({"client_id":true})", "", 400, "invalid json body"},
      {"probe GET", "GET", "/v1/clients/probe", "", "", 405, "method not allowed"},
      {"save", "POST", "/v1/clients/save", R"({"label":"NAS" , "x":[1]})", "save(NAS)", 200,
       "save"},
      {"save no body", "POST", "/v1/clients/save", "", "", 400, "request body required"},
      {"save GET", "GET", "/v1/clients/save", "", "", 405, "method not allowed"},
      {"delete", "POST", "/v1/clients/delete", R"({"client_id":"c1"})", "delete(c1)", 200, "delete"},
      {"delete no body", "POST", "/v1/clients/delete", "", "", 400, "request body required"},
      {"delete no id", "POST", "/v1/clients/delete", "{}", "", 400, "client_id is required"},
      {"delete empty id", "POST", "/v1/clients/delete", R"({"client_id":""})", "", 400, "client_id is required"},
      {"delete not json", "POST", "/v1/clients/delete", "c1", "", 400, "client_id is required"},
      {"rename", "POST", "/v1/config/display-name", R"({"name":"Office"})", "rename(Office)", 200, "rename"},
      {"rename blanks", "POST", "/v1/config/display-name", R"({"name":"  "})", "rename(  )", 200, "rename"},
      {"rename no body", "POST", "/v1/config/display-name", "", "", 400, "request body required"},
      {"rename not json", "POST", "/v1/config/display-name", "Office", "", 400, "name is required"},
      {"rename no name", "POST", "/v1/config/display-name", R"({"name":null})", "", 400, "name is required"},
      {"rename PUT", "PUT", "/v1/config/display-name", "", "", 405, "method not allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorder is never cleared, so only calls past this mark belong to the case. At "backend"
    // the mark is 2, from the runtime and health cases, as the two refused health requests added
    // nothing.
    size_t before = runtime_->Calls().size();
    RawReply r = Send(addr_, c.method, c.target, c.body);
    auto calls = runtime_->Calls();
    std::vector<std::string> made(calls.begin() + static_cast<long>(before), calls.end());
    // The streamed made.front() is evaluated only when the check fails, that is when made has an
    // element. The other branch demands exactly one call with exactly this argument.
    if (c.call.empty())
      EXPECT_TRUE(made.empty()) << made.front();
    else
      EXPECT_THAT(made, ::testing::ElementsAre(c.call));
    // A HEAD reply carries no body, so ExpectFailure, which wants the text, cannot be used even
    // though the status is 405.
    if (c.method == "HEAD") {
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.body, "");
    } else if (c.status == 200) {
      ExpectJson(r, RecordingRuntime::Written(c.reply));
    } else {
      ExpectFailure(r, c.status, c.reply);
    }
  }
}

// The expected status belongs to the route: reads give 500 and pairing or client changes give 400,
// while rename, though a change, expects 500.
TEST_F(AdminRoutes, RuntimeFailuresAnswer500ForReadsAnd400ForChanges) {
  struct FailCase {
    std::string fn, method, target, body;
    int status;
  };
  // The requests must get past the server's own checks, or the planned failure would never be
  // reached. So save sends "{}", delete sends an id, and rename sends a single blank, which counts
  // as a name.
  const std::vector<FailCase> cases = {
      {"snapshot", "GET", "/v1/runtime", "", 500},
      {"health", "GET", "/v1/health", "", 500},
      {"events", "GET", "/v1/diagnostics", "", 500},
      {"backend", "GET", "/v1/backend", "", 500},
      {"begin", "POST", "/v1/pairing/begin", "", 400},
      {"poll", "POST", "/v1/pairing/poll", "", 400},
      {"reset", "POST", "/v1/pairing/reset", "", 400},
      {"probe", "POST", "/v1/clients/probe", R"({"client_id":"nope"})", 400},
      {"save", "POST", "/v1/clients/save", "{}", 400},
      {"delete", "POST", "/v1/clients/delete", R"({"client_id":"nope"})", 400},
      {"rename", "POST", "/v1/config/display-name", R"({"name":" "})", 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fn);
    // The text must come back unaltered. Failures pile up over the loop, which does no harm as
    // each case uses a different call.
    runtime_->FailWith(c.fn, c.fn + " failed: boom");
    ExpectFailure(Send(addr_, c.method, c.target, c.body), c.status, c.fn + " failed: boom");
  }
}

// The code is normalized before use: "abc123" becomes "ABC-123" in the reply and in the links, and
// the QR route takes the hyphenated form. Neither route involves the runtime.
TEST_F(AdminRoutes, PairingLinkAndQrImage) {
  ExpectJson(
      Send(addr_, "GET", "/v1/pairing/link?code=abc123"),
      R"({"code":"ABC-123","web_url":"https://velmarin.example/connect/pair?code=ABC-123\u0026source=companion_pair_link",)"
      R"("app_url":"velmarin://connect/pair?code=ABC-123\u0026source=companion_pair_link",)"
      R"("source":"companion_pair_link","qr_image_url":"/v1/pairing/qr?code=ABC-123"})");
  ExpectFailure(Send(addr_, "GET", "/v1/pairing/link?code=abc"), 400, "pairing code must be 6 letters or digits");
  ExpectFailure(Send(addr_, "POST", "/v1/pairing/link?code=abc123"), 405, "method not allowed");

  RawReply qr = Send(addr_, "GET", "/v1/pairing/qr?code=ABC-123");
  EXPECT_EQ(qr.status, 200);
  EXPECT_EQ(qr.Header("content-type"), "image/png");
  EXPECT_EQ(qr.Header("cache-control"), "no-store");
  // These are the eight signature bytes that open a PNG file; the picture itself is not decoded.
  EXPECT_THAT(qr.body, StartsWith("\x89PNG\r\n\x1a\n"));
  ExpectFailure(Send(addr_, "GET", "/v1/pairing/qr"), 400, "pairing code must be 6 letters or digits");
  EXPECT_EQ(Send(addr_, "HEAD", "/v1/pairing/qr?code=ABC-123").status, 405);
  EXPECT_TRUE(runtime_->Calls().empty());
}

TEST_F(AdminRoutes, DashboardPageAndUnknownPaths) {
  // Binary mode keeps line ends as they are on disk, which the byte comparison needs.
  // VC_SOURCE_DIR has to be defined by the build as a string.
  std::ifstream in(std::string(VC_SOURCE_DIR) + "/companion/internal/local/webui/index.html", std::ios::binary);
  std::stringstream source;
  source << in.rdbuf();
  // A file that could not be opened would leave an empty string, and the searches below would then
  // pass without having looked at anything.
  ASSERT_FALSE(source.str().empty());
  EXPECT_EQ(DashboardIndexHtml(), source.str()) << "the embedded page is not the source file";
  // Self-contained: nothing loads from elsewhere; the API is reached by relative paths.
  for (const char* outside : {"src=\"http", "href=\"http", "src=\"//", "href=\"//", "url(", "@import", "fetch('http",
                              "fetch(\"http", "innerHTML", "outerHTML", "insertAdjacentHTML", "document.write"})
    EXPECT_EQ(source.str().find(outside), std::string::npos) << outside;

  RawReply page = Send(addr_, "GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.Header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.body, source.str());
  // Both headers forbid showing the page in a frame; X-Frame-Options serves browsers that do not
  // know frame-ancestors.
  EXPECT_EQ(page.Header("content-security-policy"), "frame-ancestors 'none'");
  EXPECT_EQ(page.Header("x-frame-options"), "DENY");

  // Unlike the /v1/health route, the page accepts HEAD and reports the length that a GET would
  // deliver.
  RawReply head = Send(addr_, "HEAD", "/");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.Header("content-length"), std::to_string(source.str().size()));
  EXPECT_EQ(head.body, "");

  RawReply redirect = Send(addr_, "GET", "/index.html");
  EXPECT_EQ(redirect.status, 301);
  EXPECT_EQ(redirect.Header("location"), "/");

  // Paths match exactly: a trailing slash makes a known route unknown and is not redirected.
  for (const char* path : {"/v1/other", "/healthz/", "/v1/runtime/", "/favicon.ico"}) {
    SCOPED_TRACE(path);
    ExpectFailure(Send(addr_, "GET", path), 404, "404 page not found");
  }
  EXPECT_TRUE(runtime_->Calls().empty());
}

TEST_F(AdminRoutes, OriginMustBeTheServersOwnOrAllowed) {
  // The allowed origins are handed over when the server is constructed, so the one from SetUp,
  // which has none, must give way to a new one.
  server_->Shutdown(Context::Background());
  StartServer({"http://dashboard.lan:8080"});
  const std::string port = addr_.substr(addr_.rfind(':') + 1);
  struct OriginCase {
    std::string origin;  // "" sends none
    int status;
  };
  // Scheme and host compare without regard to case, but the scheme, host and port must all agree,
  // and a trailing slash spoils the match. "null" is what browsers send for a page without a
  // usable origin. A request with no Origin passes.
  const std::vector<OriginCase> cases = {
      {"", 200},
      {"http://" + addr_, 200},
      {"HTTP://" + addr_, 200},
      {"http://127.0.0.1:1", 403},
      {"http://localhost:" + port, 403},  // not the Host the request was sent to
      {"https://" + addr_, 403},
      {"null", 403},
      {"http://dashboard.lan:8080", 200},
      {"http://DASHBOARD.lan:8080", 200},
      {"http://dashboard.lan:8080/", 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    // Send takes extra headers as raw text, so the line must bring its own CRLF.
    std::string headers = c.origin.empty() ? "" : "Origin: " + c.origin + "\r\n";
    // A route without the runtime, the page and a runtime route: the origin rule has to apply
    // ahead of all three.
    for (const char* path : {"/healthz", "/", "/v1/runtime"}) {
      RawReply r = Send(addr_, "GET", path, "", headers);
      EXPECT_EQ(r.status, c.status) << path;
      if (c.status == 403) ExpectFailure(r, 403, "origin not allowed");
    }
  }
}

TEST_F(AdminRoutes, HostMustNameThisMachineNotAForeignSite) {
  const std::string port = addr_.substr(addr_.rfind(':') + 1);
  struct HostCase {
    std::string host;  // "-" sends none
    int status;
  };
  const std::vector<HostCase> cases = {
      {"127.0.0.1:" + port, 200},
      {"localhost:" + port, 200},
      {"LocalHost.:" + port, 200},
      {"app.localhost:" + port, 200},
      {"[::1]:" + port, 200},
      {"192.168.1.20:" + port, 200},
      {"-", 200},
      {"evil.example:" + port, 403},
      {"localhost.evil.example:" + port, 403},
      {"127.0.0.1.nip.io:" + port, 403},
      {"::1:" + port, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    RawReply r = Send(addr_, "GET", "/v1/runtime", "", "", c.host);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 403) ExpectFailure(r, 403, "host not allowed");
  }
  // A rebound name that brings its own matching Origin is still refused.
  RawReply r = Send(addr_, "POST", "/v1/pairing/reset", "", "Origin: http://evil.example:" + port + "\r\n",
                    "evil.example:" + port);
  // Here Origin and Host agree with each other, so comparing the two would let the request
  // through; the Host rule has to refuse it by itself.
  ExpectFailure(r, 403, "host not allowed");
  // The accepted hosts above each recorded "snapshot()", so the list is not empty and its last
  // entry is what matters. The empty() test keeps back() from being called on an empty list.
  EXPECT_TRUE(runtime_->Calls().empty() || runtime_->Calls().back() != "reset()");
}

// Two Host or two Origin headers: one could pass the rules while another
// reader takes the other. Refused as malformed, the runtime never called.
TEST_F(AdminRoutes, RepeatedHostOrOriginIsRefused) {
  const std::string port = addr_.substr(addr_.rfind(':') + 1);
  // The header lines are put together by hand so that the number and order of Host and Origin
  // lines are exactly as written. Repeats with identical values are refused as well.
  const std::string own = "Host: " + addr_ + "\r\n", evil = "Host: evil.example:" + port + "\r\n";
  const std::string origin = "Origin: http://" + addr_ + "\r\n";
  const size_t calls = runtime_->Calls().size();
  for (const std::string& headers :
       {own + evil, evil + own, own + own, own + origin + "Origin: http://evil.example\r\n", own + origin + origin}) {
    SCOPED_TRACE(headers);
    RawReply r = testing::SendRaw(addr_, "POST /v1/pairing/reset HTTP/1.1\r\n" + headers +
                                             "Content-Length: 0\r\nConnection: close\r\n\r\n");
    ExpectFailure(r, 400, "bad request");
  }
  EXPECT_EQ(runtime_->Calls().size(), calls);
}

TEST_F(AdminRoutes, OversizedBodiesAreRefusedUnread) {
  // One byte over the limit, the smallest body that must be refused.
  const std::string big(kMaxRequestBody + 1, 'x');
  ExpectFailure(Send(addr_, "POST", "/v1/clients/save", big), 400, "request body too large");

  // Chunked: refused once the limit is passed, without waiting for the end.
  std::string chunked = "POST /v1/clients/save HTTP/1.1\r\nHost: " + addr_ +
                        "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  // The piece must match the chunk size written before it: hexadecimal 10000 is 65536, or 64 *
  // 1024.
  const std::string piece(64 * 1024, 'y');
  // Seventeen pieces make 1114112 bytes, which has to stay above kMaxRequestBody if that limit is
  // ever raised. The closing zero-length chunk is left out, so a server that waited for the end of
  // the body would not answer.
  for (int i = 0; i < 17; ++i) chunked += "10000\r\n" + piece + "\r\n";
  ExpectFailure(testing::SendRaw(addr_, chunked), 400, "request body too large");

  // A body of exactly the limit still reaches the runtime.
  const std::string full = R"({"label":")" + std::string(kMaxRequestBody - 12, 'z') + R"("})";
  // Checks the 12 in the line above: {"label":" has ten characters and the closing "} two.
  ASSERT_EQ(full.size(), kMaxRequestBody);
  EXPECT_EQ(Send(addr_, "POST", "/v1/clients/save", full).status, 200);
  // Routes that ignore the body still answer.
  ExpectJson(Send(addr_, "POST", "/healthz", big), R"({"ok":true,"ts":"2024-05-01T08:30:12.5Z"})");
}

}  // namespace
}  // namespace vc::local
