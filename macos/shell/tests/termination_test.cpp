// The quit decision as a table, the delegate carrying it out through the
// app-shell layer, and the router's roads without and with their closures.
#include "macos/shell/app_action_router.h"
#include "macos/shell/companion_application_delegate.h"
#include "macos/shell/termination_decision.h"
#include "macos/testing/platform_fakes.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

namespace vc::macos::shell {
namespace {

using platform::ActivationPolicy;
using R = TerminationReply;

// Read together, the rows give an order of precedence. Without an explicit request, with a menu
// bar, and with anything but a stored false, the windows close and the quit is cancelled, even
// during preparation. Otherwise a handler that is not yet running gets started and the reply is
// Later. With no handler, or one already running, the reply is Now.
TEST(TerminationDecision, Table) {
  // Undefined is how a missing key looks, as opposed to a stored null; the "never stored" row
  // shows that it counts as keep running.
  const QJsonValue absent(QJsonValue::Undefined);
  const QJsonValue on(true), off(false), text(QStringLiteral("false"));
  struct Case {
    const char* name;
    TerminationInputs in;
    TerminationDecision expected;
  };
  // explicit, stored, preparing, handler, menu bar -> close, prepare, reply
  const Case cases[] = {
      {"never stored", {false, absent, false, true, true}, {true, false, R::Cancel}},
      {"stored true", {false, on, false, true, true}, {true, false, R::Cancel}},
      {"stored text counts as true", {false, text, false, true, true}, {true, false, R::Cancel}},
      {"stored true while preparing", {false, on, true, true, true}, {true, false, R::Cancel}},
      {"stored false, preparing", {false, off, true, true, true}, {false, false, R::Now}},
      {"explicit, preparing", {true, on, true, true, true}, {false, false, R::Now}},
      {"stored false, no handler", {false, off, false, false, true}, {false, false, R::Now}},
      {"explicit, no handler", {true, on, false, false, true}, {false, false, R::Now}},
      {"stored false, handler", {false, off, false, true, true}, {false, true, R::Later}},
      {"explicit whatever is stored", {true, absent, false, true, true}, {false, true, R::Later}},
      {"no menu bar to stay in", {false, on, false, true, false}, {false, true, R::Later}},
      {"no menu bar, no handler", {false, absent, false, false, false}, {false, false, R::Now}},
  };
  // Streaming the name identifies the failing row, and EXPECT lets the remaining rows run after a
  // mismatch.
  for (const Case& c : cases) {
    const TerminationDecision d = decideTermination(c.in);
    EXPECT_EQ(d.closeToMenuBar, c.expected.closeToMenuBar) << c.name;
    EXPECT_EQ(d.startPreparation, c.expected.startPreparation) << c.name;
    EXPECT_EQ(d.reply, c.expected.reply) << c.name;
  }
}

// The delegate is declared last so that the preferences and shell it receives exist before it and
// outlive it. Its two closures read the fixture when called, so a test can change menuBar after
// construction.
class Delegate : public ::testing::Test {
 protected:
  testing::FakePreferences preferences;
  testing::FakeAppShell shell;
  bool menuBar = true;
  int terminations = 0;
  CompanionApplicationDelegate delegate{{preferences, shell, [this] { return menuBar; }, [this] { ++terminations; }}};
};

TEST_F(Delegate, KeepRunningClosesToTheMenuBarAndCancels) {
  delegate.explicitTerminationRequested = false;
  // Set beforehand to show that cancelling clears it: a leftover true would make a later full quit
  // answer Now and skip the preparation.
  delegate.isPreparingForTermination = true;
  EXPECT_EQ(delegate.applicationShouldTerminate(), R::Cancel);
  EXPECT_EQ(shell.calls, (QStringList{"closeTitledWindows", "hide"}));
  EXPECT_EQ(shell.policies, QList<ActivationPolicy>{ActivationPolicy::Accessory});
  EXPECT_FALSE(delegate.isPreparingForTermination);
  EXPECT_EQ(terminations, 0);
}

TEST_F(Delegate, AFullQuitAwaitsThePreparationOnceThenEnds) {
  preferences.setBool("keepRunningInMenuBarWhenQuitting", false);
  int prepared = 0;
  bool release = false;
  delegate.terminationPreparationHandler = [&]() -> QCoro::Task<void> {
    ++prepared;
    // Polling a 5 ms timer keeps the preparation suspended until the test sets release, so the
    // state halfway through can be checked first.
    while (!release) {
      QTimer timer;
      timer.start(5);
      co_await timer;
    }
  };
  EXPECT_EQ(delegate.applicationShouldTerminate(), R::Later);
  EXPECT_TRUE(delegate.isPreparingForTermination);
  EXPECT_EQ(terminations, 0);
  release = true;
  // The wait turns the event loop, which the timer needs to resume the coroutine; 2000 ms is only
  // the upper limit.
  ASSERT_TRUE(QTest::qWaitFor([&] { return terminations == 1; }, 2000));
  EXPECT_EQ(prepared, 1);
  EXPECT_FALSE(delegate.isPreparingForTermination);
  EXPECT_EQ(preferences.syncCount, 1);
  EXPECT_TRUE(shell.calls.isEmpty());
}

// The explicit flag takes the stored preference out of play. The first request starts the
// preparation and ends nothing; the second finds it running, which is the "explicit, preparing"
// row, and terminates without waiting.
TEST_F(Delegate, ASecondRequestWhilePreparingEndsAtOnce) {
  delegate.explicitTerminationRequested = true;
  bool release = false;
  delegate.terminationPreparationHandler = [&]() -> QCoro::Task<void> {
    while (!release) {
      QTimer timer;
      timer.start(5);
      co_await timer;
    }
  };
  delegate.requestTermination();
  EXPECT_EQ(terminations, 0);
  delegate.requestTermination();
  EXPECT_EQ(terminations, 1);
  release = true;
  // The coroutine reads release by reference to this local, so it has to resume and finish before
  // the test returns.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !delegate.isPreparingForTermination; }, 2000));
}

// No handler is set either, so this is the immediate Now outcome. The last check shows that the
// missing menu bar overrides the stored true for this decision without rewriting it.
TEST_F(Delegate, WithoutATrayHostKeepRunningCountsAsOff) {
  menuBar = false;
  preferences.setBool("keepRunningInMenuBarWhenQuitting", true);
  delegate.requestTermination();
  EXPECT_EQ(terminations, 1);
  EXPECT_TRUE(shell.calls.isEmpty());
  EXPECT_EQ(preferences.value("keepRunningInMenuBarWhenQuitting"), QJsonValue(true)) << "preference untouched";
}

// If the explicit flag survived a reopen, the next ordinary quit would bypass the keep-running
// preference and end the app.
TEST_F(Delegate, ReopenClearsAStaleExplicitFlag) {
  delegate.explicitTerminationRequested = true;
  delegate.isPreparingForTermination = true;
  EXPECT_TRUE(delegate.applicationShouldHandleReopen());
  EXPECT_FALSE(delegate.explicitTerminationRequested);
  EXPECT_FALSE(delegate.isPreparingForTermination);
  EXPECT_EQ(shell.policies, QList<ActivationPolicy>{ActivationPolicy::Regular});
}

TEST(ActionRouter, ActivatesThenRunsItsClosuresOrFallsBack) {
  testing::FakeAppShell shell;
  AppActionRouter router(shell);
  QSignalSpy settingsFallback(&router, &AppActionRouter::showSettingsWindowRequested);
  router.openDashboard();
  router.openSettings();
  EXPECT_EQ(shell.calls, (QStringList{"activate", "activate"}));
  EXPECT_EQ(settingsFallback.count(), 1);

  QStringList order;
  router.prepareForForegroundAction = [&] { order << "prepare"; };
  router.openDashboardAction = [&] { order << "dashboard"; };
  router.openSettingsAction = [&] { order << "settings"; };
  router.openDashboard();
  router.openSettings();
  EXPECT_EQ(order, (QStringList{"prepare", "dashboard", "prepare", "settings"}));
  // Still 1 from the first half: once a settings closure is set it replaces the signal, so
  // settings are not opened twice.
  EXPECT_EQ(settingsFallback.count(), 1);
}

}  // namespace
}  // namespace vc::macos::shell
