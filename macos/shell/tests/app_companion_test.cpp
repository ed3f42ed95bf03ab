// The app's own road against the real companion built here: from an empty
// home it installs the companion shipped beside it into its folder, starts it
// (on a private port), shows its state in the status menu, keeps it running
// when closed to the menu bar, and stops it before a full quit ends the app.
#include "macos/app/companion_app_model.h"
#include "macos/shell/production_services.h"
#include "macos/platform/platform_services.h"
#include "macos/shell/app_action_router.h"
#include "macos/shell/companion_application_delegate.h"
#include "macos/shell/status_item_controller.h"
#include "macos/shell/velmarin_connect_app.h"
#include "macos/testing/platform_fakes.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace vc::macos::shell {
namespace {

quint16 freePort() {
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  return server.serverPort();
}

bool answers(quint16 port) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  return socket.waitForConnected(1000);
}

QList<qint64> running(const platform::ProcessTable& table, const QString& executable) {
  QList<qint64> pids;
  for (qint64 pid : table.allPids())
    if (table.executablePath(pid) == executable && table.exists(pid)) pids.append(pid);
  return pids;
}

TEST(AppAgainstTheCompanion, InstallsAndStartsItThenAFullQuitStopsItFirst) {
  const QString companionFolder = QFileInfo(QStringLiteral(VC_COMPANION_PROGRAM)).absolutePath();
  const quint16 port = freePort();
  runtime::CompanionAddresses addresses;
  addresses.endpoint.port = port;
  // The release feed is a closed loopback port: its failure is ignored.
  const quint16 closed = freePort();
  addresses.manifestURL = QUrl(QStringLiteral("http://127.0.0.1:%1/companion.json").arg(closed));
  addresses.downloadsURL = QUrl(QStringLiteral("http://127.0.0.1:%1/downloads").arg(closed));

  platform::PlatformServices platform = platform::makePlatformServices();
  platform.bundle = std::make_unique<platform::LinuxBundleInfo>(companionFolder);
  // Polls often, and for as long as a loaded machine needs to start the real program.
  platform.timings.healthPollPause = std::chrono::milliseconds(100);
  platform.timings.healthPollAttempts = 300;
  bool terminated = false;
  VelmarinConnectApp::Setup setup;
  setup.shell = std::move(platform.shell);
  setup.logo = platform.bundle->logo();
  setup.menuBarAvailable = [] { return true; };
  setup.terminateApplication = [&] { terminated = true; };
  setup.services = shell::makeProductionServices(std::move(platform), addresses);
  VelmarinConnectApp app(std::move(setup));

  app.start();
  // The first snapshot is readable once the companion's supervisor has run.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        if (!app.model().isBusy() && !app.model().runtime()) QCoro::waitFor(app.model().refresh(false));
        return app.model().runtime().has_value();
      },
      30000))
      << app.model().errorMessage().value_or(QString()).toStdString();

  const QString installed = QDir::homePath() + "/.local/share/Velmarin Connect/Runtime/velmarin-connect-companion";
  EXPECT_TRUE(QFileInfo(installed).isExecutable());
  platform::LinuxProcessTable processes;
  const QList<qint64> companions = running(processes, installed);
  ASSERT_EQ(companions.size(), 1);
  EXPECT_TRUE(answers(port));
  EXPECT_TRUE(QFileInfo(QDir::homePath() + "/.config/velmarin-connect/velmarin-connect.db").isFile());

  // The status item shows the companion's state.
  ASSERT_TRUE(app.statusItem().statusItem());
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.model().health().has_value(); }, 15000));
  app.statusItem().update(app.model());
  EXPECT_NE(app.statusItem().menu()->actions().at(1)->text(), QStringLiteral("Starting\u2026"));
  EXPECT_FALSE(app.statusItem().iconImage().isNull());

  // Quit with the preference never stored: closed to the menu bar, companion kept.
  app.delegate().requestTermination();
  QTest::qWait(300);
  EXPECT_FALSE(terminated);
  EXPECT_FALSE(app.dashboardWindow().isVisible());
  EXPECT_EQ(running(processes, installed), companions);

  // "Quit Completely" from the status menu: the companion is gone before the app ends.
  bool companionGoneAtTermination = false;
  QObject::connect(&app.delegate(), &CompanionApplicationDelegate::terminationPrepared,
                   [&] { companionGoneAtTermination = running(processes, installed).isEmpty() && !answers(port); });
  app.statusItem().perform(StatusMenuCommand::Quit);
  ASSERT_TRUE(QTest::qWaitFor([&] { return terminated; }, 15000));
  EXPECT_TRUE(companionGoneAtTermination);
  EXPECT_FALSE(processes.exists(companions.first()));
}

}  // namespace
}  // namespace vc::macos::shell
