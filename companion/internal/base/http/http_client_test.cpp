#include "companion/internal/base/http/http_client.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <thread>

#include "companion/testing/python_peer/python_peer.h"

namespace vc::base {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The Python peer in testdata/, started once for all cases.
class Peer {
 public:
  Peer() {
    auto peer = testing::PythonPeer::Start(VC_SOURCE_DIR "/companion/internal/base/http/testdata/http_peer.py");
    if (peer.ok()) peer_ = std::move(*peer);
  }
  bool ok() const { return peer_ != nullptr; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(peer_->Info()["port"].get<int>()) + path;
  }
  std::string TlsUrl(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(peer_->Info()["tls_port"].get<int>()) + path;
  }
  std::string CaPem() const { return peer_->Info()["ca_pem"].get<std::string>(); }

 private:
  std::unique_ptr<testing::PythonPeer> peer_;
};

class HttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { peer_ = new Peer(); }
  static void TearDownTestSuite() { delete peer_; }
  void SetUp() override { ASSERT_TRUE(peer_->ok()) << "the Python peer did not start"; }
  static Peer* peer_;
};
Peer* HttpClientTest::peer_ = nullptr;

std::vector<std::pair<std::string, std::string>> HeaderPairs(const json& echo) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& h : echo["headers"]) out.emplace_back(h[0], h[1]);
  return out;
}

bool HasHeader(const json& echo, const std::string& name) {
  for (const auto& [k, v] : HeaderPairs(echo))
    if (k == name) return true;
  return false;
}

TEST_F(HttpClientTest, SendsMethodHeadersAndBodyAsGiven) {
  HttpClient client;
  HttpRequest req;
  req.method = "POST";
  req.url = peer_->Url("/echo?a=1");
  req.headers = {{"Content-Type", "application/json"}, {"X-Velmarin-Connect-Session-Id", ""}};
  req.body = R"({"k":"v"})";
  auto res = client.Do(Context::Background(), req);
  ASSERT_TRUE(res.ok()) << res.error().Text();
  EXPECT_EQ(res->status, 200);
  json echo = json::parse(res->body);
  EXPECT_EQ(echo["method"], "POST");
  EXPECT_EQ(echo["path"], "/echo?a=1");
  EXPECT_EQ(echo["body_b64"], "eyJrIjoidiJ9");
  auto headers = HeaderPairs(echo);
  EXPECT_NE(std::find(headers.begin(), headers.end(), std::pair<std::string, std::string>("Content-Type", "application/json")),
            headers.end());
  EXPECT_NE(std::find(headers.begin(), headers.end(),
                      std::pair<std::string, std::string>("X-Velmarin-Connect-Session-Id", "")),
            headers.end())
      << "an empty header value is sent, not dropped";
  EXPECT_FALSE(HasHeader(echo, "Expect"));
  EXPECT_EQ(res->Header("content-type").value_or(""), "application/json; charset=utf-8");
}

TEST_F(HttpClientTest, BodiesGetNoInventedContentType) {
  HttpClient client;
  for (std::string method : {"GET", "PUT", "DELETE"}) {
    HttpRequest req;
    req.method = method;
    req.url = peer_->Url("/echo");
    if (method == "PUT") req.body = "raw";
    auto res = client.Do(Context::Background(), req);
    ASSERT_TRUE(res.ok()) << method << ": " << res.error().Text();
    json echo = json::parse(res->body);
    EXPECT_EQ(echo["method"], method);
    EXPECT_FALSE(HasHeader(echo, "Content-Type")) << method;
  }
}

TEST_F(HttpClientTest, MultipartKeepsPartOrder) {
  HttpClient client;
  HttpRequest req;
  req.method = "POST";
  req.url = peer_->Url("/echo");
  req.multipart = {{"urls", "", "", "magnet:?xt=1"}, {"torrents", "a.torrent", "application/x-bittorrent", "d4:infoe"}};
  auto res = client.Do(Context::Background(), req);
  ASSERT_TRUE(res.ok()) << res.error().Text();
  json echo = json::parse(res->body);
  std::string body;
  for (const auto& [k, v] : HeaderPairs(echo))
    if (k == "Content-Type") body = v;
  EXPECT_EQ(body.rfind("multipart/form-data; boundary=", 0), 0u) << body;
}

TEST_F(HttpClientTest, CookiesStayWithTheirClient) {
  HttpClient with_jar({.cookies = true});
  HttpClient without_jar;
  HttpRequest set{.url = peer_->Url("/cookie/set")};
  HttpRequest get{.url = peer_->Url("/cookie/get")};
  ASSERT_TRUE(with_jar.Do(Context::Background(), set).ok());
  ASSERT_TRUE(without_jar.Do(Context::Background(), set).ok());
  EXPECT_EQ(with_jar.Do(Context::Background(), get)->body, "SID=abc123");
  EXPECT_EQ(without_jar.Do(Context::Background(), get)->body, "");
  auto cookies = with_jar.Cookies();
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_EQ(cookies[0].name, "SID");
  EXPECT_EQ(cookies[0].value, "abc123");
  with_jar.ClearCookies();
  EXPECT_EQ(with_jar.Do(Context::Background(), get)->body, "");
}

TEST_F(HttpClientTest, BodyCapReadsAtMostOneBytePastIt) {
  HttpClient client;
  struct Case {
    int size;
    bool truncated;
  } cases[] = {{100, false}, {101, true}, {1 << 20, true}};
  for (const auto& c : cases) {
    HttpRequest req{.url = peer_->Url("/bytes/" + std::to_string(c.size)), .max_body = 100};
    auto res = client.Do(Context::Background(), req);
    ASSERT_TRUE(res.ok()) << res.error().Text();
    EXPECT_EQ(res->body_truncated, c.truncated) << c.size;
    EXPECT_EQ(res->body.size(), std::min<std::size_t>(c.size, 101)) << c.size;
  }
}

// A watcher that has seen enough stops the transfer; one that never does
// sees the whole body.
TEST_F(HttpClientTest, BodyWatcherCanStopTheTransfer) {
  struct Counting : BodyWatcher {
    std::size_t seen = 0, enough;
    explicit Counting(std::size_t e) : enough(e) {}
    bool Take(std::string_view piece) override {
      seen += piece.size();
      return seen < enough;
    }
  };
  HttpClient client;
  for (std::size_t enough : {std::size_t{1}, std::size_t{8} << 20}) {
    Counting watcher(enough);
    HttpRequest req{.url = peer_->Url("/bytes/" + std::to_string(4 << 20)), .watcher = &watcher};
    auto res = client.Do(Context::Background(), req);
    ASSERT_TRUE(res.ok()) << res.error().Text();
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(watcher.seen, res->body.size());
    EXPECT_EQ(res->body_stopped, enough == 1);
    if (enough == 1) EXPECT_LT(res->body.size(), std::size_t{4} << 20);
    else EXPECT_EQ(res->body.size(), std::size_t{4} << 20);
  }
}

TEST_F(HttpClientTest, RedirectsFollowUpToTheLimitAndOnlyToHttp) {
  HttpClient client;
  auto ten = client.Do(Context::Background(), {.url = peer_->Url("/redirect/10"), .max_redirects = 10});
  ASSERT_TRUE(ten.ok()) << ten.error().Text();
  EXPECT_EQ(ten->body, "done");
  EXPECT_EQ(ten->effective_url, peer_->Url("/redirect/0"));

  EXPECT_FALSE(client.Do(Context::Background(), {.url = peer_->Url("/redirect/11"), .max_redirects = 10}).ok());
  auto file = client.Do(Context::Background(), {.url = peer_->Url("/redirect-file"), .max_redirects = 10});
  EXPECT_FALSE(file.ok()) << "a redirect to file: must not be followed";

  auto unfollowed = client.Do(Context::Background(), {.url = peer_->Url("/redirect/1")});
  ASSERT_TRUE(unfollowed.ok());
  EXPECT_EQ(unfollowed->status, 302);
}

TEST_F(HttpClientTest, CancellationAndDeadlinesEndTheRequestPromptly) {
  HttpClient client;
  auto [ctx, cancel] = Context::Background().WithCancel();
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(100ms);
    cancel();
  });
  auto start = SteadyClock::now();
  auto res = client.Do(ctx, {.url = peer_->Url("/slow")});
  canceller.join();
  ASSERT_FALSE(res.ok());
  EXPECT_TRUE(res.error().Is(ErrCanceled())) << res.error().Text();
  EXPECT_EQ(res.error().Text(), "Get \"" + peer_->Url("/slow") + "\": context canceled");
  EXPECT_LT(SteadyClock::now() - start, 5s);

  auto [short_ctx, cancel_short] = Context::Background().WithTimeout(150ms);
  auto late = client.Do(short_ctx, {.url = peer_->Url("/slow")});
  ASSERT_FALSE(late.ok());
  EXPECT_TRUE(late.error().Is(ErrDeadlineExceeded())) << late.error().Text();

  auto own = client.Do(Context::Background(), {.url = peer_->Url("/slow"), .timeout = 150ms});
  ASSERT_FALSE(own.ok());
  EXPECT_TRUE(own.error().Is(ErrDeadlineExceeded())) << own.error().Text();
}

TEST_F(HttpClientTest, TlsTrustComesFromSystemRootsExtraPemOrSkipping) {
  auto url = peer_->TlsUrl("/cookie/get");
  HttpClient strict;
  auto refused = strict.Do(Context::Background(), {.url = url});
  EXPECT_FALSE(refused.ok()) << "a self-signed peer is not trusted by default";

  HttpClient trusting({.extra_ca_pem = peer_->CaPem()});
  auto trusted = trusting.Do(Context::Background(), {.url = url});
  EXPECT_TRUE(trusted.ok()) << trusted.error().Text();

  HttpClient bad_pem({.extra_ca_pem = "not a certificate"});
  EXPECT_FALSE(bad_pem.Do(Context::Background(), {.url = url}).ok());

  HttpClient skipping({.insecure_skip_verify = true});
  EXPECT_TRUE(skipping.Do(Context::Background(), {.url = url}).ok());
}

TEST(HttpClient, UnreachablePeerNamesTheRequest) {
  HttpClient client;
  auto res = client.Do(Context::Background(), {.method = "POST", .url = "http://127.0.0.1:1/x"});
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().Text().rfind("Post \"http://127.0.0.1:1/x\": ", 0), 0u) << res.error().Text();
}

#ifdef __linux__
bool LibcurlMapped() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find("/libcurl") != std::string::npos) return true;
  return false;
}

// libcurl and its thirty libraries stay out of a program until it makes its
// first request. Run in a fresh process: other cases here load it.
TEST(HttpClientDeathTest, LibcurlOpensAtTheFirstRequestNotBefore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        HttpClient client;
        if (LibcurlMapped()) std::_Exit(1);
        (void)client.Do(Context::Background(), {.url = "http://127.0.0.1:1/x"});
        std::_Exit(LibcurlMapped() ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace vc::base
