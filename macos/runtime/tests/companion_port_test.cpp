// The app's own road on the production port: from an empty home, the
// controller installs the companion shipped beside the app into the app
// folder and starts it on 127.0.0.1:46901. Runs under a CTest lock on the port.
#include "macos/runtime/companion_process_controller.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace vc::macos::runtime {
namespace {

const QString kBuiltCompanionFolder = QStringLiteral(VC_BINARY_DIR "/companion/cmd/velmarin-connect-companion");

TEST(CompanionOnTheProductionPort, InstalledStartedReplacedAndLeftAloneAsTheVersionSays) {
  {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 46901)) GTEST_SKIP() << "127.0.0.1:46901 is taken by another program";
  }
  // The test main gave this program an empty home and XDG folders.
  platform::LinuxAppFolders folders;
  platform::LinuxBundleInfo bundle(kBuiltCompanionFolder);
  platform::LinuxProcessTable processes;
  platform::Timings timings;
  // Polls often, and for as long as a loaded machine needs to start the real program.
  timings.healthPollPause = std::chrono::milliseconds(100);
  timings.healthPollAttempts = 300;
  CompanionPaths paths(folders);
  ASSERT_EQ(paths.dashboardBaseURL().toString(), "http://127.0.0.1:46901");
  CompanionProcessController controller({paths, bundle, processes, timings, [] { return QStringLiteral("Port Test"); }});
  const QString appVersion = QStringLiteral(VC_APP_VERSION);
  auto version = [&] { return QCoro::waitFor(controller.runningRuntimeVersion()); };

  ASSERT_FALSE(QCoro::waitFor(controller.ensureRunning(appVersion)));
  EXPECT_EQ(paths.installedCompanion(), QDir::homePath() + "/.local/share/Velmarin Connect/Runtime/velmarin-connect-companion");
  EXPECT_TRUE(QFileInfo(paths.installedCompanion()).isExecutable());
  EXPECT_TRUE(QFileInfo(QDir::homePath() + "/.config/velmarin-connect/velmarin-connect.db").isFile());
  EXPECT_EQ(version(), appVersion);

  auto startStray = [&](QProcess& p, const QString& program, const QString& agentVersion) {
    p.start(program, {"run", "-data-dir", paths.dataDirectory(), "-platform", "linux_desktop", "-agent-version",
                      agentVersion, "-admin-listen", "127.0.0.1:46901"});
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return version() == agentVersion; }, 10000)) << agentVersion.toStdString();
  };

  // Another version running the installed file (left by an earlier app): replaced.
  QCoro::waitFor(controller.stop());
  QProcess older;
  startStray(older, paths.installedCompanion(), "0.0.9");
  ASSERT_FALSE(QCoro::waitFor(controller.ensureRunning(appVersion)));
  EXPECT_TRUE(older.state() == QProcess::NotRunning || older.waitForFinished(2000));
  EXPECT_TRUE(controller.hasRunningChild());
  EXPECT_EQ(version(), appVersion);

  // The app's own version started from elsewhere: accepted and left running.
  QCoro::waitFor(controller.stop());
  QProcess elsewhere;
  startStray(elsewhere, kBuiltCompanionFolder + "/velmarin-connect-companion", appVersion);
  ASSERT_FALSE(QCoro::waitFor(controller.ensureRunning(appVersion)));
  EXPECT_FALSE(controller.hasRunningChild());
  QCoro::waitFor(controller.stop());
  EXPECT_EQ(elsewhere.state(), QProcess::Running) << "only the installed file's processes are stopped";
  elsewhere.terminate();
  EXPECT_TRUE(elsewhere.waitForFinished(7000));
}

}  // namespace
}  // namespace vc::macos::runtime
