/*
 * Covers the warm-up that dials local clients until one connects. Two tables fix which hosts look
 * local and which targets need a probe; the fixture then runs the coordinator against a scripted
 * fake that records each dial, and the last test uses real sockets. A warm-up gives true when a
 * connection was made, false when nothing had to be done, and the first failure when every probe
 * failed. The coordinator remembers a success, so each test needs a fresh one.
 */
#include "macos/runtime/local_network_access.h"

#include "macos/platform/desktop_words.h"
#include "macos/testing/platform_fakes.h"

#include <QElapsedTimer>
#include <QTcpServer>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace vc::macos::runtime {
namespace {

using platform::ProbeOutcome;
using std::chrono::milliseconds;

const ProbeOutcome kReady{ProbeOutcome::Kind::Ready, {}};
ProbeOutcome failed(const char* detail) { return {ProbeOutcome::Kind::Failed, detail}; }

TEST(LocalNetworkAccess, WhichHostsAreLikelyOnTheLocalNetwork) {
  // Boundaries are tested from both sides: 172.16 to 172.31 count, 172.15 and 172.32 do not; febf
  // is the last prefix of the fe80 range and fec0 falls just outside. 2001:db8::1 counts as local,
  // while the same prefix with a dotted tail does not. Case and a trailing blank are ignored.
  const struct {
    const char* host;
    bool lan;
  } cases[] = {
      {"nas.local", true},         {"NAS.LOCAL ", true},       {"nas", true},
      {"2001:db8::1", true},       {"10.0.0.5", true},         {"172.16.0.1", true},
      {"172.31.255.254", true},    {"172.15.0.1", false},      {"172.32.0.1", false},
      {"192.168.1.2", true},       {"169.254.1.1", true},      {"8.8.8.8", false},
      {"example.com", false},      {"fd00::1.2.3.4", true},    {"fe80::1.2.3.4", true},
      {"febf::1.2.3.4", true},     {"fec0::1.2.3.4", false},   {"::ffff:192.168.1.1", false},
      {"2001:db8::1.2.3.4", false}, {"1.2.3", false},          {"local.example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isLikelyLANHost(c.host), c.lan) << c.host;
}

TEST(LocalNetworkAccess, WhichTargetsNeedTheWarmUp) {
  const struct {
    const char* host;
    const char* kind;
    bool needed;
  } cases[] = {
      {"localhost", "local", false}, {"127.0.0.1", "lan", false},  {"::1", "local", false},
      {"0.0.0.0", "lan", false},     {"  ", "lan", false},         {"", "local", false},
      {"LOCALHOST", "lan", false},   {"nas.local", "local", true}, {"nas", "local", true},
      {"192.168.0.9", "local", true}, {"example.com", "local", false}, {"example.com", "lan", true},
      {"8.8.8.8", "lan", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ((LANProbeTarget{c.host, 8080, c.kind}.requiresLocalNetworkAccess()), c.needed) << c.host << " " << c.kind;
}

class Coordinator : public ::testing::Test {
 protected:
  testing::FakeConnectionProbe probe;
  platform::Timings timings = testing::fastTimings();
  // Declared last because it is built from the two members above, and members are initialised in
  // order of declaration.
  LocalNetworkAccessCoordinator coordinator{probe, timings};
};

TEST_F(Coordinator, ProbesNeededClientsOnceEachInOrderUntilOneConnects) {
  probe.script("10.0.0.1", 9091, failed("Connection refused"));
  probe.script("10.0.0.2", 9091, kReady);
  const QList<LANProbeTarget> clients = {
      {"localhost", 8080, "local"},  // needs no warm-up
      {"10.0.0.1", 9091, "local"},   {"10.0.0.1", 9091, "local"},  // same target: probed once
      {"10.0.0.2", 9091, "local"},   {"10.0.0.3", 9091, "lan"},    // after a success: not probed
  };
  const auto result = QCoro::waitFor(coordinator.prepareIfNeededForClients(clients));
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result.value());
  EXPECT_EQ(probe.probed, (QStringList{"10.0.0.1:9091", "10.0.0.2:9091"}));
  EXPECT_EQ(probe.limits.front(), timings.lanProbeLimit);
  EXPECT_TRUE(coordinator.didWarmLocalNetworkAccess());

  // Later warm-ups of the same run return at once.
  const auto again = QCoro::waitFor(coordinator.prepareIfNeededForClients(clients));
  ASSERT_TRUE(again.ok());
  // Success without a new connection: ok() holds but the value is false.
  EXPECT_FALSE(again.value());
  EXPECT_EQ(probe.probed.size(), 2);
}

TEST_F(Coordinator, SameHostOnAnotherPortIsAnotherTarget) {
  probe.script("nas", 1, failed("x"));
  probe.script("nas", 2, failed("y"));
  const auto result =
      QCoro::waitFor(coordinator.prepareIfNeededForClients({{"nas", 1, "local"}, {"nas", 2, "local"}, {"nas", 1, "lan"}}));
  EXPECT_FALSE(result.ok());
  // The kind belongs to the identity too: nas:1 is dialled again as "lan" after failing as
  // "local".
  EXPECT_EQ(probe.probed, (QStringList{"nas:1", "nas:2", "nas:1"}));
}

TEST_F(Coordinator, AllFailingGivesTheFirstFailureAndWarmsNothing) {
  probe.script("10.0.0.1", 9091, failed("Connection refused"));
  const auto result =
      QCoro::waitFor(coordinator.prepareIfNeededForClients({{"10.0.0.1", 9091, "local"}, {"10.0.0.9", 80, "lan"}}));
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().is(LocalNetworkAccessError::domain, platform::ErrorCode::ProbeFailed));
  EXPECT_EQ(result.error().message(),
            platform::onDesktop(QStringLiteral(
                "Velmarin Connect could not open a LAN connection to 10.0.0.1:9091. If macOS asks for Local Network "
                "access, allow it and try again. If you already denied it, enable Velmarin Connect in System "
                "Settings > Privacy & Security > Local Network. Details: Connection refused")));
  EXPECT_EQ(probe.probed.size(), 2);
  EXPECT_FALSE(coordinator.didWarmLocalNetworkAccess());

  // Nothing to probe is no failure, even after an earlier round failed.
  const auto none = QCoro::waitFor(coordinator.prepareIfNeededForClients({{"localhost", 1, "lan"}}));
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value());
  EXPECT_EQ(probe.probed.size(), 2);
}

TEST_F(Coordinator, PortsOutsideTheRangeAndTheTimeLimit) {
  const platform::AppError invalid = QCoro::waitFor(coordinator.probe("nas", 0));
  EXPECT_EQ(invalid.message(), "The local torrent-client address nas:0 is not valid.");
  // Port 0 is turned down before the probe is asked to dial.
  EXPECT_TRUE(probe.probed.isEmpty());

  // Above the range: dialled as 65535, reported with the caller's port.
  const platform::AppError timedOut = QCoro::waitFor(coordinator.probe("nas", 70000));
  EXPECT_EQ(probe.probed, QStringList{"nas:65535"});
  // No answer is scripted for this port, so the dial ends in a time-out, and the message then has
  // no Details part.
  EXPECT_TRUE(timedOut.is(LocalNetworkAccessError::domain, platform::ErrorCode::TimedOut));
  EXPECT_EQ(timedOut.message(),
            platform::onDesktop(QStringLiteral(
                "Velmarin Connect could not open a LAN connection to nas:70000. If macOS asks for Local Network "
                "access, allow it and try again. If you already denied it, enable Velmarin Connect in System "
                "Settings > Privacy & Security > Local Network.")));
}

TEST_F(Coordinator, ASlowTargetTimesOutAndTheNextOneStillGetsItsTurn) {
  probe.script("10.0.0.1", 1, kReady, milliseconds(5000));  // answers after the limit
  probe.script("10.0.0.2", 1, kReady);
  QElapsedTimer clock;
  clock.start();
  const auto result = QCoro::waitFor(coordinator.prepareIfNeeded({{"10.0.0.1", 1, "lan"}, {"10.0.0.2", 1, "lan"}}));
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result.value());
  // Well under the 5000 ms scripted for the first target, so the limit must have cut it off; the
  // true value shows that the second one connected.
  EXPECT_LT(clock.elapsed(), 2000);
}

TEST(LocalNetworkAccessReal, ProbesALoopbackPortThroughTheSystemsSockets) {
  platform::TcpConnectionProbe probe;
  platform::Timings timings = testing::fastTimings();
  LocalNetworkAccessCoordinator coordinator(probe, timings);
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  const quint16 open = server.serverPort();
  EXPECT_FALSE(QCoro::waitFor(coordinator.probe("127.0.0.1", open)));
  // With the listener closed, nobody is behind the port number read earlier, so the loopback dial
  // is refused instead of timing out.
  server.close();
  const platform::AppError refused = QCoro::waitFor(coordinator.probe("127.0.0.1", open));
  EXPECT_TRUE(refused.is(LocalNetworkAccessError::domain, platform::ErrorCode::ProbeFailed));
  EXPECT_TRUE(refused.message().endsWith("Details: Connection refused"));
}

}  // namespace
}  // namespace vc::macos::runtime
