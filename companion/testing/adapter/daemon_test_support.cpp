/*
 * Holds one daemon in a static raw pointer that all cases of a suite share. StartDaemon takes over
 * ownership; if the start fails the pointer stays null and SetUp then fails each case.
 * TearDownTestSuite deletes the daemon, which stops its processes.
 */
#include <utility>

#include "companion/internal/base/http/http_client.h"
#include "companion/testing/adapter/adapter_test_support.h"
#include "companion/testing/daemons/daemon.h"

namespace vc::adapter::testing_support {

vc::testing::Daemon* RealDaemonTest::daemon_ = nullptr;

void RealDaemonTest::StartDaemon(vc::testing::DaemonKind kind) {
  base::HttpGlobalInit();
  auto d = vc::testing::Daemon::Start(kind);
  ASSERT_TRUE(d.ok()) << d.error().Text();
  daemon_ = std::move(d).value().release();
}

void RealDaemonTest::TearDownTestSuite() {
  delete daemon_;
  daemon_ = nullptr;
}

void RealDaemonTest::SetUp() { ASSERT_NE(daemon_, nullptr); }

std::vector<TorrentSummary> RealDaemonTest::List(Client& c) {
  std::vector<TorrentSummary> list;
  base::Error err = c.ListTorrents(Ctx(), &list);
  EXPECT_FALSE(err) << err.Text();
  return list;
}

}  // namespace vc::adapter::testing_support
