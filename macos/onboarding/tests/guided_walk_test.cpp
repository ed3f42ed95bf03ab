// The guided setup walked once against real peers: the companion program built
// here (its own home, a free loopback admin port), the hosted-service double
// for pairing, and a real Transmission daemon as the torrent client. The views
// drive the state object; nothing is scripted inside the app.
#include "onboarding_fixture.h"

#include "companion/testing/daemons/daemon.h"
#include "companion/testing/hosted_service/hosted_double.h"
#include "macos/app/testing/companion_process.h"
#include "macos/onboarding/companion_client_row.h"
#include "macos/components/companion_metric_tile.h"
#include "macos/components/companion_text.h"
#include "macos/onboarding/guided_onboarding_view.h"
#include "macos/onboarding/pairing_overlay.h"
#include "macos/testing/widget_test_support.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace vc::macos::onboarding {
namespace {

using app::DashboardSection;
using components::CompanionMetricTile;
using components::CompanionPalette;
using components::CompanionText;
using vc::macos::testing::findShown;
using vc::macos::testing::saveScreenshot;
using vc::macos::testing::settleLayouts;
using vc::macos::testing::showAt;
using namespace std::chrono_literals;

class GuidedWalkTest : public OnboardingFixture {
 protected:
  // Refreshes the model until the condition holds (the companion's supervisor works at its own pace).
  bool refreshUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < limit.count()) {
      (void)QCoro::waitFor(m_model->refresh(false));  // not answering yet: try again
      settleLayouts();
      if (done()) return true;
      QTest::qWait(100);
    }
    return false;
  }
  static QPushButton* button(QWidget* root, const char* name) {
    return findShown<QPushButton>(root, QString::fromLatin1(name));
  }
  // Clicks a button that starts an action and waits until the model is idle again.
  void clickAndSettle(QPushButton* clicked) {
    ASSERT_TRUE(clicked);
    ASSERT_TRUE(clicked->isEnabled());
    clicked->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_model->isBusy() && !m_model->isCompletingOnboarding(); }, 60000));
    settleLayouts();
  }

  // A model of its own, on the companion's address (an environment makes one model).
  vc::macos::testing::FakeAppEnvironment m_walkEnv;
};

TEST_F(GuidedWalkTest, NamePairAddClientReady) {
  auto hosted = vc::testing::HostedDouble::Start();
  ASSERT_TRUE(hosted.ok()) << hosted.error().Text();
  auto transmission = vc::testing::Daemon::Start(vc::testing::DaemonKind::kTransmission);
  ASSERT_TRUE(transmission.ok()) << transmission.error().Text();
  QTemporaryDir home;
  vc::macos::testing::CompanionProcess companion(home.path(), (*hosted)->BaseUrl(), (*hosted)->Port());
  ASSERT_TRUE(companion.started());

  m_walkEnv.companionUrl = companion.url();
  // A loaded machine (or a sanitizer build) answers slowly; notices stay to be seen.
  m_walkEnv.timings.apiRequestLimit = 30s;
  m_walkEnv.timings.noticeDuration = 600s;
  m_model = m_walkEnv.makeModel();

  QWidget page;
  page.setAutoFillBackground(true);
  QPalette palette = page.palette();
  palette.setColor(QPalette::Window, CompanionPalette::canvas());
  page.setPalette(palette);
  auto* layout = new QVBoxLayout(&page);
  layout->setContentsMargins(28, 28, 28, 28);
  auto* view = new CompanionGuidedOnboardingView(*m_model, false);
  layout->addWidget(view);
  showAt(&page, {1100, 900});
  ASSERT_TRUE(refreshUntil([&] { return m_model->runtime().has_value(); }));
  ASSERT_EQ(m_model->selectedSection(), DashboardSection::Guide);
  saveScreenshot(&page, QStringLiteral("walk-1-name"));

  // Step 1: type a name and continue.
  auto* field = findShown<QLineEdit>(view, QStringLiteral("nameField"));
  ASSERT_TRUE(field);
  field->selectAll();
  QTest::keyClicks(field, QStringLiteral("Walk Studio"));
  clickAndSettle(button(view, "primaryButton"));
  ASSERT_FALSE(m_model->onboardingErrorMessage()) << qPrintable(*m_model->onboardingErrorMessage());
  EXPECT_EQ(m_model->runtime()->identity.displayName, QStringLiteral("Walk Studio"));
  ASSERT_EQ(m_model->selectedSection(), DashboardSection::Pairing);

  // Step 2: the pairing code, its link and QR image.
  clickAndSettle(button(view, "primaryButton"));  // Start Pairing
  ASSERT_FALSE(m_model->errorMessage()) << qPrintable(*m_model->errorMessage());
  ASSERT_TRUE(m_model->isPairingPending());
  ASSERT_TRUE(m_model->pairingQRCode());
  const QString code = *m_model->runtime()->identity.pairing.code;
  const auto record = (*hosted)->Get("/_fake/pairing/" + code.toStdString());
  ASSERT_TRUE(record.ok()) << record.error().Text();
  EXPECT_EQ((*record)["display_name"], "Walk Studio");
  auto* shownCode = findShown<CompanionText>(view, QStringLiteral("pairingCode"));
  ASSERT_TRUE(shownCode);
  EXPECT_EQ(shownCode->text(), code);
  EXPECT_TRUE(findShown<QWidget>(view, QStringLiteral("pairingQRImage")));
  saveScreenshot(&page, QStringLiteral("walk-2-pairing"));

  // The popup counts down, a tick a second, while the phone approves.
  QDateTime now = QDateTime::currentDateTimeUtc();
  CompanionPairingOverlay overlay(*m_model,
                                  {QStringLiteral("Open Velmarin on your phone."),
                                   QStringLiteral("Scan the QR code or type the code."),
                                   QStringLiteral("Approve this Mac.")},
                                  [&now] { return now; });
  showAt(&overlay, {1000, 760});
  auto* countdown = findShown<CompanionText>(&overlay, QStringLiteral("countdownLabel"));
  ASSERT_TRUE(countdown);
  EXPECT_TRUE(countdown->text().endsWith(QStringLiteral("remaining"))) << qPrintable(countdown->text());
  const QString before = countdown->text();
  now = now.addSecs(1);
  m_walkEnv.timers->advance(m_walkEnv.timings.countdownTick);
  EXPECT_NE(countdown->text(), before);
  saveScreenshot(&overlay, QStringLiteral("walk-3-popup"));

  ASSERT_TRUE((*hosted)->Post("/_fake/pairing/" + code.toStdString(), {{"mode", "completed"}}).ok());
  ASSERT_TRUE(refreshUntil([&] { return m_model->isPaired(); }));
  EXPECT_TRUE(findShown<QWidget>(&overlay, QStringLiteral("inactiveState")));
  saveScreenshot(&overlay, QStringLiteral("walk-4-popup-approved"));
  overlay.hide();
  EXPECT_TRUE(findShown<QWidget>(view, QStringLiteral("pairedBlock")));
  saveScreenshot(&page, QStringLiteral("walk-5-paired"));
  button(view, "primaryButton")->click();  // Continue
  ASSERT_EQ(m_model->selectedSection(), DashboardSection::Clients);

  // Step 3: add the Transmission daemon (what the editor sheet saves), then test it from its row.
  settleLayouts();
  button(view, "addClientButton")->click();
  ASSERT_TRUE(m_model->clientDraft());
  app::ClientDraft draft = *m_model->clientDraft();
  draft.label = QStringLiteral("Transmission on this Mac");
  draft.type = model::ClientType::transmission;
  draft.host = QString::fromStdString((*transmission)->host());
  draft.port = (*transmission)->port();
  draft.username = QString::fromStdString((*transmission)->username());
  draft.password = QString::fromStdString((*transmission)->password());
  QCoro::waitFor(m_model->saveClientDraft(draft));
  ASSERT_FALSE(m_model->errorMessage()) << qPrintable(*m_model->errorMessage());
  settleLayouts();
  auto rows = view->findChildren<CompanionClientRow*>();
  ASSERT_EQ(rows.size(), 1);
  clickAndSettle(rows.first()->findChild<QPushButton*>(QStringLiteral("testButton")));
  ASSERT_FALSE(m_model->errorMessage()) << qPrintable(*m_model->errorMessage());
  rows = view->findChildren<CompanionClientRow*>();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(m_model->currentClients().first().authState, QStringLiteral("ok"));
  EXPECT_EQ(rows.first()->dotColour(), CompanionPalette::systemGreen());
  saveScreenshot(&page, QStringLiteral("walk-6-clients"));
  button(view, "primaryButton")->click();  // Continue
  ASSERT_EQ(m_model->selectedSection(), DashboardSection::Ready);

  // Step 4: ready; the tiles show what the companion reports.
  ASSERT_TRUE(refreshUntil([&] { return m_model->health() && m_model->health()->clients.total == 1; }));
  auto* clientsTile = findShown<CompanionMetricTile>(view, QStringLiteral("clientsTile"));
  ASSERT_TRUE(clientsTile);
  EXPECT_EQ(clientsTile->value(), QStringLiteral("1"));
  saveScreenshot(&page, QStringLiteral("walk-7-ready"));
  button(view, "primaryButton")->click();  // Open Dashboard
  EXPECT_TRUE(m_model->hasCompletedGuidedExperience());
}

}  // namespace
}  // namespace vc::macos::onboarding
