// The application type on fakes: its windows, its commands and shortcuts,
// the status item installed with the main window, and the quit roads.
#include "macos/app/testing/app_fakes.h"
#include "macos/app/testing/model_test_access.h"
#include "macos/platform/app_shell.h"
#include "macos/shell/app_action_router.h"
#include "macos/shell/app_commands.h"
#include "macos/shell/companion_application_delegate.h"
#include "macos/shell/status_item_controller.h"
#include "macos/shell/velmarin_connect_app.h"
#include "macos/platform/desktop_words.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

// Builds the whole application on fake services and a real Qt shell, drives it through its
// windows, menus, router and status item, and reads the effects back from the fakes. The fixture
// gives the app closures over its own flags, so a test can take the menu bar away in mid-run and
// see a termination as a flag instead of a dead process. Calls to the companion land in a record
// on the fake process. Start-up work runs on the event loop, so a test that needs a clean record
// waits until the model is no longer busy before clearing it.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace vc::macos::shell {
namespace {

// Turns each action into one string so that a whole menu compares in a single expectation. An
// action "Settings…" with its shortcut becomes "Settings… [Ctrl+,]", and a disabled one ends in "
// (disabled)".
QStringList describe(const QList<QAction*>& actions) {
  QStringList rows;
  for (const QAction* a : actions) {
    if (a->isSeparator()) {
      rows << "---";
      continue;
    }
    QString row = a->text();
    // toString() gives the portable form by default, so the expected rows do not depend on the
    // platform's key names.
    if (!a->shortcut().isEmpty()) row += " [" + a->shortcut().toString() + "]";
    if (!a->isEnabled()) row += " (disabled)";
    rows << row;
  }
  return rows;
}

// SetUp only builds the app. Each test chooses when to call start(), so it can look at the state
// before the main window shows or open the settings window alone.
class AppShell : public ::testing::Test {
 protected:
  void SetUp() override {
    VelmarinConnectApp::Setup setup;
    setup.services = env.makeServices();
    setup.shell = std::make_unique<platform::QtAppShell>();
    auto session = std::make_unique<testing::FakeSingleInstance>();
    // The raw pointer must be taken before the move below hands over ownership. It is valid only
    // while the app lives.
    laterLaunch = session.get();
    setup.singleInstance = std::move(session);
    // The flag is read at each call, so a test may change it after the app has been built.
    setup.menuBarAvailable = [this] { return menuBar; };
    setup.terminateApplication = [this] { terminated = true; };
    app = std::make_unique<VelmarinConnectApp>(std::move(setup));
  }
  // The state object's tasks run on after a test's checks: let them end
  // before it goes.
  void TearDown() override {
    app::CompanionAppModel& model = app->model();
    // An expectation, not an assertion: on a timeout the shutdown and the reset below still run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model.isBusy() && !model.isRefreshing(); }, 5000));
    QCoro::waitFor(model.shutdown());
    QTest::qWait(10);
    // Destroys the app while the fakes and flags its closures refer to still exist.
    app.reset();
  }

  testing::FakeAppEnvironment env;
  bool menuBar = true;
  bool terminated = false;
  testing::FakeSingleInstance* laterLaunch = nullptr;
  // Declared last so that it is also destroyed first, ahead of the members its closures use.
  std::unique_ptr<VelmarinConnectApp> app;
};

TEST_F(AppShell, WindowsAndTheTrayShowTheAppsIconAndSettingsOpensOnScreen) {
  app->start();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->dashboardWindow()));
  // Both follow the first frame.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !app->statusItem().iconImage().isNull(); }, 2000));
  EXPECT_FALSE(app->dashboardWindow().windowIcon().isNull());
  // The tray picture is the app's icon under the dot: its blue shows.
  const QImage tray = app->statusItem().iconImage();
  ASSERT_FALSE(tray.isNull());
  // Samples the upper left part, away from the dot at the lower right. A 36 x 36 picture would be
  // read at (12, 7).
  const QColor centre = tray.pixelColor(tray.width() / 3, tray.height() / 5);
  EXPECT_GT(centre.alpha(), 0);

  app->router().openSettings();
  QWidget& settings = app->settingsWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
  EXPECT_FALSE(settings.windowIcon().isNull());
  const QRect available = settings.screen()->availableGeometry();
  EXPECT_GE(settings.geometry().top(), available.top());
  EXPECT_GE(settings.geometry().left(), available.left());
  // A window cannot shrink below its minimum, so the larger of the two is the limit. With 600 free
  // and a minimum of 620, a height of 620 passes.
  EXPECT_LE(settings.height(), std::max(available.height(), settings.minimumHeight()));
  EXPECT_LE(settings.width(), std::max(available.width(), settings.minimumWidth()));
}

TEST_F(AppShell, StartShowsTheDashboardWhichStartsTheModelAndInstallsTheStatusItem) {
  EXPECT_FALSE(app->statusItem().statusItem()) << "nothing in the menu bar before the main window shows";
  app->start();
  QMainWindow& dashboard = app->dashboardWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dashboard));
  // The status item follows the first frame.
  EXPECT_TRUE(QTest::qWaitFor([&] { return app->statusItem().statusItem() != nullptr; }, 2000));
  EXPECT_EQ(dashboard.windowTitle(), "Velmarin Connect");
  EXPECT_EQ(dashboard.size(), QSize(1180, 820));
  EXPECT_GE(dashboard.minimumSizeHint().width(), 920);
  // Asks for far less than the minimum. Qt clamps the request, so the size read back shows the
  // limit that is really enforced.
  dashboard.resize(100, 100);
  EXPECT_GE(dashboard.width(), 920);
  // Measured on the central widget, so the menu bar's height does not count towards the 680.
  EXPECT_GE(dashboard.centralWidget()->height(), 680);
  EXPECT_GE(app->settingsWindow().minimumWidth(), 760);
  EXPECT_GE(app->settingsWindow().minimumHeight(), 620);

  ASSERT_TRUE(app->statusItem().statusItem());
  EXPECT_FALSE(app->statusItem().menu()->actions().isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return env.process->calls.contains("ensureRunning 1.0.0"); }, 2000));
  // The second window starts nothing more.
  app->openSettingsWindow();
  // Gives a wrongly queued second start time to run; without the pause the count could be read too
  // early.
  QTest::qWait(20);
  EXPECT_EQ(env.process->calls.count("ensureRunning 1.0.0"), 1);
  // The bridge filled the router.
  EXPECT_TRUE(app->router().openDashboardAction && app->router().openSettingsAction &&
              app->router().closeToMenuBarAction && app->router().quitCompletelyAction &&
              app->router().prepareForForegroundAction);
}

TEST_F(AppShell, CommandsAndTheirShortcutsFollowKeepRunning) {
  app->start();
  QList<QMenu*> menus;
  QStringList titles;
  for (QAction* a : app->dashboardWindow().menuBar()->actions()) {
    menus << a->menu();
    titles << a->text();
  }
  EXPECT_EQ(titles, (QStringList{"Velmarin Connect", "Companion"}));
  // The index relies on the title order checked just above: 0 is the application menu, 1 the
  // companion menu.
  EXPECT_EQ(describe(menus[1]->actions()),
            (QStringList{"Open Dashboard [Ctrl+Alt+1]", "Open Browser Dashboard", "---", "Reveal Logs",
                         "Reveal Data Folder", "---", "Restart Runtime"}));
  EXPECT_EQ(describe(menus[0]->actions()), (QStringList{"Settings\u2026 [Ctrl+,]", "---", platform::onDesktop(QStringLiteral("Close to Menu Bar [Ctrl+Q]")),
                                                        "Quit Velmarin Connect [Ctrl+Alt+Q]"}));
  // The setter alone must bring the commands up to date. The QMenu pointers collected earlier are
  // read again, so the menus have to be refilled in place, and Ctrl+Q moves from closing to
  // quitting.
  app->model().setKeepRunningInMenuBarWhenQuitting(false);
  EXPECT_EQ(describe(menus[0]->actions()),
            (QStringList{"Settings\u2026 [Ctrl+,]", "---", "Quit Velmarin Connect [Ctrl+Q]"}));
  // Busy changes nothing: the commands are never disabled.
  stage(app->model()).setIsBusy(true);
  for (QAction* a : menus[1]->actions()) EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();

  // Without a tray host keep-running counts as off.
  app->model().setKeepRunningInMenuBarWhenQuitting(true);
  menuBar = false;
  // Changing the plain flag notifies nobody, so the rebuild is asked for directly.
  app->commands().rebuildTerminationCommands();
  EXPECT_EQ(describe(menus[0]->actions()),
            (QStringList{"Settings\u2026 [Ctrl+,]", "---", "Quit Velmarin Connect [Ctrl+Q]"}));
}

TEST_F(AppShell, OpenDashboardShortcutWorksFromTheSettingsWindow) {
  app->openSettingsWindow();
  QWidget& settings = app->settingsWindow();
  // Waits for activation, not just exposure, because window shortcuts are matched against the
  // active window.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&settings));
  EXPECT_FALSE(app->dashboardWindow().isVisible());
  QTest::keyClick(&settings, Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return app->dashboardWindow().isVisible(); }, 2000));
}

TEST_F(AppShell, CloseToMenuBarKeepsTheCompanionAndQuitStopsItFirst) {
  app->start();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->dashboardWindow()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->model().isBusy(); }, 2000));
  app->openSettingsWindow();
  // Drops the start-up calls, so that the checks below see only what closing, reopening and
  // quitting cause.
  env.process->calls.clear();

  app->router().closeToMenuBarAction();
  EXPECT_FALSE(app->dashboardWindow().isVisible());
  EXPECT_FALSE(app->settingsWindow().isVisible());
  QTest::qWait(20);
  EXPECT_FALSE(terminated);
  EXPECT_TRUE(env.process->calls.isEmpty());

  // Reopened from the status menu, then quit completely from it.
  app->statusItem().perform(StatusMenuCommand::OpenDashboard);
  EXPECT_TRUE(app->dashboardWindow().isVisible());
  app->statusItem().perform(StatusMenuCommand::Quit);
  ASSERT_TRUE(QTest::qWaitFor([&] { return terminated; }, 2000));
  // The exact list also shows that reopening the dashboard did not start the companion a second
  // time.
  EXPECT_EQ(env.process->calls, QStringList{"stop"});
  // Counted from construction: start, close, reopen and quit together sync the preferences once.
  EXPECT_EQ(env.preferences->syncCount, 1);
}

TEST_F(AppShell, ALaterLaunchBringsTheDashboardForward) {
  app->start();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->dashboardWindow()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->model().isBusy(); }, 2000));
  env.process->calls.clear();

  // From the menu bar, with a stale quit request: reopened as from the Dock.
  app->router().closeToMenuBarAction();
  // Left set, this flag would make a later ordinary quit count as an explicit one; showing the app
  // again has to clear it.
  app->delegate().explicitTerminationRequested = true;
  laterLaunch->requestShow();
  EXPECT_TRUE(app->dashboardWindow().isVisible());
  EXPECT_FALSE(app->delegate().explicitTerminationRequested);

  // Minimised behind the open settings window: the dashboard still comes forward.
  app->openSettingsWindow();
  app->dashboardWindow().showMinimized();
  laterLaunch->requestShow();
  EXPECT_FALSE(app->dashboardWindow().isMinimized());
  EXPECT_TRUE(app->dashboardWindow().isVisible());
  EXPECT_TRUE(env.process->calls.isEmpty());
  EXPECT_FALSE(terminated);
}

TEST_F(AppShell, WithoutATrayHostClosingTheLastWindowQuitsFully) {
  menuBar = false;
  app->start();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->dashboardWindow()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->model().isBusy(); }, 2000));
  app->dashboardWindow().close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return terminated; }, 2000));
  // Uses contains() because the record was not cleared and may still hold start-up calls.
  EXPECT_TRUE(env.process->calls.contains("stop"));
}

TEST_F(AppShell, APlainQuitGoesThroughTheDecision) {
  app->start();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->dashboardWindow()));
  // The preference was never stored: a quit from outside closes to the menu bar.
  QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit));
  // The posted event is delivered only when the event loop runs, which this wait provides.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->dashboardWindow().isVisible(); }, 2000));
  EXPECT_FALSE(terminated);
}

}  // namespace
}  // namespace vc::macos::shell
