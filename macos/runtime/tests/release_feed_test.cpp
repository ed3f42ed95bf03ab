// The release feed over HTTP from a loopback stub.
#include "macos/runtime/release_manifest_service.h"

#include "companion/testing/daemons/stub_http_server.h"
#include "macos/testing/platform_fakes.h"
#include "macos/testing/raw_http_stub.h"

#include <QTcpServer>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace vc::macos::runtime {
namespace {

using ::vc::testing::StubHttpServer;
using ::vc::testing::StubReply;
using ::vc::testing::StubRequest;

// The two adjacent literals join into one JSON text. Against the fixture's default installed
// version 1.0.0 it gives both flags: 1.0.0 is below 2.0.0, so an update is available, and below
// 1.5.0, so it is required.
const std::string kFeed =
    R"({"schema_version":1,"stable":{"version":"2.0.0","minimum_supported":"1.5.0",)"
    R"("platforms":{"macos":{"download_url":"https://velmarin.example/d/2.0.0.dmg"}}}})";

class ReleaseFeed : public ::testing::Test {
 protected:
  void serve(int status, std::string body) {
    // Status and body are captured by value because the stub goes on answering after serve() has
    // returned and its parameters are gone.
    auto started = StubHttpServer::Start([status, body](const StubRequest&) {
      return StubReply{status, {{"Content-Type", "application/json"}}, body};
    });
    ASSERT_TRUE(started.ok());
    // Storing the new stub destroys the previous one, so a test may call serve() repeatedly.
    // feedURL() reads the port of the current stub and therefore has to come after serve().
    server = std::move(started.value());
  }
  QUrl feedURL() const {
    return QUrl(QString("http://127.0.0.1:%1/connect/releases/companion.json").arg(server->port()));
  }
  // Each call builds its own service, so nothing carries over between fetches. waitFor() blocks
  // until the coroutine is done, which keeps the local service alive for as long as it is used.
  platform::Result<ResolvedReleaseStatus> fetch(const QUrl& url, const QString& installed = "1.0.0") {
    ReleaseManifestService service(url, timings);
    return QCoro::waitFor(service.currentStatus(installed));
  }

  platform::Timings timings = testing::fastTimings();
  std::unique_ptr<StubHttpServer> server;
};

TEST_F(ReleaseFeed, FetchesWithNoCacheHeadersAndResolves) {
  serve(200, kFeed);
  const auto status = fetch(feedURL());
  ASSERT_TRUE(status.ok()) << status.error().message().toStdString();
  EXPECT_EQ(status->latestVersion, "2.0.0");
  EXPECT_TRUE(status->updateAvailable);
  EXPECT_TRUE(status->updateRequired);
  EXPECT_EQ(status->primaryActionLabel, "Update Now");

  // Exactly one request shows that resolving the status neither probes the address first nor
  // retries.
  const auto requests = server->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/connect/releases/companion.json");
  EXPECT_EQ(requests[0].Header("Accept"), "application/json");
  EXPECT_EQ(requests[0].Header("Cache-Control"), "no-cache");
  EXPECT_EQ(requests[0].Header("Pragma"), "no-cache");
  EXPECT_TRUE(requests[0].body.empty());
}

TEST_F(ReleaseFeed, AnythingButStatus200IsFetchFailed) {
  for (int status : {204, 206, 304, 404, 500}) {
    // The 206 reply carries a complete, valid feed, so only the status can be the reason for
    // refusing it.
    serve(status, status == 206 ? kFeed : "");
    const auto result = fetch(feedURL());
    ASSERT_FALSE(result.ok()) << status;
    EXPECT_TRUE(result.error().is(ReleaseManifestError::domain, platform::ErrorCode::FetchFailed)) << status;
    EXPECT_EQ(result.error().message(), "The release manifest could not be loaded.");
  }
}

TEST_F(ReleaseFeed, ABrokenDocumentFailsWithTheReadersError) {
  serve(200, R"({"schema_version":"1","stable":{"version":"1","platforms":{}}})");
  const auto result = fetch(feedURL());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().domain(), platform::ErrorDomain::Decoding);
}

TEST_F(ReleaseFeed, AFeedOfUpToOneMebibyteIsReadWhole) {
  const std::string head = R"({"schema_version":1,"stable":{"version":"3.1.4","notes":")";
  const std::string tail = R"(","platforms":{}}})";
  // The padding makes the body exactly 1,048,576 bytes, head and tail included, so the limit
  // itself still counts as allowed.
  serve(200, head + std::string(1024 * 1024 - head.size() - tail.size(), 'n') + tail);
  const auto result = fetch(feedURL());
  ASSERT_TRUE(result.ok()) << result.error().message().toStdString();
  EXPECT_EQ(result->latestVersion, "3.1.4");
}

// A feed address answered by something else: the read stops at the limit,
// whether the body announces its size or never ends.
TEST_F(ReleaseFeed, ABodyOverTheLimitIsFetchFailedWithoutBeingReadWhole) {
  for (const testing::HugeReplyHead& c : testing::hugeReplyHeads()) {
    testing::EndlessHttpStub huge(c.head, QByteArray(64 * 1024, '{'));
    const auto result = fetch(QUrl(QString("http://127.0.0.1:%1/feed.json").arg(huge.port())));
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_TRUE(result.error().is(ReleaseManifestError::domain, platform::ErrorCode::FetchFailed)) << c.name;
    // The bound is far above one mebibyte because socket buffers can take in bytes that the client
    // never reads. It only has to show that the endless reply was cut off.
    EXPECT_LT(huge.sent(), 16 * 1024 * 1024) << c.name;
  }
}

TEST_F(ReleaseFeed, TransportFailuresPassThrough) {
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  const quint16 port = closed.serverPort();
  // Listening and closing again yields a port number on which nothing listens any more, so the
  // connection is refused at once instead of timing out.
  closed.close();
  const auto refused = fetch(QUrl(QString("http://127.0.0.1:%1/feed.json").arg(port)));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().domain(), platform::ErrorDomain::System);
  EXPECT_EQ(refused.error().message(), "Connection refused");

  // Accepts and never answers: the idle limit ends it.
  testing::RawHttpStub silent(QByteArray(), /*holdOpen=*/true);
  // An empty reply on a connection held open produces neither data nor a close, so a timer is the
  // only thing that can end this fetch.
  const auto timedOut = fetch(QUrl(QString("http://127.0.0.1:%1/feed.json").arg(silent.port())));
  ASSERT_FALSE(timedOut.ok());
  EXPECT_EQ(timedOut.error().message(), "The request timed out.");
}

}  // namespace
}  // namespace vc::macos::runtime
