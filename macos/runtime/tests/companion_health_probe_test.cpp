// The controller's version look at "/v1/runtime" against loopback stubs.
#include "macos/runtime/companion_health_probe.h"

#include "macos/testing/raw_http_stub.h"

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace vc::macos::runtime {
namespace {

std::optional<QString> versionAt(quint16 port) {
  return QCoro::waitFor(fetchAgentVersion(QUrl(QString("http://127.0.0.1:%1").arg(port)), std::chrono::seconds(20)));
}

TEST(AgentVersion, ReadsTheIdentityOfAWellFormedSnapshot) {
  const QByteArray body = R"({"identity":{"agent_version":" 2.1.0 "},"clients":[]})";
  testing::RawHttpStub stub("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body,
                            /*holdOpen=*/false);
  EXPECT_EQ(versionAt(stub.port()), QString("2.1.0"));
}

// A program on the port sending gigabytes: the read stops at the snapshot
// limit and the version counts as unreadable.
TEST(AgentVersion, ABodyOverTheSnapshotLimitIsUnreadableAndNotReadWhole) {
  for (const testing::HugeReplyHead& c : testing::hugeReplyHeads()) {
    testing::EndlessHttpStub huge(c.head, QByteArray(256 * 1024, ' '));
    EXPECT_EQ(versionAt(huge.port()), std::nullopt) << c.name;
    EXPECT_LT(huge.sent(), 64 * 1024 * 1024) << c.name;
  }
}

}  // namespace
}  // namespace vc::macos::runtime
