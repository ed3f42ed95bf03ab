// The status menu as the user sees it, for each state of the state object,
// and what its entries do.
#include "macos/app/testing/app_fakes.h"
#include "macos/app/testing/model_test_access.h"
#include "macos/app/tests/model_stub_companion.h"
#include "macos/shell/app_action_router.h"
#include "macos/shell/status_item_controller.h"
#include "macos/platform/desktop_words.h"

#include <QAction>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace vc::macos::shell {
namespace {

using app::UpdateInstallState;

// The visible rows: "---" a separator, "~ " disabled, "[x] " checked,
// "[ ] " unchecked, " >" a submenu (its rows follow, indented).
QStringList visibleRows(const QMenu& menu, const QString& indent = {}) {
  QStringList rows;
  for (const QAction* action : menu.actions()) {
    // Hidden entries are skipped, so a row that is built but not shown counts as absent.
    if (!action->isVisible()) continue;
    if (action->isSeparator()) {
      rows << indent + QStringLiteral("---");
      continue;
    }
    QString row = indent;
    // The order of the marks is fixed: disabled, then checked, then the text. A disabled, ticked
    // entry would read "~ [x] Name".
    if (!action->isEnabled()) row += QStringLiteral("~ ");
    if (action->isCheckable()) row += action->isChecked() ? QStringLiteral("[x] ") : QStringLiteral("[ ] ");
    row += action->text();
    if (action->menu()) {
      rows << row + QStringLiteral(" >");
      // Streaming a list into a list appends its rows one by one, so the submenu ends up flat, two
      // spaces further in. The continue keeps its title from being added a second time.
      rows << visibleRows(*action->menu(), indent + QStringLiteral("  "));
      continue;
    }
    rows << row;
  }
  return rows;
}

// The expected rows below the part that varies with updates and pairing. keepRunning sets both the
// tick and the wording of the last row: "Quit Completely" when on, "Quit Velmarin Connect" when
// off.
QStringList tail(bool pairingEntry, bool keepRunning = true, bool startAtLogin = false) {
  QStringList rows{QStringLiteral("---"), QStringLiteral("Open Companion"), QStringLiteral("Open Settings\u2026")};
  if (pairingEntry) rows << QStringLiteral("Start Pairing");
  rows << QStringLiteral("---") << QString(startAtLogin ? "[x] " : "[ ] ") + "Start at Login"
       << QString(keepRunning ? "[x] " : "[ ] ") + platform::onDesktop(QStringLiteral("Keep Running in Menu Bar"))
       << "Advanced >"
       << "  Open Browser Dashboard"
       << "  Reveal Logs"
       << "  Reveal Data Folder"
       << "  ---"
       << "  Restart Runtime"
       << "---" << (keepRunning ? "Quit Completely" : "Quit Velmarin Connect");
  return rows;
}

class StatusMenu : public ::testing::Test {
 protected:
  // A fresh state object (on fresh fakes) in the controller.
  void SetUp() override {
    // The model is dropped before its fakes are replaced, since SetUp also runs again between the
    // cases of one test.
    model.reset();
    envHolder = std::make_unique<testing::FakeAppEnvironment>();
    model = env().makeModel();
    controller.installIfNeeded(*model, router);
  }
  testing::FakeAppEnvironment& env() { return *envHolder; }
  // Brings the menu up to date with the model first, so a test can stage a state and compare at
  // once.
  QStringList rows() {
    controller.update(*model);
    return visibleRows(*controller.menu());
  }

  std::unique_ptr<testing::FakeAppEnvironment> envHolder;
  std::unique_ptr<app::CompanionAppModel> model;
  testing::FakeAppShell shell;
  AppActionRouter router{shell};
  int terminationRequests = 0;
  // The closure counts requests to terminate. The counter is declared before the controller and so
  // outlives it.
  StatusItemController controller{QImage(), [this] { ++terminationRequests; }};
};

TEST_F(StatusMenu, RowsFollowTheState) {
  app::ResolvedReleaseStatus available;
  available.updateAvailable = true;
  available.latestVersion = QStringLiteral("2.0.0");
  // Copied from the available status, so the version stays 2.0.0 and only the wording of the
  // update entry differs.
  app::ResolvedReleaseStatus required = available;
  required.updateRequired = true;
  // Passed through the same wording helper as other desktop-dependent rows, so the expectation
  // holds where the menu's words are adapted.
  const QString upToDate = platform::onDesktop(QStringLiteral("~ This Mac companion is up to date."));
  const QString ready = QStringLiteral("~ Velmarin Connect 2.0.0 is ready to install.");

  struct Case {
    const char* name;
    std::function<void()> stage;
    QStringList head;
    // Shares its name with the function above. The initialisers below are outside the struct's
    // scope, so tail(true) there still calls the function.
    QStringList tail;
  };
  const Case cases[] = {
      {"fresh start",
       [] {},
       {"~ Velmarin Connect", "~ Starting\u2026", upToDate, "Check for Updates\u2026"},
       tail(true)},
      {"update available",
       [&] { stage(*model).setReleaseStatus(available); },
       {"~ Velmarin Connect", "~ Starting\u2026", ready, "Check for Updates\u2026", "Update Now\u2026"},
       tail(true)},
      {"update required",
       [&] { stage(*model).setReleaseStatus(required); },
       {"~ Velmarin Connect", "~ Starting\u2026", ready, "Check for Updates\u2026", "Update Required\u2026"},
       tail(true)},
      {"downloading",
       [&] {
         // Both are staged because the install state takes over the message: "ready to install"
         // gives way to the download text, and the two update entries are disabled while it runs.
         stage(*model).setReleaseStatus(available);
         stage(*model).setUpdateInstallState(UpdateInstallState::downloading("2.0.0"));
       },
       {"~ Velmarin Connect", "~ Starting\u2026", "~ Downloading Velmarin Connect 2.0.0.", "~ Check for Updates\u2026",
        "~ Downloading 2.0.0\u2026"},
       tail(true)},
      {"checking with no update known",
       [&] { stage(*model).setUpdateInstallState(UpdateInstallState::checking()); },
       {"~ Velmarin Connect", "~ Starting\u2026", platform::onDesktop(QStringLiteral("~ Checking the Velmarin release feed for a newer macOS build.")),
        "~ Check for Updates\u2026", "~ Checking for Updates\u2026"},
       tail(true)},
      {"failed with no update known",
       [&] { stage(*model).setUpdateInstallState(UpdateInstallState::failed("Broke.")); },
       {"~ Velmarin Connect", "~ Starting\u2026", "~ Broke.", "Check for Updates\u2026"},
       tail(true)},
      {"failed with an update known",
       [&] {
         // With the release known, a failure also offers "Retry Update…". The case before this one
         // has no known release and therefore no such row.
         stage(*model).setReleaseStatus(available);
         stage(*model).setUpdateInstallState(UpdateInstallState::failed("Broke."));
       },
       {"~ Velmarin Connect", "~ Starting\u2026", "~ Broke.", "Check for Updates\u2026", "Retry Update\u2026"},
       tail(true)},
      {"pairing pending with a code",
       [&] { stage(*model).setRuntime(testing::runtimeSnapshot("pending", "ABC123")); },
       {"~ Velmarin Connect", "~ Starting\u2026", upToDate, "Check for Updates\u2026", "---", "~ Pairing code: ABC123",
        "Copy Pairing Code", "Open Pairing Link"},
       tail(false)},
      {"pairing pending without a code",
       [&] { stage(*model).setRuntime(testing::runtimeSnapshot("pending")); },
       {"~ Velmarin Connect", "~ Starting\u2026", upToDate, "Check for Updates\u2026"},
       tail(false)},
      {"paired",
       [&] {
         // Being paired removes "Start Pairing", and the healthy summary turns "Starting…" into
         // "Online".
         stage(*model).setRuntime(testing::runtimeSnapshot("paired"));
         stage(*model).setHealth(testing::healthSummary("healthy"));
       },
       {"~ Velmarin Connect", "~ Online", upToDate, "Check for Updates\u2026"},
       tail(false)},
      {"keep running off, start at login on",
       [&] {
         stage(*model).storeKeepRunningInMenuBarWhenQuitting(false);
         stage(*model).setLaunchAtLoginEnabled(true);
       },
       {"~ Velmarin Connect", "~ Starting\u2026", upToDate, "Check for Updates\u2026"},
       tail(true, false, true)},
  };
  for (const Case& c : cases) {
    // Each case needs a new model, or an update or pairing state from the previous one would add
    // rows.
    SetUp();
    c.stage();
    // Compares the complete list, so an extra, missing or reordered row fails as well.
    EXPECT_EQ(rows(), c.head + c.tail) << c.name;
  }
}

// Searches depth first and returns the first entry whose text matches exactly, or null. The
// callers here use the result without a check, so the text must be right down to the ellipsis
// character.
QAction* actionNamed(const QMenu& menu, const QString& text) {
  for (QAction* action : menu.actions()) {
    if (action->text() == text) return action;
    if (action->menu())
      if (QAction* inner = actionNamed(*action->menu(), text)) return inner;
  }
  return nullptr;
}

TEST_F(StatusMenu, EntriesReachTheStateObjectAndTheRouter) {
  // Ties the model's change signal to the controller, so a toggle redraws the menu without a call
  // to rows(). With the controller as context, the connection ends when it is destroyed.
  QObject::connect(model.get(), &app::CompanionAppModel::statusPresentationDidChange, &controller,
                   [&] { controller.update(*model); });
  rows();
  // Toggles use the value read when chosen.
  stage(*model).setLaunchAtLoginEnabled(true);
  // Login start is on at this moment, so choosing the entry has to switch it off. Entries are
  // looked up anew for each use, because a rebuild can replace the actions and leave an old
  // pointer dangling.
  actionNamed(*controller.menu(), "Start at Login")->trigger();
  EXPECT_EQ(env().loginItems->calls, QStringList{"unregister"});
  actionNamed(*controller.menu(), platform::onDesktop(QStringLiteral("Keep Running in Menu Bar")))->trigger();
  // The preference starts unstored and counts as on, so the first choice stores false.
  EXPECT_EQ(env().preferences->value("keepRunningInMenuBarWhenQuitting"), QJsonValue(false));
  QTest::qWait(0);  // the menu is rebuilt once the action has returned
  EXPECT_EQ(visibleRows(*controller.menu()).last(), "Quit Velmarin Connect");

  actionNamed(*controller.menu(), "Open Browser Dashboard")->trigger();
  EXPECT_EQ(env().workspace->opened, QList<QUrl>{env().companionUrl});
  actionNamed(*controller.menu(), "Reveal Data Folder")->trigger();
  EXPECT_EQ(env().workspace->revealed, QStringList{env().paths.companionDataDirectory});

  // Without router closures: the app is only activated, and Quit asks the
  // application to terminate; with them, they run.
  actionNamed(*controller.menu(), "Open Companion")->trigger();
  // The exact list shows that activation is the only shell call made when no dashboard closure is
  // set.
  EXPECT_EQ(shell.calls, QStringList{"activate"});
  actionNamed(*controller.menu(), "Quit Velmarin Connect")->trigger();
  EXPECT_EQ(terminationRequests, 1);
  QStringList routed;
  router.openDashboardAction = [&] { routed << "dashboard"; };
  router.openSettingsAction = [&] { routed << "settings"; };
  router.quitCompletelyAction = [&] { routed << "quit"; };
  for (const char* entry : {"Open Companion", "Open Settings\u2026", "Quit Velmarin Connect"})
    actionNamed(*controller.menu(), entry)->trigger();
  EXPECT_EQ(routed, (QStringList{"dashboard", "settings", "quit"}));
  // Still 1 from the earlier choice: once the router has a quit closure, the direct request is not
  // made as well.
  EXPECT_EQ(terminationRequests, 1);
}

TEST_F(StatusMenu, AToggleWhoseChangeFailsShowsTheStateAgain) {
  rows();
  // Makes the next login item change fail, while the model still holds "off".
  env().loginItems->failure = platform::AppError::system(QStringLiteral("Not allowed."));
  // Qt flips a checkable action's own tick when it is triggered, before the outcome is known.
  // After the failure the entry would therefore show "on" against a model that says "off".
  actionNamed(*controller.menu(), "Start at Login")->trigger();
  EXPECT_FALSE(model->launchAtLoginEnabled());
  // The tick is put back from the event loop, so the test waits. It never calls update() itself
  // after the trigger, and it searches on each poll because the entry may have been rebuilt.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !actionNamed(*controller.menu(), "Start at Login")->isChecked(); }, 1000));
}

TEST_F(StatusMenu, AShowingMenuIsRebuiltOnlyAfterItCloses) {
  rows();
  QMenu* menu = controller.menu();
  // popup() returns at once, whereas exec() would block the test until the menu closed.
  menu->popup(QPoint(10, 10));
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
  // Kept for an identity check: a rebuild would put a different action first even if the text were
  // the same.
  QAction* first = menu->actions().first();
  stage(*model).setRuntime(testing::runtimeSnapshot("pending", "ABC123"));
  controller.update(*model);
  // Lets a rebuild that was only postponed to the event loop show itself while the menu is still
  // open.
  QTest::qWait(10);
  EXPECT_EQ(menu->actions().first(), first) << "the showing menu keeps its entries";
  EXPECT_FALSE(visibleRows(*menu).contains("~ Pairing code: ABC123"));
  menu->hide();
  // No further update() follows the one made while the menu was open, so that pending change has
  // to be applied by the closing itself.
  ASSERT_TRUE(QTest::qWaitFor([&] { return visibleRows(*menu).contains("~ Pairing code: ABC123"); }, 2000));
  // The rebuild refills the same QMenu, so pointers to the menu stay valid although its actions
  // change.
  EXPECT_EQ(controller.menu(), menu);
}

}  // namespace
}  // namespace vc::macos::shell
