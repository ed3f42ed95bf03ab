// The main user road once against the real companion built here, paired
// through the hosted-service double, with a real Transmission daemon as the
// client: start, name, pair, add, test and remove a client, unpair.
#include "companion/testing/daemons/daemon.h"
#include "companion/testing/hosted_service/hosted_double.h"
#include "macos/app/companion_app_model.h"
#include "macos/app/status_texts.h"
#include "macos/app/testing/app_fakes.h"
#include "macos/app/testing/companion_process.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace vc::macos::app {
namespace {

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

// Runs the event loop while waiting, so replies and queued calls still arrive; false means the
// time ran out.
template <class Pred>
bool waitFor(Pred pred, int ms) {
  return QTest::qWaitFor(pred, ms);
}

TEST(ModelAgainstTheCompanion, TheMainUserRoad) {
  // The hosted double has to be up before the companion, which gets the double's address and port
  // on its command line.
  auto hosted = vc::testing::HostedDouble::Start();
  ASSERT_TRUE(hosted.ok()) << hosted.error().Text();
  auto daemon = vc::testing::Daemon::Start(vc::testing::DaemonKind::kTransmission);
  ASSERT_TRUE(daemon.ok()) << daemon.error().Text();

  // Declared before the companion so that it is destroyed after it: the child must have stopped
  // before its home folder is removed.
  QTemporaryDir home;
  testing::CompanionProcess companion(home.path(), (*hosted)->BaseUrl(), (*hosted)->Port());
  ASSERT_TRUE(companion.started());

  testing::FakeAppEnvironment env;
  env.companionUrl = companion.url();
  env.timings.noticeDuration = std::chrono::milliseconds(600000);  // notices stay to be read
  auto model = env.makeModel();

  // The companion answers with a readable snapshot once its supervisor has run.
  bool readable = false;
  // A false result from refresh() counts as success here. Up to 100 tries with a 100 ms pause give
  // the companion ten seconds or more to come up, and the start below then meets one that already
  // answers.
  for (int i = 0; i < 100 && !readable; ++i) {
    readable = !QCoro::waitFor(model->refresh(false));
    if (!readable) QTest::qWait(100);
  }
  ASSERT_TRUE(readable) << "no readable snapshot from the companion";

  model->startIfNeeded();
  ASSERT_TRUE(waitFor([&] { return !model->isBusy() && model->runtime(); }, 15000));
  EXPECT_FALSE(model->errorMessage());
  EXPECT_EQ(model->pairingStatusLabel(), "Not Paired");
  EXPECT_EQ(model->selectedSection(), DashboardSection::Guide);

  // Name the computer in the first step.
  model->setOnboardingDisplayNameDraft(QStringLiteral("  Road Test Mac "));
  QCoro::waitFor(model->completeOnboarding());
  // The dereference after << runs only when the assertion fails, which is just when the optional
  // holds a message.
  ASSERT_FALSE(model->onboardingErrorMessage()) << model->onboardingErrorMessage()->toStdString();
  EXPECT_EQ(model->runtime()->identity.displayName, "Road Test Mac");
  EXPECT_EQ(model->selectedSection(), DashboardSection::Pairing);

  // Pair through the hosted service.
  QCoro::waitFor(model->beginPairing());
  ASSERT_FALSE(model->errorMessage()) << model->errorMessage()->toStdString();
  ASSERT_TRUE(model->isPairingPending());
  const QString code = *model->runtime()->identity.pairing.code;
  ASSERT_TRUE(model->pairingLink());
  EXPECT_EQ(model->pairingLink()->code, code);
  ASSERT_TRUE(model->pairingQRCode());
  // Looked up on the double by the code the model shows, which proves that the trimmed name
  // travelled through the companion to the hosted service.
  const auto record = (*hosted)->Get("/_fake/pairing/" + code.toStdString());
  ASSERT_TRUE(record.ok()) << record.error().Text();
  EXPECT_EQ((*record)["display_name"], "Road Test Mac");
  // Plays the other device's part by marking the pairing record as completed.
  ASSERT_TRUE((*hosted)->Post("/_fake/pairing/" + code.toStdString(),
                              {{"mode", "completed"}, {"companion_id", "cmp-road-test"}}).ok());
  // The model's own loops run on fake timers that nobody advances here, so the condition has to
  // refresh by itself on every pass until the companion has noticed the completed pairing.
  ASSERT_TRUE(waitFor(
      [&] {
        QCoro::waitFor(model->refresh(true));
        return model->isPaired();
      },
      30000));
  EXPECT_EQ(model->pairingStatusDetail(), "Companion ID: cmp-road-test");
  EXPECT_FALSE(model->pairingLink());
  EXPECT_EQ(model->selectedSection(), DashboardSection::Pairing);  // the user leaves pairing himself

  // A client the companion refuses: its own sentence, the editor stays.
  ClientDraft bad = ClientDraft::forNewClient();
  // Port 0 is put in on purpose; the draft does no range check, so the refusal comes back from the
  // companion.
  bad.label = QStringLiteral("Nothing");
  bad.port = 0;
  model->setClientDraft(bad);
  QCoro::waitFor(model->saveClientDraft(bad));
  ASSERT_TRUE(model->errorMessage());
  // The generic sentence here would mean that the companion's own reason got lost on the way.
  EXPECT_NE(model->errorMessage(), "Could not save the torrent client.");
  EXPECT_TRUE(model->clientDraft());
  EXPECT_TRUE(model->currentClients().isEmpty());

  // Add the Transmission daemon, test it, remove it.
  ClientDraft draft = ClientDraft::forNewClient();
  // A new draft starts with the qBittorrent type and port 8080, so type, host and port are all
  // replaced by the daemon's.
  draft.label = QStringLiteral("Seedbox");
  draft.type = model::ClientType::transmission;
  draft.host = QString::fromStdString((*daemon)->host());
  draft.port = (*daemon)->port();
  draft.username = QString::fromStdString((*daemon)->username());
  draft.password = QString::fromStdString((*daemon)->password());
  model->setClientDraft(draft);
  QCoro::waitFor(model->saveClientDraft(draft));
  ASSERT_FALSE(model->errorMessage()) << model->errorMessage()->toStdString();
  EXPECT_EQ(model->noticeMessage(), "Torrent client saved.");
  EXPECT_FALSE(model->clientDraft());
  EXPECT_EQ(model->selectedSection(), DashboardSection::Clients);
  // Fatal on purpose, because first() below needs an entry in the list.
  ASSERT_EQ(model->currentClients().size(), 1);
  const model::ClientConfig saved = model->currentClients().first();
  EXPECT_EQ(saved.hostKind, model::HostKind::local);

  // The saved copy is used for both the probe and the removal, so it does not depend on the list
  // that a refresh may replace. Reachable is checked on the list's current entry instead, since
  // the copy still has the state from before the probe.
  QCoro::waitFor(model->probeClient(saved));
  ASSERT_FALSE(model->errorMessage()) << model->errorMessage()->toStdString();
  EXPECT_EQ(model->noticeMessage(), "Seedbox was tested again.");
  EXPECT_EQ(clientStatusLabel(model->currentClients().first()), "Reachable");
  EXPECT_EQ(model->completedSteps(), 4);

  QCoro::waitFor(model->deleteClient(saved));
  EXPECT_EQ(model->noticeMessage(), "Seedbox was removed.");
  EXPECT_TRUE(model->currentClients().isEmpty());

  // Unpair.
  QCoro::waitFor(model->resetPairing());
  ASSERT_FALSE(model->errorMessage()) << model->errorMessage()->toStdString();
  EXPECT_EQ(model->noticeMessage(),
            "The companion was unpaired. Pair again from Velmarin on Android when you are ready.");
  EXPECT_FALSE(model->isPaired());
  // The computer already has its name, so losing the pairing leads back to Pairing and not to
  // Guide.
  EXPECT_EQ(model->selectedSection(), DashboardSection::Pairing);

  QCoro::waitFor(model->shutdown());
  // The model controls only the fake process, so this checks the request to stop; the real
  // companion ends with its own object.
  EXPECT_EQ(env.process->calls.back(), "stop");
}

}  // namespace
}  // namespace vc::macos::app
