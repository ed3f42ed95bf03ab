// The guided setup walked once against real peers: the companion program built
// here (its own data folder, a free loopback admin port), the hosted-service
// double for pairing, and a real Transmission daemon as the torrent client.
// The views drive the state object; nothing is scripted inside the app.
#include "onboarding_fixture.h"

#include "companion/testing/daemons/daemon.h"
#include "companion/testing/hosted_service/hosted_double.h"
#include "macos/onboarding/companion_client_row.h"
#include "macos/onboarding/companion_metric_tile.h"
#include "macos/onboarding/companion_text.h"
#include "macos/onboarding/guided_onboarding_view.h"
#include "macos/onboarding/pairing_overlay.h"
#include "macos/testing/widget_test_support.h"

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace vc::macos::onboarding {
namespace {

using app::DashboardSection;
using vc::macos::testing::findShown;
using vc::macos::testing::saveScreenshot;
using vc::macos::testing::settleLayouts;
using vc::macos::testing::showAt;
using namespace std::chrono_literals;

const QString kCompanion =
    QStringLiteral(VC_BINARY_DIR "/companion/cmd/velmarin-connect-companion/velmarin-connect-companion");

int freePort() {
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  return server.serverPort();
}

class GuidedWalkTest : public OnboardingFixture {
 protected:
  // Runs one command of the companion program to its end.
  static QString runCompanion(const QStringList& args) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(kCompanion, args);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAll());
  }
  // Refreshes the model until the condition holds (the companion's supervisor works at its own pace).
  bool refreshUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < limit.count()) {
      try {
        QCoro::waitFor(m_model->refresh(false));
      } catch (...) {
        // Not answering yet, or a snapshot caught half-written: try again.
      }
      settleLayouts();
      if (done()) return true;
      QTest::qWait(200);
    }
    return false;
  }
  QPushButton* button(QWidget* root, const char* name) {
    return findShown<QPushButton>(root, QString::fromLatin1(name));
  }

  vc::macos::testing::FakeAppEnvironment m_walkEnv;
};

TEST_F(GuidedWalkTest, NamePairAddClientReady) {
  auto hosted = vc::testing::HostedDouble::Start();
  ASSERT_TRUE(hosted.ok()) << hosted.error().Text();
  auto transmission = vc::testing::Daemon::Start(vc::testing::DaemonKind::kTransmission);
  ASSERT_TRUE(transmission.ok()) << transmission.error().Text();

  // The companion, pointed at the double before it starts.
  QTemporaryDir data;
  const QString base = QString::fromStdString((*hosted)->BaseUrl());
  runCompanion({QStringLiteral("config"), QStringLiteral("-data-dir"), data.path(),
                QStringLiteral("-backend-api-base"), base});
  const int adminPort = freePort();
  QProcess companion;
  companion.setProcessChannelMode(QProcess::MergedChannels);
  companion.setStandardOutputFile(data.path() + QStringLiteral("/companion.log"));
  companion.start(kCompanion, {QStringLiteral("run"), QStringLiteral("-data-dir"), data.path(),
                               QStringLiteral("-platform"), QStringLiteral("linux_desktop"),
                               QStringLiteral("-host-name"), QStringLiteral("Walk Box"),
                               QStringLiteral("-agent-version"), QStringLiteral(VC_APP_VERSION),
                               QStringLiteral("-admin-listen"), QStringLiteral("127.0.0.1:%1").arg(adminPort)});
  ASSERT_TRUE(companion.waitForStarted(10000));

  // A model of its own, on the companion's address (an environment makes one model).
  m_walkEnv.companionUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(adminPort));
  m_model = m_walkEnv.makeModel();
  m_model->setOnboardingDisplayNameDraft(QStringLiteral("Walk Box"));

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
  saveScreenshot(&page, QStringLiteral("walk-1-name"));

  // Step 1: rename and save.
  auto* field = findShown<QLineEdit>(view, QStringLiteral("nameField"));
  field->selectAll();
  QTest::keyClicks(field, QStringLiteral("Walk Studio"));
  ASSERT_TRUE(button(view, "primaryButton")->isEnabled());
  button(view, "primaryButton")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m_model->isCompletingOnboarding(); }, 20000));
  ASSERT_FALSE(m_model->onboardingErrorMessage()) << qPrintable(*m_model->onboardingErrorMessage());
  EXPECT_EQ(m_model->runtime()->identity.displayName, QStringLiteral("Walk Studio"));
  ASSERT_EQ(m_model->selectedSection(), DashboardSection::Pairing);

  // Step 2: pairing code, link and QR image; the popup counts down meanwhile.
  settleLayouts();
  button(view, "primaryButton")->click();  // Start Pairing
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m_model->isBusy(); }, 20000));
  ASSERT_FALSE(m_model->errorMessage()) << qPrintable(*m_model->errorMessage());
  ASSERT_TRUE(m_model->isPairingPending());
  ASSERT_TRUE(refreshUntil([&] { return m_model->pairingQRCode().has_value(); }));
  const QString code = *m_model->runtime()->identity.pairing.code;
  EXPECT_EQ(findShown<CompanionText>(view, QStringLiteral("pairingCode"))->text(), code);
  EXPECT_TRUE(findShown<QWidget>(view, QStringLiteral("pairingQRImage")));
  saveScreenshot(&page, QStringLiteral("walk-2-pairing"));

  CompanionPairingOverlay overlay(*m_model, {QStringLiteral("Open Velmarin on your phone."),
                                             QStringLiteral("Scan the QR code or type the code."),
                                             QStringLiteral("Approve this Mac.")},
                                  [] { return QDateTime::currentDateTimeUtc(); });
  showAt(&overlay, {1000, 760});
  auto* countdown = findShown<CompanionText>(&overlay, QStringLiteral("countdownLabel"));
  ASSERT_TRUE(countdown);
  EXPECT_TRUE(countdown->text().endsWith(QStringLiteral("remaining"))) << qPrintable(countdown->text());
  const QString before = countdown->text();
  EXPECT_TRUE(QTest::qWaitFor([&] { return countdown->text() != before; }, 3000));
  saveScreenshot(&overlay, QStringLiteral("walk-3-popup"));

  auto approved = (*hosted)->Post("/_fake/pairing/" + code.toStdString(), {{"mode", "completed"}});
  ASSERT_TRUE(approved.ok()) << approved.error().Text();
  ASSERT_TRUE(refreshUntil([&] { return m_model->isPaired(); }));
  EXPECT_TRUE(findShown<QWidget>(&overlay, QStringLiteral("inactiveState")));
  saveScreenshot(&overlay, QStringLiteral("walk-4-popup-approved"));
  overlay.hide();
  EXPECT_TRUE(findShown<QWidget>(view, QStringLiteral("pairedBlock")));
  saveScreenshot(&page, QStringLiteral("walk-5-paired"));
  button(view, "primaryButton")->click();  // Continue
  ASSERT_EQ(m_model->selectedSection(), DashboardSection::Clients);

  // Step 3: add the Transmission daemon (the editor sheet's save), then test it from its row.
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
  rows.first()->findChild<QPushButton*>(QStringLiteral("testButton"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m_model->isBusy(); }, 30000));
  ASSERT_FALSE(m_model->errorMessage()) << qPrintable(*m_model->errorMessage());
  settleLayouts();
  rows = view->findChildren<CompanionClientRow*>();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(m_model->currentClients().first().authState, QStringLiteral("ok"));
  EXPECT_EQ(rows.first()->dotColour(), CompanionPalette::systemGreen());
  saveScreenshot(&page, QStringLiteral("walk-6-clients"));
  button(view, "primaryButton")->click();  // Continue
  ASSERT_EQ(m_model->selectedSection(), DashboardSection::Ready);

  // Step 4: ready; the tiles show what the companion reports.
  ASSERT_TRUE(refreshUntil([&] { return m_model->health() && m_model->health()->clients.total == 1; }));
  EXPECT_EQ(findShown<CompanionMetricTile>(view, QStringLiteral("clientsTile"))->value(), QStringLiteral("1"));
  saveScreenshot(&page, QStringLiteral("walk-7-ready"));
  button(view, "primaryButton")->click();  // Open Dashboard
  EXPECT_TRUE(m_model->hasCompletedGuidedExperience());

  companion.terminate();
  companion.waitForFinished(10000);
}

}  // namespace
}  // namespace vc::macos::onboarding
