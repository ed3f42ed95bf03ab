// The state object against fakes and a scripted local companion.
#include "macos/app/companion_app_model.h"
#include "macos/app/status_texts.h"
#include "macos/app/testing/model_test_access.h"
#include "macos/app/tests/model_stub_companion.h"
#include "macos/app/testing/app_fakes.h"
#include "macos/platform/desktop_words.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace vc::macos::app {
namespace {

using testing::FakeAppEnvironment;
using testing::StubCompanion;
using testing::clientJson;
using testing::runtimeJson;

// Spins the event loop until the task has finished, so network replies are handled while the test
// waits. The task's result is dropped: refresh returns an AppError, and tests that check it call
// QCoro::waitFor themselves. It takes an rvalue, so a task held in a variable must be passed with
// std::move.
template <class T>
void run(QCoro::Task<T>&& task) {
  QCoro::waitFor(std::move(task));
}

// Gives each test its own companion, fakes and model slot. Tests that need a second configuration,
// or one per table row, build a local FakeAppEnvironment and leave the fixture's model null or use
// it separately.
class ModelTest : public ::testing::Test {
 protected:
  // A model over the stub companion; nothing started.
  std::unique_ptr<CompanionAppModel> makeModel() {
    // The stub's port is known only at run time, so its address has to be in the environment
    // before the model is built. This overwrites companionUrl, so a test that talks to another
    // server calls env.makeModel() directly.
    env.companionUrl = companion.url();
    return env.makeModel();
  }
  // A refresh may still be waiting on the companion when a test body ends. It gets up to five
  // seconds to finish, then the model is shut down and destroyed while the companion and the fakes
  // still exist. Tests that never filled the member skip the first two steps.
  void TearDown() override {
    if (model) {
      // An expectation rather than an assertion: after a timeout the test fails, but shutdown and
      // reset still run.
      EXPECT_TRUE(QTest::qWaitFor([&] { return !model->isRefreshing(); }, 5000));
      run(model->shutdown());
    }
    model.reset();
  }

  // Members are destroyed in reverse order, so the model goes before the environment and the
  // companion even if TearDown has not reset it. Keep the model last.
  StubCompanion companion;
  FakeAppEnvironment env;
  std::unique_ptr<CompanionAppModel> model;
};

TEST_F(ModelTest, FirstRunStartsFromDefaultsAndWritesNoPreference) {
  // The pending members are filled before makeModel, because the model reads them while it starts.
  // Once it exists, tests use the members without that prefix, such as env.preferences. The blanks
  // around this name check the trimming: both drafts must read "Studio Mac".
  env.pendingSystemNames->computer = QStringLiteral("  Studio Mac ");
  model = makeModel();
  EXPECT_TRUE(model->keepRunningInMenuBarWhenQuitting());
  EXPECT_TRUE(model->showOnboarding());
  EXPECT_FALSE(model->hasCompletedGuidedExperience());
  EXPECT_EQ(model->selectedSection(), DashboardSection::Guide);
  EXPECT_EQ(model->displayNameDraft(), "Studio Mac");
  EXPECT_EQ(model->onboardingDisplayNameDraft(), "Studio Mac");
  // The getter above reports true without a stored value, so the default must come from the model
  // and not be written back on construction.
  EXPECT_FALSE(env.preferences->has("keepRunningInMenuBarWhenQuitting"));
  EXPECT_EQ(model->companionVersion(), "1.0.0");
}

// A stored value counts only if it has the right JSON type. The string "false" and the number 0
// are not converted to a bool, so both give the default, which is true for this preference. The
// default for didCompleteInitialSetup is false, so the string "yes" still shows the onboarding.
TEST_F(ModelTest, PreferencesAreReadByKind) {
  struct Case {
    QJsonValue stored;
    bool keepRunning;
  } cases[] = {{QJsonValue(false), false}, {QJsonValue(true), true}, {QJsonValue("false"), true}, {QJsonValue(0), true}};
  for (const auto& c : cases) {
    FakeAppEnvironment e;
    e.pendingPreferences->set("keepRunningInMenuBarWhenQuitting", c.stored);
    e.pendingPreferences->set("didCompleteInitialSetup", QJsonValue("yes"));  // not a bool: false
    e.pendingPreferences->set("didCompleteGuidedExperience", true);
    auto m = e.makeModel();
    EXPECT_EQ(m->keepRunningInMenuBarWhenQuitting(), c.keepRunning);
    EXPECT_TRUE(m->showOnboarding());
    EXPECT_TRUE(m->hasCompletedGuidedExperience());
  }
}

// Two kinds of published state behave differently. A record such as the runtime is announced on
// each write, so two equal snapshots give two signals, and each also refreshes the status
// presentation. A plain value such as isBusy is announced only when it changes, so two writes of
// true give one signal.
TEST_F(ModelTest, PublicationAnnouncesRecordsOnEveryWriteAndValuesOnlyOnChange) {
  model = makeModel();
  QSignalSpy runtimeSpy(model.get(), &CompanionAppModel::runtimeChanged);
  QSignalSpy statusSpy(model.get(), &CompanionAppModel::statusPresentationDidChange);
  QSignalSpy busySpy(model.get(), &CompanionAppModel::isBusyChanged);
  QSignalSpy keepSpy(model.get(), &CompanionAppModel::keepRunningInMenuBarWhenQuittingChanged);
  const auto snapshot = testing::runtimeSnapshot("unpaired");
  // stage() gives tests write access to the published state, so a value can be set without running
  // the action or request that would normally produce it.
  stage(*model).setRuntime(snapshot);
  stage(*model).setRuntime(snapshot);
  EXPECT_EQ(runtimeSpy.count(), 2);
  EXPECT_EQ(statusSpy.count(), 2);
  stage(*model).setIsBusy(true);
  stage(*model).setIsBusy(true);
  EXPECT_EQ(busySpy.count(), 1);
  // The preference is stored and the status item told even without a change.
  stage(*model).storeKeepRunningInMenuBarWhenQuitting(true);
  EXPECT_EQ(keepSpy.count(), 0);
  EXPECT_EQ(env.preferences->value("keepRunningInMenuBarWhenQuitting"), QJsonValue(true));
  // Two of these come from the runtime writes and the third from storing the preference, so the
  // two isBusy writes in between added none.
  EXPECT_EQ(statusSpy.count(), 3);
  // The action leaves an equal value alone: no notice, no write.
  FakeAppEnvironment other;
  // A new model starts with the default true. Setting true again is therefore no change, while
  // false is one and must produce both the notice and the stored value.
  auto fresh = other.makeModel();
  fresh->setKeepRunningInMenuBarWhenQuitting(true);
  EXPECT_FALSE(other.preferences->has("keepRunningInMenuBarWhenQuitting"));
  EXPECT_FALSE(fresh->noticeMessage());
  fresh->setKeepRunningInMenuBarWhenQuitting(false);
  EXPECT_EQ(fresh->noticeMessage(), platform::onDesktop(QStringLiteral("Cmd+Q will fully quit Velmarin Connect.")));
  EXPECT_EQ(other.preferences->value("keepRunningInMenuBarWhenQuitting"), QJsonValue(false));
}

// Time comes from the fake timers, so the limits can be checked to the millisecond: the notice is
// still there one millisecond before the duration and gone exactly at it.
TEST_F(ModelTest, NoticesVanishAfterTheNoticeDurationUnlessReplacedOrBlank) {
  using std::chrono::milliseconds;
  model = makeModel();
  const milliseconds duration = env.timings.noticeDuration;
  stage(*model).setNoticeMessage(QStringLiteral("Saved."));
  env.timers->advance(duration - milliseconds(1));
  EXPECT_EQ(model->noticeMessage(), "Saved.");
  env.timers->advance(milliseconds(1));
  EXPECT_FALSE(model->noticeMessage());

  // A newer notice is never removed by the older one's timer.
  stage(*model).setNoticeMessage(QStringLiteral("First"));
  // With a duration d, "Second" is set at d/2, the clock then moves just past d, where the first
  // notice's timer would fire, and "Second" must survive. Its own end is at about 1.5 d, which the
  // last advance passes. The added millisecond also makes up for halving an odd duration.
  env.timers->advance(duration / 2);
  stage(*model).setNoticeMessage(QStringLiteral("Second"));
  env.timers->advance(duration / 2 + milliseconds(1));  // past the first notice's end
  EXPECT_EQ(model->noticeMessage(), "Second");
  env.timers->advance(duration);
  EXPECT_FALSE(model->noticeMessage());

  // A notice of blanks only starts no timer, so it is still there after ten durations.
  stage(*model).setNoticeMessage(QStringLiteral("  \n"));
  env.timers->advance(duration * 10);
  EXPECT_EQ(model->noticeMessage(), "  \n");

  stage(*model).setNoticeMessage(QStringLiteral("Gone"));
  model->dismissNotice();
  EXPECT_FALSE(model->noticeMessage());
}

// Dismissing clears the message in both halves, but only a failed update goes back to idle. A
// download in progress must keep its state, or closing an unrelated banner would make the update
// look as if it had stopped.
TEST_F(ModelTest, DismissErrorLeavesAFailedUpdateOnly) {
  model = makeModel();
  stage(*model).setUpdateInstallState(UpdateInstallState::failed("x"));
  stage(*model).setErrorMessage(QStringLiteral("x"));
  model->dismissError();
  EXPECT_EQ(model->updateInstallState(), UpdateInstallState::idle());
  EXPECT_FALSE(model->errorMessage());
  stage(*model).setUpdateInstallState(UpdateInstallState::downloading("2.1.0"));
  stage(*model).setErrorMessage(QStringLiteral("x"));
  model->dismissError();
  EXPECT_EQ(model->updateInstallState(), UpdateInstallState::downloading("2.1.0"));
}

// Follows a successful start from the process check to the merged state. Three calls to
// startIfNeeded must lead to one ensureRunning and one runtime read. The refresh loop adds no
// reads here, because its timer moves only when a test advances the fake clock.
TEST_F(ModelTest, StartUpRunsOnceAndMergesTheCompanionsState) {
  companion.setRuntime(runtimeJson("unpaired", QString(), {clientJson("c1", "beta"), clientJson("c2", "Alpha")}));
  env.pendingSystemNames->computer = QStringLiteral("Studio Mac");
  model = makeModel();
  model->startIfNeeded();
  model->startIfNeeded();
  model->startIfNeeded();
  // Both conditions are needed: the runtime is published while the start is still busy, and the
  // checks below look at state that is complete only when it has ended.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->runtime() && !model->isBusy(); }, 5000));
  EXPECT_EQ(env.process->calls, QStringList{"ensureRunning 1.0.0"});
  EXPECT_EQ(companion.count("/v1/runtime"), 1);
  EXPECT_EQ(companion.count("/v1/diagnostics?limit=20"), 1);
  ASSERT_TRUE(model->health());
  EXPECT_EQ(model->diagnostics().size(), 1);
  // The draft first holds the computer's name, "Studio Mac". The first read replaces it with the
  // name the companion stores, which is the default of runtimeJson.
  EXPECT_EQ(model->displayNameDraft(), "Studio");
  // "Studio" is no host name, so the naming step keeps it.
  EXPECT_EQ(model->onboardingDisplayNameDraft(), "Studio");
  // The companion sent "beta" before "Alpha", so the model orders the clients by label and not by
  // arrival.
  EXPECT_EQ(model->currentClients().first().label, "Alpha");
  EXPECT_EQ(env.release->installedVersions, QStringList{"2.0.0"});
  EXPECT_FALSE(model->errorMessage());
  EXPECT_EQ(model->lastUpdated(), testing::FixedClock().time);
}

// When the process cannot be brought up, the start ends before any request, so the runtime count
// stays at zero. The text keeps its trailing blank here, while the text of a failed HTTP reply is
// trimmed.
TEST_F(ModelTest, StartUpFailuresShowTheirTextAndTheLoopsStillRun) {
  model = makeModel();
  // The controller's text reaches the banner as it comes; nothing is read.
  env.process->ensureRunningError = QStringLiteral("The companion runtime did not become reachable on 127.0.0.1:46901. ");
  model->startIfNeeded();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isBusy(); }, 5000));
  EXPECT_EQ(model->errorMessage(), "The companion runtime did not become reachable on 127.0.0.1:46901. ");
  EXPECT_EQ(companion.count("/v1/runtime"), 0);
  EXPECT_EQ(model->quickStatusTitle(), "Offline");
  EXPECT_EQ(model->menuBarStatusTint(), StatusTint::Red);
  // The refresh loop runs all the same and its first success clears the banner.
  env.timers->advance(env.timings.refreshInterval);
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->runtime().has_value() && !model->errorMessage(); }, 5000));
}

TEST_F(ModelTest, AStartUpWhoseFirstReadFailsKeepsRefreshingUntilTheCompanionAnswers) {
  companion.failRoute("/v1/runtime", 503, "starting\n");
  model = makeModel();
  model->startIfNeeded();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isBusy(); }, 5000));
  EXPECT_EQ(model->errorMessage(), "starting");
  EXPECT_FALSE(model->runtime());
  // The count is taken before the clock moves, and the wait asks for a higher count as well as for
  // isRefreshing to be false. Waiting for the flag alone could end before the pass had begun.
  const int reads = companion.count("/v1/runtime");
  env.timers->advance(env.timings.refreshInterval);
  ASSERT_TRUE(QTest::qWaitFor([&] { return companion.count("/v1/runtime") > reads && !model->isRefreshing(); }, 5000));
  EXPECT_EQ(model->errorMessage(), "starting");  // the loop shows its failures too
  companion.clearFailures();
  // The next pass comes a full interval after the previous one ended.
  env.timers->advance(env.timings.refreshInterval);
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->runtime().has_value() && !model->errorMessage(); }, 5000));
}

// The runtime read decides the whole refresh: if it fails, the previous records stay. With true,
// refresh also puts the error into errorMessage; the caller gets the AppError either way.
TEST_F(ModelTest, AFailingRuntimeReadChangesNothingElse) {
  model = makeModel();
  run(model->refresh(true));
  ASSERT_TRUE(model->runtime());
  const auto before = model->runtime()->identity.displayName;
  companion.setRuntime(runtimeJson("paired", QString(), {}, "Renamed"));
  companion.failRoute("/v1/runtime", 500, "database is locked\n");
  QSignalSpy runtimeSpy(model.get(), &CompanionAppModel::runtimeChanged);
  const platform::AppError error = QCoro::waitFor(model->refresh(true));
  EXPECT_EQ(error.message(), "database is locked");
  // Records are announced even when an equal one is written, so zero signals means the runtime was
  // not written at all, not merely left with the same content.
  EXPECT_EQ(runtimeSpy.count(), 0);
  EXPECT_EQ(model->runtime()->identity.displayName, before);
  EXPECT_EQ(model->errorMessage(), "database is locked");
  EXPECT_FALSE(model->isRefreshing());
  // A reply that breaks a record's rule fails the same way.
  companion.clearFailures();
  // QJsonObject hands out nested objects as copies. Each level has to be taken out, changed and
  // put back, or the empty status would never reach the reply.
  QJsonObject broken = runtimeJson("paired", QString(), {});
  QJsonObject identity = broken["identity"].toObject();
  QJsonObject pairing = identity["pairing"].toObject();
  pairing["status"] = "";
  identity["pairing"] = pairing;
  broken["identity"] = identity;
  companion.setRuntime(broken);
  // The HTTP reply itself is fine here. The error comes from reading the record, since an empty
  // pairing status is not accepted, and the snapshot from before stays in place.
  EXPECT_TRUE(QCoro::waitFor(model->refresh(false)));
  EXPECT_EQ(model->runtime()->identity.displayName, before);
}

TEST_F(ModelTest, AHangingCompanionEndsAtTheTimeLimitAndChangesNothing) {
  QTcpServer silent;  // accepts and never answers
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  FakeAppEnvironment hanging;
  // Far shorter than the three seconds allowed below, so a slow machine does not fail the test,
  // while a request without a limit would.
  hanging.timings.apiRequestLimit = std::chrono::milliseconds(200);
  hanging.companionUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
  auto m = hanging.makeModel();
  // Staged, because this server never sends a runtime. It gives the failed refresh something it
  // could wrongly clear, which the isPaired check then looks for.
  stage(*m).setRuntime(testing::runtimeSnapshot("paired"));
  QElapsedTimer timer;
  timer.start();
  const platform::AppError error = QCoro::waitFor(m->refresh(true));
  EXPECT_LT(timer.elapsed(), 3000);
  EXPECT_TRUE(error);
  EXPECT_TRUE(m->isPaired());
  EXPECT_EQ(m->errorMessage(), error.message());
  EXPECT_FALSE(m->isRefreshing());
}

// A view drops the task of the action it started; the model may go first.
TEST_F(ModelTest, TasksStillWaitingWhenTheModelIsDestroyedEndWithoutTouchingIt) {
  QTcpServer silent;  // accepts and never answers
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  FakeAppEnvironment hanging;
  hanging.timings.apiRequestLimit = std::chrono::milliseconds(150);
  hanging.companionUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
  // A local model, so the test can destroy it at a chosen moment instead of leaving that to
  // TearDown, which would first wait for the refresh and shut the model down.
  auto m = hanging.makeModel();

  // Three operations are left waiting: this start, a probe whose task is dropped at once, and a
  // pairing whose task is watched. Dropping a QCoro task does not cancel its coroutine, so the
  // probe is still running when the model goes.
  m->startIfNeeded();  // its first read waits on the companion
  { auto dropped = m->probeAllClients(); }
  bool ended = false;
  // The lambda captures nothing and takes the flag as a parameter. The lambda object is gone after
  // this statement, and captures would go with it, while parameters live in the coroutine's own
  // frame. The flag must outlive the coroutine.
  auto watcher = [](QCoro::Task<void> action, bool& ended) -> QCoro::Task<void> {
    co_await std::move(action);
    ended = true;
  }(m->beginPairing(), ended);
  ASSERT_TRUE(m->isBusy());

  // No shutdown comes first, so the requests are still open. After their 150 ms limit the
  // coroutines resume without a model; the watched one must still reach its end, or a caller
  // awaiting it would hang.
  m.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 5000));
  QTest::qWait(300);  // the dropped tasks' requests time out too
}

// The naming step takes the companion's name only if a person is likely to have chosen it. A
// generic name, a blank one or a host name is replaced by the computer's name, while "Kitchen"
// stays. "Studio-Box" matches the local host name "studio-box", so case does not count.
TEST_F(ModelTest, TheNamingStepIsSeededOnceFromTheCompanion) {
  struct Case {
    QString stored;
    QString seeded;
  } cases[] = {{"My Mac", "Studio Mac"},
               {"  ", "Studio Mac"},
               {"testhost", "Studio Mac"},
               {"Studio-Box", "Studio Mac"},  // the local host name
               {"Kitchen", "Kitchen"}};
  for (const auto& c : cases) {
    StubCompanion stub;
    stub.setRuntime(runtimeJson("unpaired", QString(), {}, c.stored));
    FakeAppEnvironment e;
    e.companionUrl = stub.url();
    e.pendingSystemNames->computer = QStringLiteral("Studio Mac");
    e.pendingSystemNames->localHost = QStringLiteral("studio-box");
    // The step's login switch is also seeded by the first refresh. Changing the login item to
    // NotRegistered later must leave it on, because it then holds the user's choice.
    e.pendingLoginItems->statusValue = platform::LoginItems::Enabled;
    auto m = e.makeModel();
    QCoro::waitFor(m->refresh(true));
    EXPECT_EQ(m->onboardingDisplayNameDraft(), c.seeded);
    EXPECT_TRUE(m->onboardingLaunchAtLoginEnabled());
    // Later renames and login changes do not reach the step's fields.
    stub.setRuntime(runtimeJson("unpaired", QString(), {}, "Renamed"));
    e.loginItems->statusValue = platform::LoginItems::NotRegistered;
    QCoro::waitFor(m->refresh(true));
    EXPECT_EQ(m->onboardingDisplayNameDraft(), c.seeded);
    EXPECT_TRUE(m->onboardingLaunchAtLoginEnabled());
    QCoro::waitFor(m->shutdown());
  }
}

// Health and diagnostics are secondary reads: one fails with a status, the other with a body that
// is not JSON, and the refresh still goes through. One signal each shows that the kept values are
// published again.
TEST_F(ModelTest, FailedHealthAndDiagnosticsKeepThePreviousValuesAndStillAnnounce) {
  model = makeModel();
  run(model->refresh(true));
  ASSERT_TRUE(model->health());
  companion.failRoute("/v1/health", 503, "");
  companion.failRoute("/v1/diagnostics", 200, "not json");
  QSignalSpy healthSpy(model.get(), &CompanionAppModel::healthChanged);
  QSignalSpy diagnosticsSpy(model.get(), &CompanionAppModel::diagnosticsChanged);
  run(model->refresh(true));
  EXPECT_TRUE(model->health());
  EXPECT_EQ(model->diagnostics().size(), 1);
  EXPECT_EQ(healthSpy.count(), 1);
  EXPECT_EQ(diagnosticsSpy.count(), 1);
}

// Follows the number of link requests. Two refreshes with ABC-123 make one; the failed fetch for
// XYZ-987 makes two; the next refresh tries again and makes three; after a paired state has
// cleared everything, the same code makes four. A code counts as fetched only after success.
TEST_F(ModelTest, PairingArtefactsAreFetchedOncePerCodeAndRetriedAfterAFailure) {
  model = makeModel();
  companion.setRuntime(runtimeJson("pending", "ABC-123", {}));
  run(model->refresh(true));
  run(model->refresh(true));
  EXPECT_EQ(companion.count("/v1/pairing/link"), 1);
  ASSERT_TRUE(model->pairingLink());
  EXPECT_EQ(model->pairingLink()->webUrl, "https://velmarin.example/pair?code=ABC-123");
  ASSERT_TRUE(model->pairingQRCode());
  EXPECT_EQ(model->pairingQRCode()->size(), QSize(220, 220));

  companion.setRuntime(runtimeJson("pending", "XYZ-987", {}));
  companion.failRoute("/v1/pairing/link", 500, "");
  run(model->refresh(true));
  // The link and the picture of ABC-123 must go as soon as the code changes, even though the new
  // fetch failed, or the user could scan an outdated code. That failure is not shown as an error,
  // since the next refresh tries again.
  EXPECT_FALSE(model->pairingLink());
  EXPECT_FALSE(model->pairingQRCode());
  EXPECT_FALSE(model->errorMessage());
  companion.clearFailures();
  run(model->refresh(true));
  EXPECT_EQ(companion.count("/v1/pairing/link"), 3);
  ASSERT_TRUE(model->pairingLink());
  EXPECT_EQ(model->pairingLink()->code, "XYZ-987");

  // Paired: cleared; the same code pending again is fetched again.
  companion.setRuntime(runtimeJson("paired", QString(), {}));
  run(model->refresh(true));
  EXPECT_FALSE(model->pairingLink());
  EXPECT_FALSE(model->pairingQRCode());
  companion.setRuntime(runtimeJson("pending", "XYZ-987", {}));
  run(model->refresh(true));
  EXPECT_EQ(companion.count("/v1/pairing/link"), 4);
}

// The refresh opens the popup by itself once per code, and only after the guided setup. Being
// closed during the setup does not use up that one time: ABC-123 still opens it after
// finishGuidedExperience. Once the user has hidden it, only presentPairingOverlay brings it back.
TEST_F(ModelTest, ThePopupOpensOncePerCodeAfterTheGuidedSetup) {
  model = makeModel();
  companion.setRuntime(runtimeJson("pending", "ABC-123", {}));
  model->setIsPairingOverlayPresented(true);
  run(model->refresh(true));
  EXPECT_FALSE(model->isPairingOverlayPresented());  // the setup shows the code itself
  model->finishGuidedExperience();
  run(model->refresh(true));
  EXPECT_TRUE(model->isPairingOverlayPresented());
  model->setIsPairingOverlayPresented(false);  // the user hides it
  run(model->refresh(true));
  EXPECT_FALSE(model->isPairingOverlayPresented());
  model->presentPairingOverlay();
  EXPECT_TRUE(model->isPairingOverlayPresented());
  companion.setRuntime(runtimeJson("unpaired", QString(), {}));
  run(model->refresh(true));
  EXPECT_FALSE(model->isPairingOverlayPresented());
  // Without a pending code there is nothing to show, so even the explicit request leaves the popup
  // closed.
  model->presentPairingOverlay();
  EXPECT_FALSE(model->isPairingOverlayPresented());
}

// Runs each action three times: with success, with a refusal that has a text, and with one that
// has a blank text. The label "Seedbox " ends in a blank on purpose: the messages use it
// unchanged, hence the two blanks in "Seedbox  was removed."
TEST_F(ModelTest, ActionsReportTheirNoticeOrTheCompanionsTextOrTheirFallback) {
  companion.setRuntime(runtimeJson("paired", QString(), {clientJson("c1", "Seedbox ")}));
  model = makeModel();
  run(model->refresh(true));
  // A copy, not a reference into the list. The actions in the table capture it and run later,
  // after refreshes have replaced the model's clients and the delete action has removed this one.
  const vc::macos::model::ClientConfig client = model->currentClients().first();
  struct Case {
    const char* name;
    std::function<QCoro::Task<void>()> action;
    std::string route;
    QString notice;
    QString fallback;
  } cases[] = {
      {"toolbar", [&] { return model->refreshFromToolbar(); }, "/v1/runtime", "Companion status refreshed.",
       "Could not refresh Velmarin Connect."},
      {"begin", [&] { return model->beginPairing(); }, "/v1/pairing/begin",
       "Scan the QR code in Velmarin on Android or open the pairing link from your phone.", "Could not start pairing."},
      {"reset", [&] { return model->resetPairing(); }, "/v1/pairing/reset",
       "The companion was unpaired. Pair again from Velmarin on Android when you are ready.",
       "Could not unpair this companion."},
      {"delete", [&] { return model->deleteClient(client); }, "/v1/clients/delete", "Seedbox  was removed.",
       "Could not remove Seedbox ."},
      {"probe", [&] { return model->probeClient(client); }, "/v1/clients/probe", "Seedbox  was tested again.",
       "Could not test Seedbox ."},
      {"probe all", [&] { return model->probeAllClients(); }, "/v1/clients/probe",
       "All configured clients were tested.", "Could not test the configured clients."},
      {"name", [&] { return model->saveDisplayName(); }, "/v1/config/display-name", "Companion name updated.",
       "Could not update the companion name."},
      {"restart", [&] { return model->restartCompanion(); }, "/v1/runtime", "The bundled companion runtime restarted.",
       "Could not restart the companion runtime."},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    companion.clearFailures();
    // Actions change the companion's state, for example by removing the client, so each row starts
    // again from the same one.
    companion.setRuntime(runtimeJson("paired", QString(), {clientJson("c1", "Seedbox ")}));
    // An old error is put in place so that a success has something to clear. Otherwise the check
    // for no error would also pass if the action never touched it.
    stage(*model).setErrorMessage(QStringLiteral("old"));
    QSignalSpy busy(model.get(), &CompanionAppModel::isBusyChanged);
    run(c.action());
    EXPECT_EQ(model->noticeMessage(), c.notice);
    EXPECT_FALSE(model->errorMessage());
    EXPECT_FALSE(model->isBusy());
    // Once on and once off. isBusy is announced only on change, so more signals would mean it
    // flickered in the middle of the action.
    EXPECT_EQ(busy.count(), 2);

    companion.failRoute(c.route, 409, " the companion says no \n");
    run(c.action());
    EXPECT_EQ(model->errorMessage(), "the companion says no");
    EXPECT_FALSE(model->noticeMessage());
    // A body of white space gives no usable text, so the error names the HTTP status instead. The
    // action's own fallback comes in only when the error text itself is blank, as with the process
    // error after this loop.
    companion.failRoute(c.route, 500, "  \n");
    run(c.action());
    EXPECT_EQ(model->errorMessage(), "The companion returned HTTP 500.");
    EXPECT_FALSE(model->isBusy());
  }
  // A failure whose text is blank shows the fallback.
  companion.clearFailures();
  env.process->ensureRunningError = QStringLiteral(" \n");
  run(model->refreshFromToolbar());
  EXPECT_EQ(model->errorMessage(), "Could not refresh Velmarin Connect.");
}

// The draft "  Studio Mac " must be sent without its outer blanks. The pairing request is searched
// for in the whole log, because the refresh after it adds requests of its own.
TEST_F(ModelTest, PairingActionsSendTheTrimmedNameAndMoveTheStep) {
  model = makeModel();
  model->setDisplayNameDraft(QStringLiteral("  Studio Mac "));
  run(model->beginPairing());
  EXPECT_EQ(companion.log().back().find("POST /v1/pairing/begin"), std::string::npos);  // the refresh came after
  bool sentName = false;
  for (const auto& line : companion.log())
    if (line == R"(POST /v1/pairing/begin {"display_name":"Studio Mac"})") sentName = true;
  EXPECT_TRUE(sentName);
  EXPECT_EQ(model->selectedSection(), DashboardSection::Pairing);
  model->copyPairingCode();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "ABC-123");
  EXPECT_EQ(model->noticeMessage(), "Pairing code copied.");
  model->copyPairingLink();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://velmarin.example/pair?code=ABC-123");
  model->openPairingLink();
  EXPECT_EQ(env.workspace->opened, QList<QUrl>{QUrl("https://velmarin.example/pair?code=ABC-123")});

  model->setDisplayNameDraft(QStringLiteral("   "));
  run(model->cancelPairing());
  EXPECT_FALSE(model->noticeMessage());
  EXPECT_FALSE(model->errorMessage());
  // Cancelling sends the reset and then refreshes, which reads runtime, health and diagnostics.
  // Those are the last three log entries, so the reset is the fourth from the end. No link is
  // fetched, because no code is pending. Another read in the refresh would shift this index.
  EXPECT_EQ(companion.log()[companion.log().size() - 4], R"(POST /v1/pairing/reset {"reason":"macos_app_cancel_pairing"})");
}

// The link comes from outside the app and would be handed to the desktop to open. Only web
// addresses may pass: a file path, a custom scheme, a script and a text without a scheme are all
// dropped without opening anything.
TEST_F(ModelTest, OnlyWebAddressesFromTheCompanionAreOpened) {
  model = makeModel();
  for (const char* url : {"file:///etc/passwd", "velmarin://pair", "javascript:alert(1)", "not a url"}) {
    stage(*model).setPairingLink(vc::macos::model::PairingLinkPayload{"A", url, "", "", ""});
    model->openPairingLink();
  }
  EXPECT_TRUE(env.workspace->opened.isEmpty());
}

// A QCoro task starts running when it is called, so the first action is already in progress when
// the second begins. The second must finish without sending a request, and both are awaited so
// that neither is left over.
TEST_F(ModelTest, TheSameActionStartedTwiceQuicklyReachesTheCompanionOnce) {
  model = makeModel();
  auto first = model->beginPairing();
  auto second = model->beginPairing();
  run(std::move(first));
  run(std::move(second));
  EXPECT_EQ(companion.count("/v1/pairing/begin"), 1);
}

// The order is warm-up, then save, then closing the editor. A failed warm-up ends the action
// before the save request, and both kinds of failure leave the draft in place so the user loses no
// input.
TEST_F(ModelTest, SavingADraftWarmsUpFirstAndClosesTheEditorOnlyWhenStored) {
  companion.setRuntime(runtimeJson("paired", QString(), {}));
  model = makeModel();
  ClientDraft draft = ClientDraft::forNewClient();
  draft.label = QStringLiteral("NAS");
  draft.hostKind = vc::macos::model::HostKind::lan;
  draft.host = QStringLiteral("192.168.1.50");
  model->setClientDraft(draft);

  env.warmup->failure = QStringLiteral("Allow Local Network access for Velmarin Connect.");
  run(model->saveClientDraft(draft));
  EXPECT_EQ(model->errorMessage(), "Allow Local Network access for Velmarin Connect.");
  EXPECT_TRUE(model->clientDraft());
  EXPECT_EQ(companion.count("/v1/clients/save"), 0);

  // The first warm-up that connects restarts the companion once.
  env.warmup->failure.reset();
  env.warmup->connects = true;
  run(model->saveClientDraft(draft));
  EXPECT_EQ(model->noticeMessage(), "Torrent client saved.");
  EXPECT_FALSE(model->clientDraft());
  EXPECT_EQ(model->selectedSection(), DashboardSection::Clients);
  EXPECT_EQ(env.process->calls, (QStringList{"stop", "ensureRunning 1.0.0"}));
  ASSERT_EQ(model->currentClients().size(), 1);
  EXPECT_EQ(model->currentClients().first().host, "192.168.1.50");
  // The warm-up connects again, but the restart has already been done in this run, so the process
  // calls stay at the two from the first save.
  run(model->saveClientDraft(draft));
  EXPECT_EQ(env.process->calls.size(), 2);

  // A refused save keeps the editor open with the companion's sentence.
  model->setClientDraft(draft);
  companion.failRoute("/v1/clients/save", 409, "port must be between 1 and 65535\n");
  run(model->saveClientDraft(draft));
  EXPECT_EQ(model->errorMessage(), "port must be between 1 and 65535");
  EXPECT_TRUE(model->clientDraft());
}

// displayNameEdited marks the field as being edited, and refreshes then leave the draft alone;
// without the mark they would put the companion's name back while the user types. A successful
// save ends the editing, and the draft takes the stored, trimmed name.
TEST_F(ModelTest, TheSettingsNameSurvivesRefreshesWhileTheUserEdits) {
  model = makeModel();
  run(model->refresh(true));
  model->setDisplayNameDraft(QStringLiteral("Typing"));
  model->displayNameEdited();
  run(model->refresh(true));
  EXPECT_EQ(model->displayNameDraft(), "Typing");
  EXPECT_EQ(model->settingsDisplayNamePreview(), "Typing");
  model->setDisplayNameDraft(QStringLiteral("  "));
  // A blank name is refused before any request, so the count below stays zero, and the preview
  // shows a general name instead of an empty line.
  run(model->saveDisplayName());
  EXPECT_EQ(model->errorMessage(), "Enter a companion name before saving.");
  EXPECT_EQ(companion.count("/v1/config/display-name"), 0);
  EXPECT_EQ(model->settingsDisplayNamePreview(), platform::onDesktop(QStringLiteral("This Mac")));
  model->setDisplayNameDraft(QStringLiteral(" Living Room "));
  run(model->saveDisplayName());
  EXPECT_FALSE(model->isEditingDisplayName());
  EXPECT_EQ(model->displayNameDraft(), "Living Room");
}

// Onboarding compares its fields with the current state. " Studio " trims to the name the
// companion already has, so nothing is sent; "Office" differs and makes one request. The next step
// depends on what is missing: Pairing while a code is pending, Clients when paired without
// clients, Ready when both are there.
TEST_F(ModelTest, CompletingOnboardingSendsOnlyWhatChangedAndPicksTheNextStep) {
  struct Case {
    QJsonObject runtime;
    QString draft;
    bool loginToggle;
    int nameRequests;
    QStringList loginCalls;
    DashboardSection section;
  } cases[] = {
      {runtimeJson("paired", QString(), {clientJson("a", "A"), clientJson("b", "B")}), " Studio ", false, 0, {},
       DashboardSection::Ready},
      {runtimeJson("paired", QString(), {}), "Office", true, 1, {"register"}, DashboardSection::Clients},
      {runtimeJson("pending", "ABC-123", {}), "Studio", false, 0, {}, DashboardSection::Pairing},
  };
  for (auto& c : cases) {
    StubCompanion stub;
    stub.setRuntime(c.runtime);
    FakeAppEnvironment e;
    e.companionUrl = stub.url();
    auto m = e.makeModel();
    // The first refresh seeds the step's fields, so the row's values are set after it. Set
    // earlier, they would be replaced by the seeds.
    run(m->refresh(true));
    m->setOnboardingDisplayNameDraft(c.draft);
    m->setOnboardingLaunchAtLoginEnabled(c.loginToggle);
    run(m->completeOnboarding());
    EXPECT_EQ(stub.count("/v1/config/display-name"), c.nameRequests);
    EXPECT_EQ(e.loginItems->calls, c.loginCalls);
    EXPECT_EQ(m->selectedSection(), c.section);
    EXPECT_FALSE(m->showOnboarding());
    EXPECT_EQ(m->displayNameDraft(), c.draft.trimmed());
    EXPECT_EQ(e.preferences->value("didCompleteInitialSetup"), QJsonValue(true));
    EXPECT_EQ(m->noticeMessage(), platform::onDesktop(QStringLiteral("Setup saved. You can pair this Mac from Velmarin on Android now.")));
    EXPECT_FALSE(m->isCompletingOnboarding());
    run(m->shutdown());
  }
  model = makeModel();
  model->setOnboardingDisplayNameDraft(" \n");
  run(model->completeOnboarding());
  EXPECT_EQ(model->onboardingErrorMessage(), "Enter a companion name before continuing.");
  // A failure shows in the step's own line and leaves the step.
  model->setOnboardingDisplayNameDraft("Studio");
  // The name is valid this time, so the action gets as far as the process. Its error goes to
  // onboardingErrorMessage and not to the general banner, and the setup stays open for another
  // try.
  env.process->ensureRunningError = QStringLiteral("The bundled companion runtime was not found inside the app.");
  run(model->completeOnboarding());
  EXPECT_EQ(model->onboardingErrorMessage(), "The bundled companion runtime was not found inside the app.");
  EXPECT_FALSE(model->errorMessage());
  EXPECT_TRUE(model->showOnboarding());
  EXPECT_FALSE(model->isCompletingOnboarding());
}

// The guided setup is skipped only if nothing is stored about it. The first environment lacks the
// key, so the finished state is worked out from the companion and saved. The second stores an
// explicit false, which wins over the same companion state.
TEST_F(ModelTest, AnInstallationAlreadyNamedPairedAndWithAClientSkipsTheGuidedSetup) {
  companion.setRuntime(runtimeJson("paired", QString(), {clientJson("a", "A")}));
  env.pendingPreferences->set("didCompleteInitialSetup", true);
  model = makeModel();
  run(model->refresh(true));
  EXPECT_TRUE(model->hasCompletedGuidedExperience());
  EXPECT_EQ(env.preferences->value("didCompleteGuidedExperience"), QJsonValue(true));

  FakeAppEnvironment e;
  e.companionUrl = companion.url();
  e.pendingPreferences->set("didCompleteInitialSetup", true);
  e.pendingPreferences->set("didCompleteGuidedExperience", false);
  auto m = e.makeModel();
  run(m->refresh(true));
  EXPECT_FALSE(m->hasCompletedGuidedExperience());
  EXPECT_EQ(m->selectedSection(), DashboardSection::Ready);
  run(m->shutdown());
}

// The file holds one line of three fields split by tabs: result, version and message. For a
// success the version decides the text, then the trimmed message, then a general sentence. A line
// with only two fields or with "Success" in upper case is ignored, yet the file is removed in
// these cases too.
TEST_F(ModelTest, TheUpdateResultOfThePreviousRunIsShownOnceAndRemoved) {
  struct Case {
    QByteArray file;
    UpdateInstallState state;
    std::optional<QString> notice;
    std::optional<QString> error;
  } cases[] = {
      {"success\t1.4.0\tInstalled fine.\n", UpdateInstallState::idle(),
       QString("Velmarin Connect 1.4.0 was installed successfully."), std::nullopt},
      {"success\t\t Installed fine. \n", UpdateInstallState::idle(), QString("Installed fine."), std::nullopt},
      {"success\t\t\n", UpdateInstallState::idle(), QString("Velmarin Connect was updated successfully."), std::nullopt},
      {"failure\t1.4.0\t\n", UpdateInstallState::failed("Velmarin Connect could not finish installing the update."),
       std::nullopt, QString("Velmarin Connect could not finish installing the update.")},
      {"Success\t1.4.0\tx\n", UpdateInstallState::idle(), std::nullopt, std::nullopt},
      {"success\t1.4.0\n", UpdateInstallState::idle(), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    FakeAppEnvironment e;
    e.timings.noticeDuration = std::chrono::milliseconds(100000);
    const QString path = QDir(e.paths.updatesDirectory).filePath("last-update-result.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.file);
    f.close();
    auto m = e.makeModel();
    // Makes the start end quickly with a known error, without a companion. It also checks which
    // error wins: a failed update keeps its own text, and "down" shows in the other rows.
    e.process->ensureRunningError = QStringLiteral("down");
    m->startIfNeeded();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m->isBusy(); }, 5000));
    EXPECT_EQ(m->updateInstallState(), c.state) << c.file.toStdString();
    EXPECT_EQ(m->noticeMessage(), c.notice) << c.file.toStdString();
    EXPECT_EQ(m->errorMessage(), c.error ? c.error : std::optional<QString>("down")) << c.file.toStdString();
    EXPECT_FALSE(QFile::exists(path));
    run(m->shutdown());
  }
}

// Runs with installing inside the app enabled. The action for a known release goes from the best
// choice to the last: install an https download, else open the release's own page, else open the
// general downloads page.
TEST_F(ModelTest, UpdateActionsCheckInstallOrOpenThePage) {
  env.inAppInstallSupported = true;
  model = makeModel();
  QSignalSpy quit(model.get(), &CompanionAppModel::fullTerminationRequested);

  // Nothing known: a manual check.
  env.release->status.latestVersion = QStringLiteral(" ");
  env.release->status.updateAvailable = true;
  run(model->checkForUpdates());
  EXPECT_EQ(model->noticeMessage(), "Velmarin Connect the latest build is ready to install.");
  EXPECT_EQ(model->updateInstallState(), UpdateInstallState::idle());

  // An https download installs; the app quits for the installer.
  ResolvedReleaseStatus release;
  release.latestVersion = QStringLiteral("2.1.0");
  release.updateAvailable = true;
  release.downloadURL = QStringLiteral(" https://velmarin.example/d/VelmarinConnect-2.1.0.dmg ");
  stage(*model).setReleaseStatus(release);
  model->openUpdateAction();
  // The state already reads installing when the call returns. Only after relaunchPause does it
  // change to relaunching and ask the app to quit, once, with the installer launched for 2.1.0.
  EXPECT_EQ(model->updateInstallState(), UpdateInstallState::installing("2.1.0"));
  env.timers->advance(env.timings.relaunchPause);
  ASSERT_EQ(quit.count(), 1);
  EXPECT_EQ(model->updateInstallState(), UpdateInstallState::relaunching("2.1.0"));
  ASSERT_EQ(env.installer->launches.size(), 1);
  EXPECT_EQ(env.installer->launches[0].second, "2.1.0");

  // A busy state ignores checks and installs.
  run(model->checkForUpdates());
  // The one entry comes from the manual check at the start. It would grow to two if a check went
  // through while the app is relaunching.
  EXPECT_EQ(env.release->installedVersions.size(), 1);

  // A failed download: failed state, the error shown, nothing quit.
  stage(*model).setUpdateInstallState(UpdateInstallState::idle());
  env.installer->failure = QStringLiteral("The update download could not be completed.");
  model->openUpdateAction();
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->updateInstallState().kind() == UpdateInstallState::Kind::Failed; }, 5000));
  EXPECT_EQ(model->errorMessage(), "The update download could not be completed.");
  EXPECT_FALSE(model->noticeMessage());
  EXPECT_EQ(quit.count(), 1);

  // Not https, or no download at all: the page opens instead.
  model->dismissError();
  // The first release has an http download, so its page is opened. The second has no download, and
  // its page is a file address, which is refused too, so the downloads page is used. The list
  // below holds both in that order.
  release.downloadURL = QStringLiteral("http://velmarin.example/d.dmg");
  release.primaryActionURL = QStringLiteral("https://velmarin.example/releases/2.1.0");
  stage(*model).setReleaseStatus(release);
  model->openUpdateAction();
  release.downloadURL.clear();
  release.primaryActionURL = QStringLiteral("file:///Applications");
  stage(*model).setReleaseStatus(release);
  model->openUpdateAction();
  EXPECT_EQ(env.workspace->opened, (QList<QUrl>{QUrl("https://velmarin.example/releases/2.1.0"),
                                                QUrl("https://velmarin.example/downloads#sec-macos")}));

  // A failed check shows its text or the fallback.
  env.release->failure = QStringLiteral("  ");
  run(model->checkForUpdates());
  EXPECT_EQ(model->updateInstallState(), UpdateInstallState::failed("Could not check for updates."));
  EXPECT_EQ(model->errorMessage(), "Could not check for updates.");
}

// The download is https and the update is even required, but without support for installing inside
// the app it must not start the installer. The release names no page of its own, so the downloads
// page opens.
TEST_F(ModelTest, WithoutInAppInstallTheUpdateButtonOpensTheReleasePage) {
  model = makeModel();
  ResolvedReleaseStatus release;
  release.updateRequired = true;
  release.downloadURL = QStringLiteral("https://velmarin.example/d.dmg");
  stage(*model).setReleaseStatus(release);
  model->openUpdateAction();
  EXPECT_TRUE(env.installer->launches.isEmpty());
  EXPECT_EQ(env.workspace->opened, QList<QUrl>{QUrl("https://velmarin.example/downloads#sec-macos")});
}

TEST_F(ModelTest, LoginItemAndStepActions) {
  model = makeModel();
  run(model->setLaunchAtLogin(true));
  EXPECT_TRUE(model->launchAtLoginEnabled());
  EXPECT_EQ(model->launchAtLoginStatus(), "Velmarin Connect launches automatically when you log in.");
  EXPECT_EQ(model->noticeMessage(), "Velmarin Connect will launch when you log in.");
  // A failed change leaves the switch showing the real state, still on, and passes the system's
  // text on with its trailing blank.
  env.loginItems->failure = platform::AppError::system("The operation couldn’t be completed. ");
  run(model->setLaunchAtLogin(false));
  EXPECT_EQ(model->errorMessage(), "The operation couldn’t be completed. ");
  EXPECT_TRUE(model->launchAtLoginEnabled());

  model->setSelectedSection(DashboardSection::Ready);
  model->goToPreviousStep();
  EXPECT_EQ(model->selectedSection(), DashboardSection::Clients);
  EXPECT_EQ(model->onboardingStepIndex(), 2);
  model->setSelectedSection(DashboardSection::Guide);
  model->goToPreviousStep();
  EXPECT_EQ(model->selectedSection(), DashboardSection::Guide);

  model->revealLogs();
  model->revealDataDirectory();
  EXPECT_EQ(env.workspace->revealed, (QStringList{env.paths.companionLogFile, env.paths.companionDataDirectory}));
  model->openBrowserDashboard();
  model->openDownloadsPage();
  EXPECT_EQ(env.workspace->opened, (QList<QUrl>{env.companionUrl, env.paths.downloadsUrl}));

  // The second shutdown does nothing: the process is stopped once. TearDown relies on this, since
  // it shuts the same model down again.
  run(model->shutdown());
  run(model->shutdown());
  EXPECT_EQ(env.process->calls, QStringList{"stop"});
}

// Answers "/v1/runtime" at once with a refusal and never answers anything
// else; counts the connections the client closed on it.
class RuntimeRefusedOthersSilent {
 public:
  // Port 0 lets the system pick a free port, which url() reads back. The handlers keep a pointer
  // to this object, so it has to stay where it was created while the server is in use.
  RuntimeRefusedOthersSilent() {
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
          // peek leaves the bytes in the buffer, since only the start of the request matters. The
          // blank after the path keeps longer paths from matching. Other requests get no reply and
          // their connections stay open.
          if (socket->peek(64).startsWith("GET /v1/runtime "))
            socket->write("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 18\r\nConnection: close\r\n\r\n"
                          "database is locked");
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
          // Counts closed connections of both kinds. A full count is three: the refused runtime
          // read and the two silent reads once the model gives them up.
          ++closed;
          // The socket is in the middle of emitting its own signal, so it is deleted later from
          // the event loop and not here.
          socket->deleteLater();
        });
      }
    });
  }
  QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort())); }

  QTcpServer server;
  int closed = 0;
};

TEST_F(ModelTest, AFailedRuntimeReadCancelsTheHealthAndDiagnosticsReads) {
  RuntimeRefusedOthersSilent companionWithSilentReads;
  env.timings.apiRequestLimit = std::chrono::minutes(10);  // the silent reads would hold the refresh this long
  env.companionUrl = companionWithSilentReads.url();
  model = env.makeModel();
  bool ended = false;
  platform::AppError error;
  // A flag is watched because waiting for the task directly would block for up to ten minutes if
  // the silent reads were not cancelled. This way the test fails after five seconds. Both results
  // are passed as reference parameters, which stay valid after the lambda is gone.
  auto watcher = [](QCoro::Task<platform::AppError> refresh, bool& ended,
                    platform::AppError& error) -> QCoro::Task<void> {
    error = co_await std::move(refresh);
    ended = true;
  }(model->refresh(true), ended, error);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 5000));
  EXPECT_EQ(error.message(), "database is locked");
  EXPECT_EQ(model->errorMessage(), "database is locked");
  // The two other requests were given up, not left running.
  EXPECT_TRUE(QTest::qWaitFor([&] { return companionWithSilentReads.closed >= 3; }, 5000));
}

// The message belongs to the previous run and nothing will report it again. A successful pass of
// the refresh loop must therefore not clear it, unlike an error the loop or the start has set.
TEST_F(ModelTest, AFailedUpdateOfThePreviousRunStaysUntilRead) {
  QFile file(QDir(env.paths.updatesDirectory).filePath("last-update-result.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("failure\t1.4.0\tThe disk image could not be mounted.\n");
  file.close();
  model = makeModel();
  model->startIfNeeded();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isBusy(); }, 5000));
  const int reads = companion.count("/v1/runtime");
  env.timers->advance(env.timings.refreshInterval);
  ASSERT_TRUE(QTest::qWaitFor([&] { return companion.count("/v1/runtime") > reads && !model->isRefreshing(); }, 5000));
  EXPECT_EQ(model->errorMessage(), "The disk image could not be mounted.");
}

TEST_F(ModelTest, ACompanionThatStopsAnsweringIsShownAsNotAnsweringEverywhere) {
  // Held by a pointer so the test can destroy the server halfway while the model still has its
  // address.
  auto stub = std::make_unique<StubCompanion>();
  stub->setRuntime(runtimeJson("paired", QString(), {clientJson("a", "NAS")}));
  env.companionUrl = stub->url();
  model = env.makeModel();
  run(model->refresh(true));
  ASSERT_TRUE(model->isCompanionAnswering());
  EXPECT_EQ(clientStatusLabel(model->currentClients().first()), "Reachable");
  EXPECT_FALSE(model->errorOffersRestart());

  stub.reset();  // killed: the port refuses
  QSignalSpy status(model.get(), &CompanionAppModel::statusPresentationDidChange);
  // With false the error is returned but not put on the banner. That is why errorOffersRestart is
  // still false below and turns true only once the same text has been set as the error message.
  const platform::AppError error = QCoro::waitFor(model->refresh(false));
  ASSERT_TRUE(error);
  EXPECT_FALSE(model->isCompanionAnswering());
  // A lower bound only: the status must be announced so that the views update, but how many times
  // is left open.
  EXPECT_GE(status.count(), 1);
  EXPECT_EQ(model->quickStatusTitle(), "Not answering");
  EXPECT_EQ(model->healthTint(), StatusTint::Red);
  EXPECT_EQ(model->menuBarStatusTint(), StatusTint::Red);
  EXPECT_EQ(model->connectionModeLabel(), "Offline");
  EXPECT_EQ(model->relayStatusLabel(), "Offline");
  EXPECT_EQ(model->localAccessLabel(), "Unavailable");
  EXPECT_EQ(model->relayStatusDescription(), notAnsweringDescription());
  // The stored client still carries its last good result. It is shown as "Unknown" because nothing
  // confirms it while the companion is silent.
  EXPECT_EQ(clientStatusLabel(model->currentClients().first()), "Unknown");
  // What the companion stores still shows; the loop's failure offers the restart.
  EXPECT_TRUE(model->isPaired());
  EXPECT_FALSE(model->errorOffersRestart());
  stage(*model).setErrorMessage(error.message());
  EXPECT_TRUE(model->errorOffersRestart());
}

// The counterpart to the start-up tests, where a successful pass clears the banner. Here the pass
// succeeds too, but the error came from an action the user started, so only dismissError removes
// it.
TEST_F(ModelTest, AnActionsErrorStaysUntilReadWhileTheLoopClearsOnlyItsOwn) {
  model = makeModel();
  model->startIfNeeded();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isBusy(); }, 5000));
  companion.failRoute("/v1/pairing/begin", 502, "The hosted pairing service could not be reached.");
  run(model->beginPairing());
  const int reads = companion.count("/v1/runtime");
  env.timers->advance(env.timings.refreshInterval);
  ASSERT_TRUE(QTest::qWaitFor([&] { return companion.count("/v1/runtime") > reads && !model->isRefreshing(); }, 5000));
  EXPECT_EQ(model->errorMessage(), "The hosted pairing service could not be reached.");
  model->dismissError();
  EXPECT_FALSE(model->errorMessage());
}

// The probe request itself succeeds; what counts is the client's last_error in the state read
// afterwards. The result is then an error made of the usual sentence and the client's trouble.
// Testing all clients reports NAS even though Seedbox is fine.
TEST_F(ModelTest, AClientTestThatLeavesAClientNeedingAttentionIsNoSuccess) {
  QJsonObject failing = clientJson("a", "NAS");
  failing["last_error"] = "connection refused";
  companion.setRuntime(runtimeJson("paired", QString(), {failing, clientJson("b", "Seedbox")}));
  model = makeModel();
  run(model->refresh(true));
  const auto clients = model->currentClients();
  run(model->probeClient(clients[0]));
  EXPECT_FALSE(model->noticeMessage());
  EXPECT_EQ(model->errorMessage(), "NAS was tested again. NAS needs attention: connection refused");
  run(model->probeClient(clients[1]));
  EXPECT_EQ(model->noticeMessage(), "Seedbox was tested again.");
  EXPECT_FALSE(model->errorMessage());
  run(model->probeAllClients());
  EXPECT_EQ(model->errorMessage(), "All configured clients were tested. NAS needs attention: connection refused");
}

// The step is moved only when the companion's state changes. Unpaired leads to Pairing, the user
// goes back to Guide, and a refresh with the same state leaves it there. The new pending code is a
// change and moves it to Pairing again.
TEST_F(ModelTest, TheSetupStepFollowsTheCompanionsChangesNotEveryRefresh) {
  env.pendingPreferences->set("didCompleteInitialSetup", true);
  companion.setRuntime(runtimeJson("unpaired", QString(), {}));
  model = makeModel();
  run(model->refresh(true));
  EXPECT_EQ(model->selectedSection(), DashboardSection::Pairing);
  model->goToPreviousStep();
  run(model->refresh(true));
  EXPECT_EQ(model->selectedSection(), DashboardSection::Guide);  // the user's "Back" stands
  companion.setRuntime(runtimeJson("pending", "ABC-123", {}));
  run(model->refresh(true));
  EXPECT_EQ(model->selectedSection(), DashboardSection::Pairing);
}

// The same state as an installation that was already set up, but reached in two refreshes. The
// client arrives while the setup is in progress, so the setup is not taken as finished and nothing
// is stored; the user ends it.
TEST_F(ModelTest, TheFirstClientAddedDuringTheSetupLeadsToTheReadyStep) {
  env.pendingPreferences->set("didCompleteInitialSetup", true);
  companion.setRuntime(runtimeJson("paired", QString(), {}));
  model = makeModel();
  run(model->refresh(true));
  EXPECT_EQ(model->selectedSection(), DashboardSection::Clients);
  companion.setRuntime(runtimeJson("paired", QString(), {clientJson("a", "NAS")}));
  run(model->refresh(true));
  EXPECT_FALSE(model->hasCompletedGuidedExperience());
  EXPECT_FALSE(env.preferences->has("didCompleteGuidedExperience"));
}

// Both clients carry the label "NAS" and differ only in their ids, so a guard keyed by action or
// label would drop the second probe. Three calls must give two requests: one per client, with the
// repeated one ignored.
TEST_F(ModelTest, ActionsAreToldApartByWhatTheyActOn) {
  companion.setRuntime(runtimeJson("paired", QString(), {clientJson("a", "NAS"), clientJson("b", "NAS")}));
  model = makeModel();
  run(model->refresh(true));
  const auto clients = model->currentClients();
  auto first = model->probeClient(clients[0]);
  auto second = model->probeClient(clients[1]);
  auto again = model->probeClient(clients[1]);  // a double click
  run(std::move(first));
  run(std::move(second));
  run(std::move(again));
  EXPECT_EQ(companion.count("/v1/clients/probe"), 2);

  // A second restart starts another one.
  auto restart = model->restartCompanion();
  auto another = model->restartCompanion();
  run(std::move(restart));
  run(std::move(another));
  // Restarts are not merged like a repeated pairing or probe: the second call stops the process
  // again even though the first was started just before it.
  EXPECT_EQ(env.process->calls.count("stop"), 2);
}

}  // namespace
}  // namespace vc::macos::app
