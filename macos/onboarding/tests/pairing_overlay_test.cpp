// The pairing popup: header, status panel with the countdown on an injected
// clock, the panels and buttons per model state, and the ways of closing it.
#include "onboarding_fixture.h"
#include "macos/app/testing/model_test_access.h"

#include "macos/components/companion_status_pill.h"
#include "macos/components/companion_surfaces.h"
#include "macos/components/companion_text.h"
#include "macos/onboarding/pairing_overlay.h"
#include "macos/testing/widget_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace vc::macos::onboarding {
namespace {

using model::PairingStatus;
using components::CompanionPalette;
using components::CompanionStatusPill;
using components::CompanionSurfaceCard;
using components::CompanionText;
using vc::macos::testing::findShown;
using vc::macos::testing::saveScreenshot;
using vc::macos::testing::showAt;
using namespace std::chrono_literals;

const QStringList kInstructions = {
    QStringLiteral("Open Velmarin on your Android phone."),
    QStringLiteral("Go to Settings, then Connect a computer, and scan the QR code or type the manual code shown "
                   "here."),
    QStringLiteral("Approve this Mac.")};

class PairingOverlayTest : public OnboardingFixture {
 protected:
  // Creates the overlay that button(), text() and shown() search, so it has to run before any of
  // them. Staging may come before or after it.
  CompanionPairingOverlay* show(QSize size = {1000, 760}, QStringList instructions = kInstructions) {
    // The clock callback reads m_now at each call, so a test moves time by assigning m_now. The
    // 5ms is the redraw tick, which runs on the fake timers and not on m_now.
    m_overlay = std::make_unique<CompanionPairingOverlay>(
        *m_model, std::move(instructions), [this] { return m_now; }, 5ms);
    // Set here so that a later check for a cleared flag proves the popup cleared it, and not that
    // it was never set.
    m_model->setIsPairingOverlayPresented(true);
    showAt(m_overlay.get(), size);
    return m_overlay.get();
  }
  // Finds visible widgets only and gives null otherwise, as do the two lookups below.
  QPushButton* button(const char* name) const {
    return findShown<QPushButton>(m_overlay.get(), QString::fromLatin1(name));
  }
  CompanionText* text(const char* name) const {
    return findShown<CompanionText>(m_overlay.get(), QString::fromLatin1(name));
  }
  bool shown(const char* name) const {
    return findShown<QWidget>(m_overlay.get(), QString::fromLatin1(name)) != nullptr;
  }
  // Stages a pending pairing with 272 seconds left on m_now, which is 04:32 on the countdown.
  // Without the QR image the model has a link but nothing to draw.
  void pendingWithLink(bool withQr) {
    stage(*m_model).setRuntime(runtimeWith(PairingStatus::pending, QStringLiteral("K7Q2ZX"), m_now.addSecs(272)));
    model::PairingLinkPayload link;
    link.code = QStringLiteral("K7Q2ZX");
    link.webUrl = QStringLiteral("https://velmarin.example/pair?code=K7Q2ZX");
    stage(*m_model).setPairingLink(link);
    if (withQr) stage(*m_model).setPairingQRCode(qrImage());
  }

  // A fixed start keeps the expected times exact: 15:41 plus 61 seconds is 15:42:01, which the
  // label shows as 3:42 PM.
  QDateTime m_now = QDateTime(QDate(2026, 5, 1), QTime(15, 41), QTimeZone::utc());
  std::unique_ptr<CompanionPairingOverlay> m_overlay;
};

TEST_F(PairingOverlayTest, CountdownFollowsTheInjectedClock) {
  struct Case {
    // Distance from m_now to the expiry; zero or less means the code has run out.
    qint64 aheadMillis;
    const char* text;
    CountdownTone tone;
  };
  // Part seconds round up: 59,200 ms counts as 60 seconds and reads 01:00, already in the ending
  // tone, while 60,500 ms counts as 61 and is still normal. From an hour on, the text gains an
  // hours field that does not wrap into days, so 90,061 seconds read 25:01:01.
  const Case cases[] = {{59'200, "01:00 remaining", CountdownTone::ending},
                        {60'500, "01:01 remaining", CountdownTone::normal},
                        {0, "Code expired", CountdownTone::expired},
                        {-700, "Code expired", CountdownTone::expired},
                        {7'200'000, "2:00:00 remaining", CountdownTone::normal},
                        {90'061'000, "25:01:01 remaining", CountdownTone::normal}};
  show();
  for (const Case& c : cases) {
    // No timer is advanced between staging and reading, so a new runtime has to redraw the panel
    // at once, without waiting for the tick.
    stage(*m_model).setRuntime(runtimeWith(PairingStatus::pending, QStringLiteral("K7Q2ZX"), m_now.addMSecs(c.aheadMillis)));
    ASSERT_TRUE(text("countdownLabel")) << c.aheadMillis;
    EXPECT_EQ(text("countdownLabel")->text(), QString::fromLatin1(c.text)) << c.aheadMillis;
    EXPECT_EQ(text("countdownLabel")->color(), countdownColour(c.tone)) << c.aheadMillis;
    // The expiry time stays on show even after the countdown has turned to "Code expired".
    EXPECT_TRUE(text("expiresAtLabel")->text().startsWith(QStringLiteral("Expires at "))) << c.aheadMillis;
    EXPECT_FALSE(shown("preparingTimerLabel"));
  }
  // The panel redraws on its own tick as the clock moves on.
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::pending, QStringLiteral("K7Q2ZX"), m_now.addSecs(61)));
  EXPECT_EQ(text("countdownLabel")->text(), QStringLiteral("01:01 remaining"));
  EXPECT_EQ(text("expiresAtLabel")->text(), QStringLiteral("Expires at 3:42 PM"));
  // Moving the clock alone changes nothing on screen. The text is redrawn when the fake timers
  // reach the 5ms tick, here as 4ms plus 1ms, and then shows 61 - 2 = 59 seconds.
  m_now = m_now.addSecs(2);
  m_env.timers->advance(4ms);
  EXPECT_EQ(text("countdownLabel")->text(), QStringLiteral("01:01 remaining"));  // not yet its tick
  m_env.timers->advance(1ms);
  EXPECT_EQ(text("countdownLabel")->text(), QStringLiteral("00:59 remaining"));
  EXPECT_EQ(text("countdownLabel")->color(), CompanionPalette::systemOrange());
  // A hidden popup must not keep its tick running.
  m_overlay->hide();
  EXPECT_FALSE(m_overlay->isCountdownRunning());
}

// No clock is passed, so an expiry 300 seconds after the model's own time reads exactly 05:00 only
// if the overlay asks the same clock. The overlay is a local here and m_overlay stays empty, which
// is why the lookups go to findShown directly.
TEST_F(PairingOverlayTest, ByDefaultTheCountdownReadsTheModelsClock) {
  const QDateTime modelNow = m_model->clock().now();
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::pending, QStringLiteral("K7Q2ZX"), modelNow.addSecs(300)));
  CompanionPairingOverlay overlay(*m_model, kInstructions);
  showAt(&overlay, {1000, 760});
  EXPECT_EQ(findShown<CompanionText>(&overlay, QStringLiteral("countdownLabel"))->text(),
            QStringLiteral("05:00 remaining"));
  EXPECT_TRUE(overlay.isCountdownRunning());
}

// A code alone is enough to copy it or to cancel. The two link buttons stay disabled until there
// is a link, and a missing expiry gives the preparing label in place of both the countdown and the
// expiry time.
TEST_F(PairingOverlayTest, PendingWithoutLinkOrExpiry) {
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::pending, QStringLiteral("K7Q2ZX")));
  show();
  EXPECT_TRUE(shown("approvalStatusPanel"));
  EXPECT_EQ(text("preparingTimerLabel")->text(), QStringLiteral("Preparing expiry timer"));
  EXPECT_FALSE(shown("countdownLabel"));
  EXPECT_FALSE(shown("expiresAtLabel"));
  EXPECT_EQ(findShown<QLabel>(m_overlay.get(), QStringLiteral("manualCode"))->text(), QStringLiteral("K7Q2ZX"));
  EXPECT_TRUE(shown("qrPlaceholder"));
  EXPECT_FALSE(shown("qrImage"));
  EXPECT_TRUE(button("copyCodeButton")->isEnabled());
  EXPECT_TRUE(button("cancelPairingButton")->isEnabled());
  EXPECT_FALSE(button("openOnPhoneButton")->isEnabled());
  EXPECT_FALSE(button("copyLinkButton")->isEnabled());
  auto* pill = findShown<CompanionStatusPill>(m_overlay.get(), QStringLiteral("pairingStatusPill"));
  EXPECT_EQ(pill->title(), QStringLiteral("Waiting"));
  EXPECT_EQ(pill->tint(), CompanionPalette::systemOrange());
  inBothAppearances([&](const QString& a) { saveScreenshot(m_overlay.get(), QStringLiteral("popup-preparing-") + a); });
}

TEST_F(PairingOverlayTest, PendingWithLinkAndQRImage) {
  pendingWithLink(false);
  show();
  // A link without an image: the placeholder stays, the link buttons work.
  EXPECT_TRUE(shown("qrPlaceholder"));
  EXPECT_TRUE(button("openOnPhoneButton")->isEnabled());
  // The image arrives while the popup is already open, and replaces the placeholder without the
  // popup being shown again.
  stage(*m_model).setPairingQRCode(qrImage());
  EXPECT_FALSE(shown("qrPlaceholder"));
  // The widget keeps its fixed size although the staged image is only 25 pixels wide.
  EXPECT_EQ(findShown<QWidget>(m_overlay.get(), QStringLiteral("qrImage"))->size(), QSize(176, 176));
  for (const char* name : {"copyCodeButton", "openOnPhoneButton", "copyLinkButton", "cancelPairingButton"})
    EXPECT_TRUE(button(name)->isEnabled()) << name;
  QStringList lines;
  for (auto* line : m_overlay->findChildren<CompanionText*>(QStringLiteral("instructionLine"))) lines << line->text();
  EXPECT_EQ(lines, kInstructions);
  EXPECT_EQ(text("deviceName")->text(), QStringLiteral("Studio Mac"));

  button("copyLinkButton")->click();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("https://velmarin.example/pair?code=K7Q2ZX"));
  button("copyCodeButton")->click();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("K7Q2ZX"));
  button("openOnPhoneButton")->click();
  EXPECT_EQ(m_env.workspace->opened.size(), 1);
  // Cancelling starts an action that outlasts the click, so the model is busy straight afterwards.
  // The wait below lets it finish before the screenshots are taken.
  button("cancelPairingButton")->click();
  EXPECT_TRUE(m_model->isBusy());
  EXPECT_TRUE(m_model->isPairingOverlayPresented());  // only a later refresh closes it
  EXPECT_TRUE(QTest::qWaitFor([&] { return !m_model->isBusy(); }, 5000));
  inBothAppearances([&](const QString& a) { saveScreenshot(m_overlay.get(), QStringLiteral("popup-pending-") + a); });
}

TEST_F(PairingOverlayTest, CardStaysCentredAndNarrowsWithTheWindow) {
  pendingWithLink(true);
  show({1400, 900});
  const QRect card = m_overlay->card()->geometry();
  const QMargins shadow = CompanionSurfaceCard::shadowMargins();
  // With room to spare the card takes its full width, and its geometry includes the margins kept
  // for the shadow.
  EXPECT_EQ(card.width(), 720 + 48 + shadow.left() + shadow.right());
  EXPECT_NEAR(card.center().x(), 700, 1);
  auto* approval = findShown<QWidget>(m_overlay.get(), QStringLiteral("approvalPanel"));
  auto* qr = findShown<QWidget>(m_overlay.get(), QStringLiteral("qrPanel"));
  // Equal y means the panels sit side by side. The same two pointers are used again after the
  // resize, so the layout has to move these widgets and not build new ones.
  EXPECT_EQ(qr->y(), approval->y());
  EXPECT_EQ(qr->width(), 238);
  m_overlay->resize(560, 1100);
  // The resize reaches the panels through the layouts, so they must settle before any geometry is
  // read.
  vc::macos::testing::settleLayouts();
  // In a narrow window the card keeps 24 pixels free on each side: 24 + 512 + 24 = 560. The QR
  // panel then drops below the approval panel and takes its width.
  EXPECT_EQ(m_overlay->card()->x(), 24);
  EXPECT_EQ(m_overlay->card()->width(), 560 - 48);
  EXPECT_GT(qr->y(), approval->y());
  EXPECT_EQ(qr->width(), approval->width());
  saveScreenshot(m_overlay.get(), QStringLiteral("popup-narrow"));
}

TEST_F(PairingOverlayTest, HeaderNameTrimmedOrLeftOut) {
  struct Case {
    QString name;
    std::optional<QString> shown;
  };
  // A name of nothing but whitespace hides the label, and outer spaces are trimmed. Markup must
  // come through as plain characters. The long name has to stay last, because the checks after the
  // loop read what it leaves on screen.
  const Case cases[] = {{QStringLiteral("  \n "), std::nullopt},
                        {QStringLiteral("  Den Mac  "), QStringLiteral("Den Mac")},
                        {QStringLiteral("<i>x</i> ") + QString(200, u'W'), QStringLiteral("<i>x</i> ") + QString(200, u'W')}};
  show({900, 760});
  for (const Case& c : cases) {
    auto runtime = runtimeWith(PairingStatus::pending, QStringLiteral("K7Q2ZX"));
    runtime.identity.displayName = c.name;
    stage(*m_model).setRuntime(runtime);
    EXPECT_EQ(shown("deviceLabel"), c.shown.has_value());
    // When no name is expected the lookup may return null, so the text is read only for the other
    // cases.
    if (c.shown) {
      EXPECT_EQ(text("deviceName")->text(), *c.shown);
    }
  }
  // Only the drawn text is shortened; text() still returned the full name in the loop.
  EXPECT_TRUE(text("deviceName")->displayedText().endsWith(u'…'));
  // The long name may not push the card past the window less 24 pixels a side, here 852.
  EXPECT_LE(m_overlay->card()->width(), 900 - 48);
  saveScreenshot(m_overlay.get(), QStringLiteral("popup-long-name"));
}

TEST_F(PairingOverlayTest, NoLongerPendingShowsTheInactiveState) {
  pendingWithLink(true);
  show();
  // Only the runtime is replaced; the test does not clear the link and image staged earlier, so
  // the change of status has to be enough to take the pairing content away.
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::paired));
  EXPECT_TRUE(shown("inactiveState"));
  EXPECT_FALSE(shown("approvalStatusPanel"));
  EXPECT_FALSE(shown("pairingContent"));
  auto* pill = findShown<CompanionStatusPill>(m_overlay.get(), QStringLiteral("pairingStatusPill"));
  EXPECT_EQ(pill->title(), QStringLiteral("Paired"));
  EXPECT_EQ(pill->tint(), CompanionPalette::systemGreen());
  inBothAppearances([&](const QString& a) { saveScreenshot(m_overlay.get(), QStringLiteral("popup-inactive-") + a); });
  button("doneButton")->click();
  EXPECT_FALSE(m_model->isPairingOverlayPresented());
}

TEST_F(PairingOverlayTest, ClosingOnlyClearsThePresentedFlag) {
  pendingWithLink(true);
  show();
  // Raises the flag again before each act, so every result stands on its own, and returns true if
  // the act cleared it. The popup widget itself stays visible, which is why the later lookups
  // still find their buttons.
  const auto closeWith = [&](const std::function<void()>& act) {
    m_model->setIsPairingOverlayPresented(true);
    act();
    return !m_model->isPairingOverlayPresented();
  };
  EXPECT_TRUE(closeWith([&] { button("closeButton")->click(); }));
  EXPECT_EQ(button("closeButton")->toolTip(), QStringLiteral("Close"));
  // The key goes to a button inside the card, so Escape has to work from a child and not only from
  // the popup itself.
  EXPECT_TRUE(closeWith([&] { QTest::keyClick(button("copyCodeButton"), Qt::Key_Escape); }));
  // The corner point lies outside the centred card, so this is a click on the backdrop.
  EXPECT_TRUE(closeWith([&] { QTest::mouseClick(m_overlay.get(), Qt::LeftButton, {}, QPoint(4, 4)); }));
  // Qt passes a mouse event that a widget ignores on to its parent, so a click on the card must
  // not end up counting as one on the backdrop.
  EXPECT_FALSE(closeWith([&] {
    QTest::mouseClick(m_overlay->card(), Qt::LeftButton, {}, m_overlay->card()->rect().center());
  }));
  // Closing the popup is not cancelling: the pairing is still pending and no action was started.
  EXPECT_TRUE(m_model->isPairingPending());
  EXPECT_FALSE(m_model->isBusy());
}

TEST_F(PairingOverlayTest, EmptyInstructionListLeavesAnEmptyBox) {
  pendingWithLink(true);
  show({1000, 760}, {});
  // The box is still shown with no lines in it, and keeps a height of 28 pixels instead of
  // collapsing.
  EXPECT_EQ(findShown<QWidget>(m_overlay.get(), QStringLiteral("instructionBox"))->height(), 28);
}

}  // namespace
}  // namespace vc::macos::onboarding
