// The dashboard window: start-up screen or page, the one banner and its
// precedence, the toolbar per model state, the pairing popup over the blurred
// page, the editor sheet per draft, and the model started once.
#include "dashboard_fixture.h"
#include "macos/app/testing/model_test_access.h"

#include "macos/components/companion_status_pill.h"
#include "macos/components/companion_text.h"
#include "macos/components/view_support.h"
#include "macos/dashboard/client_editor_sheet.h"
#include "macos/dashboard/companion_status_banner.h"
#include "macos/dashboard/dashboard_window_view.h"
#include "macos/dashboard/operational_dashboard_view.h"
#include "macos/onboarding/guided_onboarding_view.h"
#include "macos/onboarding/pairing_overlay.h"
#include "macos/platform/desktop_words.h"

#include <QAccessible>
#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsBlurEffect>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <functional>
#include <QToolButton>

namespace vc::macos::dashboard {
namespace {

using app::UpdateInstallState;
using model::PairingStatus;
using vc::macos::testing::isShown;
using vc::macos::testing::saveScreenshot;
using vc::macos::testing::settleLayouts;
using vc::macos::testing::showAt;

// Adds a real window to the staged model. Most state can be staged before or after show(), but an
// error staged before it is lost, because show() ends by clearing the error.
class DashboardWindowTest : public DashboardFixture {
 protected:
  // Opens the window, lets the model's start-up run to its end and hands back the window, which
  // stays owned by m_window.
  DashboardWindowView* show(QSize size = {1180, 820}) {
    m_window = std::make_unique<DashboardWindowView>(*m_model);
    showAt(m_window.get(), size);
    // Showing starts the model; its start-up fails on the closed test port. Start from a clean banner.
    (void)QTest::qWaitFor([this] { return !m_env.process->calls.isEmpty(); }, 5000);
    // The first wait ends as soon as the process fake is called, while the start-up is still under
    // way. Without this second wait its error could arrive after the clearing below and cover what
    // the test staged.
    waitForActions();
    stage(*m_model).setErrorMessage(std::nullopt);
    return m_window.get();
  }
  bool bannerShown() const { return isShown(m_window->banner()); }

  // Declared here, the window is destroyed before the base class's m_model, to which it was given
  // a reference.
  std::unique_ptr<DashboardWindowView> m_window;
};

// The start-up screen needs both to be missing, the snapshot and the error. Either one alone is
// enough to bring the page.
TEST_F(DashboardWindowTest, StartUpScreenOnlyWithoutSnapshotAndWithoutError) {
  struct Case {
    bool runtime;
    std::optional<QString> error;
    bool bootstrap;
    bool banner;
  };
  // In the first row nothing is known yet, so the start-up screen shows. In the third the error
  // alone brings both page and banner, and in the last the snapshot brings the page without a
  // banner.
  const Case cases[] = {{false, std::nullopt, true, false},
                        // A blank message counts as present for the page, not for the banner.
                        {false, QStringLiteral("   \n"), false, false},
                        {false, QStringLiteral("Could not reach the companion."), false, true},
                        {true, std::nullopt, false, false}};
  show();
  for (const Case& c : cases) {
    // Wrapping the snapshot in std::optional gives both branches of the conditional a common type
    // with std::nullopt.
    stage(*m_model).setRuntime(c.runtime ? std::optional(runtimeWith(PairingStatus::unpaired)) : std::nullopt);
    stage(*m_model).setErrorMessage(c.error);
    settleLayouts();
    EXPECT_EQ(m_window->showsBootstrap(), c.bootstrap) << c.error.value_or("none").toStdString();
    // Page and start-up screen exclude each other, so one expected value serves for both checks.
    EXPECT_EQ(isShown(m_window->page()), !c.bootstrap);
    EXPECT_EQ(bannerShown(), c.banner);
    // Refresh is always there.
    EXPECT_TRUE(isShown(m_window->refreshButton()));
  }
}

// An error covers a notice but does not remove it. The test stages the notice first, puts an error
// over it, then dismisses twice: the first click uncovers the notice and the second empties the
// banner.
TEST_F(DashboardWindowTest, OneBannerErrorBeforeNoticeTrimmedAndDismissed) {
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::unpaired));
  show();
  stage(*m_model).setNoticeMessage(QStringLiteral("\n  Torrent client saved.  "));
  ASSERT_TRUE(bannerShown());
  // The title, symbol and tint come with the kind of message, while the text is the staged one
  // without its outer blanks and line breaks.
  EXPECT_EQ(m_window->banner()->title(), "Done");
  EXPECT_EQ(m_window->banner()->message(), "Torrent client saved.");
  EXPECT_EQ(m_window->banner()->symbolName(), "checkmark.circle.fill");
  EXPECT_EQ(m_window->banner()->tint(), components::CompanionPalette::systemBlue());

  stage(*m_model).setErrorMessage(QStringLiteral(" client c9 host is required "));
  EXPECT_EQ(m_window->banner()->title(), "Needs attention");
  EXPECT_EQ(m_window->banner()->message(), "client c9 host is required");
  EXPECT_EQ(m_window->banner()->symbolName(), "exclamationmark.triangle.fill");
  EXPECT_EQ(m_window->banner()->tint(), components::CompanionPalette::systemOrange());
  // Exactly one banner at any time.
  EXPECT_EQ(m_window->findChildren<CompanionStatusBanner*>().size(), 1);

  // The button is looked up among the shown widgets, and again for the second click, so the test
  // does not rely on the banner keeping the same button.
  auto* close = shown<QToolButton>(m_window.get(), "dismissBannerButton");
  ASSERT_TRUE(close);
  EXPECT_EQ(close->toolTip(), "Dismiss");
  QTest::mouseClick(close, Qt::LeftButton);
  // This click takes away the error alone. The notice is still in the model, so the title falls
  // back to "Done".
  EXPECT_FALSE(m_model->errorMessage());
  EXPECT_EQ(m_window->banner()->title(), "Done");
  QTest::mouseClick(shown<QToolButton>(m_window.get(), "dismissBannerButton"), Qt::LeftButton);
  EXPECT_FALSE(m_model->noticeMessage());
  EXPECT_FALSE(bannerShown());
}

// Whatever answers on the admin port may send a whole page as its refusal:
// the banner shows one plain line of it, cut to what a person reads.
TEST_F(DashboardWindowTest, ABannerShowsOneReadableLineOfAnyReplyBody) {
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::unpaired));
  show();
  // The page is grown past 307200 characters, yet the expected text is its first line, "<!DOCTYPE
  // html>", with an ellipsis for the rest.
  QString page = QStringLiteral("<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>\n");
  while (page.size() < 300 * 1024) page += QStringLiteral("<p>The requested URL was not found on this server.</p>\n");
  struct Case {
    const char* name;
    QString message;
    QString shown;
  };
  // The long line of 100000 characters is cut to 300 and an ellipsis, 301 in all. Markup comes
  // through unchanged, which shows that it is not rendered. In the last row the control characters
  // and the three-byte character at the end disappear, but "[31m" stays, as it is made of ordinary
  // printable characters.
  const Case cases[] = {
      {"an HTML page", page, QStringLiteral("<!DOCTYPE html>…")},
      {"one long line", QString(100000, u'x'), QString(300, u'x') + u'…'},
      {"markup stays text", QStringLiteral("<b>bold</b> &amp; <a href='x'>link</a>"),
       QStringLiteral("<b>bold</b> &amp; <a href='x'>link</a>")},
      {"control characters", QString::fromUtf8("bad\x07 \x1b[31mred\xE2\x80\xAE"), QStringLiteral("bad [31mred")},
  };
  for (const Case& c : cases) {
    stage(*m_model).setErrorMessage(c.message);
    settleLayouts();
    ASSERT_TRUE(bannerShown()) << c.name;
    EXPECT_EQ(m_window->banner()->message(), c.shown) << c.name;
    // A screen reader gets the same shortened line as the eye, not the full reply.
    EXPECT_EQ(m_window->banner()->accessibleDescription(), c.shown) << c.name;
    // Even 300 characters that wrap over several lines must leave most of the 820 high window to
    // the page.
    EXPECT_LT(m_window->banner()->height(), 200) << c.name;
  }
  // The loop ended on another message, so the page is staged again for the picture.
  stage(*m_model).setErrorMessage(page);
  settleLayouts();
  saveScreenshot(m_window.get(), QStringLiteral("dashboard-window-html-error"));
}

// Another program on the admin port: start-up ends with the controller's one
// sentence in the banner and the setup's first step stops waiting.
TEST_F(DashboardWindowTest, AStartUpFailureEndsTheWaitWithItsSentence) {
  // The fake process reports this sentence as its start-up error, and the banner must repeat it
  // word for word.
  const QString sentence = QStringLiteral("Another program is using 127.0.0.1:46901, so the companion cannot start there.");
  m_env.process->ensureRunningError = sentence;
  // The window is opened by hand here because show() would clear the very error this test reads.
  m_window = std::make_unique<DashboardWindowView>(*m_model);
  showAt(m_window.get(), {1180, 820});
  // This wait is asserted, unlike the one in show(): without a start-up call there would be no
  // failure to look at.
  ASSERT_TRUE(QTest::qWaitFor([this] { return !m_env.process->calls.isEmpty(); }, 5000));
  waitForActions();
  settleLayouts();
  // There is still no snapshot, so it is the error that ends the start-up screen.
  EXPECT_FALSE(m_window->showsBootstrap());
  ASSERT_TRUE(bannerShown());
  EXPECT_EQ(m_window->banner()->message(), sentence);
  EXPECT_FALSE(isShown(m_window->findChild<QWidget*>("runtimeSpinnerRow")));
  saveScreenshot(m_window.get(), QStringLiteral("dashboard-window-port-taken"));
}

// A notice that times out leaves the controls where they were; the next screen
// or the user's own dismissal gives the room back.
TEST_F(DashboardWindowTest, ControlsStayPutWhenANoticeGoes) {
  // The test measures how far down the content sits and compares that height before, during and
  // after a notice. The order matters, since each measurement relies on the room that the step
  // before it left or gave back.
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::paired, threeClients()));
  show();
  // The start-up's error came and went on the setup screen; the dashboard starts afresh.
  stage(*m_model).setHasCompletedGuidedExperience(true);
  QWidget* content = m_window->operationalDashboard();
  // The lambda captures the content pointer by reference. Setting the pointer to the guided setup
  // further down makes the same lambda measure that page instead.
  const auto top = [&] {
    settleLayouts();
    return content->mapTo(m_window.get(), QPoint()).y();
  };
  const int withoutBanner = top();
  // The banner takes its room above the content, so the content's y grows.
  stage(*m_model).setNoticeMessage(QStringLiteral("All configured clients were tested."));
  const int withBanner = top();
  EXPECT_GT(withBanner, withoutBanner);
  // The fixture's notices last 600000 milliseconds, so none runs out during the test. Clearing the
  // message in the model stands for the time-out, and the content must not jump back up.
  stage(*m_model).setNoticeMessage(std::nullopt);  // its time is up
  EXPECT_FALSE(bannerShown());
  EXPECT_EQ(top(), withBanner);
  // Another notice takes the same room.
  stage(*m_model).setNoticeMessage(QStringLiteral("Torrent client saved."));
  EXPECT_EQ(top(), withBanner);
  // Dismissed by the user: the room goes with it.
  QTest::mouseClick(m_window->banner()->findChild<QAbstractButton*>(QStringLiteral("dismissBannerButton")), Qt::LeftButton);
  EXPECT_FALSE(bannerShown());
  EXPECT_EQ(top(), withoutBanner);
  // A new screen starts without the room.
  stage(*m_model).setErrorMessage(QStringLiteral("Could not reach the companion."));
  // An error that is cleared without a click leaves the banner hidden. Changing to the guided
  // setup right after it checks that no room is carried over to the next screen.
  stage(*m_model).setErrorMessage(std::nullopt);
  stage(*m_model).setHasCompletedGuidedExperience(false);
  content = m_window->guidedOnboarding();
  // This height is taken before the new notice. If the old room were still held, the notice would
  // fit into it, the content would not move and the last check would fail.
  const int guidedTop = top();
  stage(*m_model).setNoticeMessage(QStringLiteral("Saved."));
  EXPECT_GT(top(), guidedTop);
}

// Dismissing the error also resets an update that failed, since that failure has now been read. An
// update still at work must go on as it was.
TEST_F(DashboardWindowTest, DismissingTheErrorEndsOnlyAFailedUpdate) {
  struct Case {
    UpdateInstallState before;
    UpdateInstallState after;
  };
  // The second row shows that a failure without a reason counts as a failure too. The last two
  // rows expect the state they started with.
  const Case cases[] = {{UpdateInstallState::failed("disk full"), UpdateInstallState::idle()},
                        {UpdateInstallState::failed(QString()), UpdateInstallState::idle()},
                        {UpdateInstallState::downloading("2.0.0"), UpdateInstallState::downloading("2.0.0")},
                        {UpdateInstallState::checking(), UpdateInstallState::checking()}};
  show();
  // The click in each pass clears the error, so every pass stages a new one to bring back the
  // banner and its button.
  for (const Case& c : cases) {
    stage(*m_model).setUpdateInstallState(c.before);
    stage(*m_model).setErrorMessage(QStringLiteral("Could not prepare the update."));
    QTest::mouseClick(shown<QToolButton>(m_window.get(), "dismissBannerButton"), Qt::LeftButton);
    EXPECT_TRUE(m_model->updateInstallState() == c.after) << c.before.text().toStdString();
    EXPECT_FALSE(m_model->errorMessage());
  }
  // With no snapshot left, dismissing the only error brings the start-up screen back.
  EXPECT_TRUE(m_window->showsBootstrap());
}

// The release decides whether the update button shows at all, and the install state decides its
// title and whether it can be pressed. The refresh button is checked apart from it, over all four
// combinations of its two flags.
TEST_F(DashboardWindowTest, ToolbarFollowsReleaseUpdateAndBusyState) {
  struct Case {
    bool available;
    bool required;
    UpdateInstallState state;
    bool updateShown;
    bool updateEnabled;
    const char* updateTitle;
  };
  // The second row has a download running but no release to offer, so the button stays hidden. A
  // failed update leaves the button enabled for another try, while checking, downloading,
  // installing and relaunching disable it.
  const Case cases[] = {
      {false, false, UpdateInstallState::idle(), false, false, ""},
      {false, false, UpdateInstallState::downloading("2.0.0"), false, false, ""},
      {true, false, UpdateInstallState::idle(), true, true, "Update Now…"},
      {false, true, UpdateInstallState::idle(), true, true, "Update Required…"},
      {true, false, UpdateInstallState::failed("x"), true, true, "Retry Update…"},
      {true, false, UpdateInstallState::checking(), true, false, "Checking for Updates…"},
      {true, false, UpdateInstallState::downloading("2.0.0"), true, false, "Downloading 2.0.0…"},
      {true, false, UpdateInstallState::installing("2.0.0"), true, false, "Installing 2.0.0…"},
      {false, true, UpdateInstallState::relaunching("2.0.0"), true, false, "Relaunching 2.0.0…"}};
  show();
  for (const Case& c : cases) {
    app::ResolvedReleaseStatus release;
    release.updateAvailable = c.available;
    release.updateRequired = c.required;
    stage(*m_model).setReleaseStatus(release);
    stage(*m_model).setUpdateInstallState(c.state);
    // The titles hold an ellipsis outside ASCII, so they are decoded as UTF-8 before the
    // comparison.
    const QString label = QString::fromUtf8(c.updateTitle);
    EXPECT_EQ(isShown(m_window->updateButton()), c.updateShown) << c.updateTitle;
    // A hidden button's title and enabled state are of no interest; the empty title in those rows
    // is just a filler.
    if (c.updateShown) {
      EXPECT_EQ(m_window->updateButton()->isEnabled(), c.updateEnabled) << c.updateTitle;
      EXPECT_EQ(m_window->updateButton()->text(), label);
    }
  }

  struct Busy {
    bool refreshing;
    bool busy;
  };
  // Either flag disables Refresh, but the changed title and the spinner belong to refreshing. Busy
  // alone gives a disabled button that still says "Refresh", without a spinner.
  for (const Busy b : {Busy{false, false}, Busy{true, false}, Busy{false, true}, Busy{true, true}}) {
    stage(*m_model).setIsRefreshing(b.refreshing);
    stage(*m_model).setIsBusy(b.busy);
    QToolButton* refresh = m_window->refreshButton();
    EXPECT_EQ(refresh->isEnabled(), !b.refreshing && !b.busy);
    EXPECT_EQ(refresh->text(), b.refreshing ? "Refreshing" : "Refresh");
    EXPECT_EQ(isShown(m_window->findChild<QWidget*>("refreshSpinner")), b.refreshing);
  }
  // Both flags must be down again before the test ends: the fixture's destructor waits for that
  // and would otherwise use up its ten seconds.
  stage(*m_model).setIsRefreshing(false);
  stage(*m_model).setIsBusy(false);
}

TEST_F(DashboardWindowTest, RefreshStartsTheToolbarRefreshOnce) {
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::unpaired));
  show();
  // Counted after show(), because the start-up has already put its own call into the list. What
  // matters is that one click adds exactly one.
  const qsizetype before = m_env.process->calls.size();
  QTest::mouseClick(m_window->refreshButton(), Qt::LeftButton);
  waitForActions();
  // The toolbar refresh makes sure the companion runs; the closed test port fails it.
  ASSERT_EQ(m_env.process->calls.size(), before + 1);
  EXPECT_TRUE(m_env.process->calls.last().startsWith("ensureRunning"));
}

// Being paired does not end the guided setup. Only the completed flag changes between the two
// halves, so it is the flag that swaps the two views.
TEST_F(DashboardWindowTest, GuidedSetupUntilFinishedThenTheOperationalDashboard) {
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::paired));
  show();
  EXPECT_TRUE(isShown(m_window->guidedOnboarding()));
  EXPECT_FALSE(isShown(m_window->operationalDashboard()));
  stage(*m_model).setHasCompletedGuidedExperience(true);
  EXPECT_FALSE(isShown(m_window->guidedOnboarding()));
  EXPECT_TRUE(isShown(m_window->operationalDashboard()));
}

TEST_F(DashboardWindowTest, PageTakesTheWindowWidthUpTo1120OnEveryStepAndTheDashboard) {
  // A long label must not widen the page either.
  QList<model::ClientConfig> clients = threeClients();
  // 160 wide letters without a space give a line break no place to go, so the label has to be cut
  // or it would push the column wider.
  clients.first().label = QString(160, u'W');
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::paired, clients));
  show();
  auto* column = m_window->findChild<QWidget*>(QStringLiteral("pageColumn"));
  ASSERT_TRUE(column);
  struct Screen {
    const char* name;
    bool operational;
    app::DashboardSection step;
  };
  // The last two rows share the step Ready and differ in the flag, which is what selects the
  // dashboard.
  const Screen screens[] = {{"guide", false, app::DashboardSection::Guide},
                            {"pairing", false, app::DashboardSection::Pairing},
                            {"clients", false, app::DashboardSection::Clients},
                            {"ready", false, app::DashboardSection::Ready},
                            {"dashboard", true, app::DashboardSection::Ready}};
  for (const Screen& screen : screens) {
    stage(*m_model).setHasCompletedGuidedExperience(screen.operational);
    m_model->setSelectedSection(screen.step);
    // The widths lie on both sides of the limit. With a viewport of 920 there are 872 left and the
    // column takes them all; with 1400 there are 1352 and it stops at 1120.
    for (const int windowWidth : {920, 1180, 1400, 1800, 2400}) {
      m_window->resize(windowWidth, 820);
      settleLayouts();
      // The page's own padding is 24 on each side.
      const int available = qobject_cast<QScrollArea*>(m_window->page())->viewport()->width() - 48;
      EXPECT_EQ(column->width(), std::min(available, 1120)) << screen.name << " at " << windowWidth;
      // The column is centred in what is left.
      const int left = column->mapTo(m_window->page(), QPoint()).x();
      // Adding the 48 back gives the whole viewport. At 1400 the column starts at (1400 - 1120) /
      // 2 = 140; the tolerance of 1 covers an odd remainder.
      EXPECT_NEAR(left, (available + 48 - column->width()) / 2, 1) << screen.name << " at " << windowWidth;
      // The casts bring two different view types to one pointer type, which the conditional needs.
      QWidget* shownContent = screen.operational ? static_cast<QWidget*>(m_window->operationalDashboard())
                                                 : static_cast<QWidget*>(m_window->guidedOnboarding());
      EXPECT_EQ(shownContent->width(), column->width()) << screen.name << " at " << windowWidth;
    }
  }
}

// Nothing is cut that has room: tile values and card summaries show whole,
// and the waiting pairing step fits the default window with its footer.
TEST_F(DashboardWindowTest, NothingIsCutThatHasRoomAndThePendingStepFitsTheWindow) {
  using components::CompanionText;
  // A text can be cut in two ways: shortened with an ellipsis, or given less height than its
  // wrapped lines need at this width. Both are checked, and a text that was not found counts as
  // cut.
  const auto whole = [](const CompanionText* text) {
    return text && !text->isElided() && text->height() >= text->heightForWidth(text->width());
  };
  model::RuntimeSnapshot pending = runtimeWith(PairingStatus::pending);
  pending.identity.pairing.code = QStringLiteral("7KQ2-M9XD");
  pending.identity.pairing.expiresAt = QDateTime(QDate(2026, 1, 2), QTime(15, 41), QTimeZone::utc());
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::unpaired));
  show();
  auto* viewport = qobject_cast<QScrollArea*>(m_window->page())->viewport();
  // Each size runs through the same three stages: the naming step, the pending pairing step and
  // the operational dashboard.
  for (const QSize size : {QSize(1180, 820), QSize(1800, 1000)}) {
    const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
    m_window->resize(size);
    // The pass before ended on the dashboard with a paired snapshot, so every size first goes back
    // to the unpaired guide.
    stage(*m_model).setHasCompletedGuidedExperience(false);
    stage(*m_model).setRuntime(runtimeWith(PairingStatus::unpaired));
    m_model->setSelectedSection(app::DashboardSection::Guide);
    settleLayouts();
    auto* location = shown<QWidget>(m_window.get(), "locationTile");
    ASSERT_TRUE(location) << at;
    const auto* value = location->findChild<CompanionText*>(QStringLiteral("metricValue"));
    EXPECT_TRUE(whole(value)) << at << ": " << value->displayedText().toStdString();
    EXPECT_TRUE(location->rect().contains(value->geometry())) << at;

    // As "Start Pairing" leaves it: the code, its QR image and the notice above the page.
    QImage qrImage(25, 25, QImage::Format_RGB32);
    qrImage.fill(Qt::white);
    stage(*m_model).setRuntime(pending);
    stage(*m_model).setPairingQRCode(qrImage);
    m_model->setSelectedSection(app::DashboardSection::Pairing);
    stage(*m_model).setNoticeMessage(
        QStringLiteral("Scan the QR code in Velmarin on Android or open the pairing link from your phone."));
    settleLayouts();
    for (const char* name : {"backButton", "secondaryButton", "primaryButton"}) {
      auto* button = shown<QPushButton>(m_window.get(), name);
      ASSERT_TRUE(button) << at << " " << name;
      // The button's rectangle is brought into the viewport's coordinates. It must lie inside
      // completely, so a button that needs scrolling or is half cut off fails.
      const QRect inViewport(button->mapTo(viewport, QPoint()), button->size());
      EXPECT_TRUE(viewport->rect().contains(inViewport)) << at << " " << name << " below the fold";
    }
    auto* qr = shown<QWidget>(m_window.get(), "pairingQRImage");
    ASSERT_TRUE(qr) << at;
    // The staged image has 25 pixels a side, so reaching 160 means that the view scales it up and
    // does not show it at its own size.
    EXPECT_GE(std::min(qr->width(), qr->height()), 160) << at;
    if (size.width() == 1180)
      inBothAppearances([&](const QString& look) { saveScreenshot(m_window.get(), "pairing-pending-" + look); });

    // The notice goes before the dashboard is measured, and the snapshot turns to paired so that
    // the cards have clients and health to sum up.
    stage(*m_model).setNoticeMessage(std::nullopt);
    stage(*m_model).setRuntime(runtimeWith(PairingStatus::paired, threeClients()));
    stage(*m_model).setHealth(healthyLocalAndRelay());
    stage(*m_model).setHasCompletedGuidedExperience(true);
    settleLayouts();
    for (const char* card : {"accessRouteCard", "hostedRelayCard", "localAccessCard"}) {
      // The three cards use the same object name for their summary, so it is searched for inside
      // its card and not in the whole window.
      auto* summary = shown<QWidget>(m_window.get(), card)->findChild<CompanionText*>(QStringLiteral("cardSummary"));
      EXPECT_TRUE(whole(summary)) << at << " " << card << ": " << summary->text().toStdString();
    }
    EXPECT_TRUE(whole(shown<CompanionText>(m_window.get(), "pairingDescription"))) << at;
    EXPECT_TRUE(whole(shown<CompanionText>(m_window.get(), "heroSummary"))) << at;
    const QString look = size.width() == 1180 ? QStringLiteral("default") : QStringLiteral("wide");
    inBothAppearances([&](const QString& appearance) {
      saveScreenshot(m_window.get(), "dashboard-" + look + "-" + appearance);
      stage(*m_model).setHasCompletedGuidedExperience(false);
      m_model->setSelectedSection(app::DashboardSection::Guide);
      settleLayouts();
      saveScreenshot(m_window.get(), "naming-" + look + "-" + appearance);
      // The callback went over to the guide for its second picture. Going back here lets a further
      // run of it begin with the dashboard again.
      stage(*m_model).setHasCompletedGuidedExperience(true);
      settleLayouts();
    });
  }
}

// A window that lived through a switch of the desktop's appearance looks
// exactly like one opened in the new appearance.
TEST_F(DashboardWindowTest, SwitchingTheAppearanceRecoloursEveryView) {
  using components::Appearance;
  using components::CompanionPalette;
  QList<model::ClientConfig> clients = threeClients();
  // The second client was "ok"; changing it brings one more status colour into the comparison.
  clients[1].authState = QStringLiteral("unknown");  // a grey status dot
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::paired, clients));
  stage(*m_model).setHealth(healthyLocalAndRelay());
  // Only the application palette says which appearance is on, as on a desktop.
  CompanionPalette::setAppearanceOverride(std::nullopt);
  // The switch is made on the application's palette, and the layouts are settled so that the
  // windows have taken it in before anything is compared.
  const auto switchTo = [](Appearance appearance) {
    QApplication::setPalette(CompanionPalette::widgetPalette(appearance));
    settleLayouts();
  };
  // Puts the one model into the state of a screen. Windows opened on that model follow it, so the
  // function needs no window.
  const auto showScreen = [this](bool operational, app::DashboardSection step, bool popup) {
    app::stage(*m_model).setHasCompletedGuidedExperience(operational);
    m_model->setSelectedSection(step);
    m_model->setIsPairingOverlayPresented(popup);
    settleLayouts();
  };
  struct Screen {
    const char* name;
    bool operational;
    app::DashboardSection step;
    bool popup;
  };
  // The last two rows differ just in the popup, so the dashboard is compared both bare and with
  // the popup over it.
  const Screen screens[] = {{"guide", false, app::DashboardSection::Guide, false},
                            {"clients", false, app::DashboardSection::Clients, false},
                            {"ready", false, app::DashboardSection::Ready, false},
                            {"dashboard", true, app::DashboardSection::Ready, false},
                            {"popup", true, app::DashboardSection::Ready, true}};
  for (const Screen& screen : screens) {
    for (const Appearance to : {Appearance::dark, Appearance::light}) {
      // The start is the opposite of the goal, so each screen is taken through both directions,
      // light to dark and dark to light.
      const Appearance from = to == Appearance::dark ? Appearance::light : Appearance::dark;
      switchTo(from);
      showScreen(screen.operational, screen.step, screen.popup);
      // This window must be opened and laid out before the switch and the other one after it. If
      // both were made on the same side of the switch, the comparison would prove nothing about
      // recolouring.
      DashboardWindowView switched(*m_model);
      vc::macos::testing::showAt(&switched, {1180, 820});
      switchTo(to);
      DashboardWindowView fresh(*m_model);
      vc::macos::testing::showAt(&fresh, {1180, 820});
      // Both windows hang on the same model, so staging the screen once more addresses the two
      // together before they are grabbed.
      showScreen(screen.operational, screen.step, screen.popup);
      // Only the colours may differ: neither window shows a focus ring.
      for (QWidget* window : {static_cast<QWidget*>(&switched), static_cast<QWidget*>(&fresh)})
        if (QWidget* focus = window->focusWidget()) focus->clearFocus();
      const QImage before = switched.grab().toImage();
      const QImage after = fresh.grab().toImage();
      // The loops below use one image's size to read both, so unequal sizes must end the test
      // here.
      ASSERT_EQ(before.size(), after.size());
      // Each unequal pixel adds one. There is no tolerance: a single pixel left in the old colour
      // fails the screen.
      int differing = 0;
      for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x) differing += before.pixel(x, y) != after.pixel(x, y);
      EXPECT_EQ(differing, 0) << screen.name << (to == Appearance::dark ? " to dark" : " to light");
      // The pictures are written just for a screen that differs, to show where the two windows
      // part.
      if (differing) {
        saveScreenshot(&switched, QStringLiteral("switched-%1").arg(QLatin1String(screen.name)));
        saveScreenshot(&fresh, QStringLiteral("fresh-%1").arg(QLatin1String(screen.name)));
      }
    }
  }
  m_model->setIsPairingOverlayPresented(false);
  // The palette belongs to the application and outlives this test, while the fixture's destructor
  // resets the override alone. Light is put back for the tests that follow.
  switchTo(Appearance::light);
}

// What the window says is true on this desktop: no macOS word where it is not macOS.
TEST_F(DashboardWindowTest, EveryShownTextUsesThisDesktopsWords) {
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::paired, threeClients()));
  stage(*m_model).setHealth(healthyLocalAndRelay());
  show();
  // Each shown text is passed through onDesktop() and must come back unchanged. A text still
  // holding a word which that function would replace differs from its result and fails.
  const auto check = [&](const char* screen) {
    settleLayouts();
    for (const QString& text : vc::macos::testing::shownTexts(m_window.get()))
      EXPECT_EQ(text, platform::onDesktop(text)) << screen;
  };
  for (const auto step : app::kAllDashboardSections) {
    m_model->setSelectedSection(step);
    check("guided setup");
  }
  // A pending snapshot changes what the pairing step has to say, so this step is read a second
  // time after the loop went through it as paired.
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::pending));
  m_model->setSelectedSection(app::DashboardSection::Pairing);
  check("pairing");
  stage(*m_model).setHasCompletedGuidedExperience(true);
  check("dashboard");
  m_model->setIsPairingOverlayPresented(true);
  check("pairing popup");
  m_model->setIsPairingOverlayPresented(false);
}

// What a screen reader meets: every Tab stop has a name, and no drawn symbol is
// announced by its internal name.
void expectAnnouncedProperly(QWidget* window, const char* screen) {
  settleLayouts();
  // The names are gathered from every widget that carries a symbolName property, before the walk,
  // so that a name is recognised wherever in the tree it is announced.
  QStringList symbols;
  for (QWidget* widget : window->findChildren<QWidget*>())
    if (const QVariant symbol = widget->property("symbolName"); symbol.isValid()) symbols << symbol.toString();
  // The lambda calls itself for the children, which is why it has a std::function type and not
  // auto. An invisible node ends its branch, so nothing below it is read.
  const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
    if (!node || node->state().invisible) return;
    const QString name = node->text(QAccessible::Name);
    // The check for an empty name comes first: a widget with an empty symbol name would otherwise
    // match every node that has no name.
    EXPECT_FALSE(!name.isEmpty() && symbols.contains(name)) << screen << ": a symbol is announced as " << name.toStdString();
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
  };
  walk(QAccessible::queryAccessibleInterface(window));
  // The focus chain is a ring, so the walk ends when it comes back to the window it set out from.
  for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
    // Hidden and disabled widgets and those that do not take focus by Tab are in the chain too,
    // but the keyboard does not stop there.
    if (!w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus)) continue;
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(w);
    // A failed ASSERT leaves this helper and not the calling test, which goes on with its next
    // step.
    ASSERT_TRUE(node);
    // A name made of blanks alone is as good as none, hence the trimming.
    EXPECT_FALSE(node->text(QAccessible::Name).trimmed().isEmpty())
        << screen << ": an unnamed Tab stop " << w->metaObject()->className() << " " << w->objectName().toStdString();
  }
}

TEST_F(DashboardWindowTest, EveryTabStopIsNamedAndFocusFollowsTheStep) {
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::paired, threeClients()));
  stage(*m_model).setHealth(healthyLocalAndRelay());
  // The step is chosen before the window is shown, so the test sees the focus that opening the
  // window gives.
  m_model->setSelectedSection(app::DashboardSection::Guide);
  show();
  m_window->activateWindow();
  // QApplication::focusWidget() gives a widget only while one of the application's windows is
  // active, so the focus checks have to wait for that.
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
  // The naming step opens with the name field ready for typing.
  EXPECT_EQ(QApplication::focusWidget(), m_window->findChild<QWidget*>(QStringLiteral("nameField")));
  expectAnnouncedProperly(m_window.get(), "naming");

  // A step's own button moves the setup on: the keyboard follows into the new step.
  for (const auto next : {app::DashboardSection::Pairing, app::DashboardSection::Clients, app::DashboardSection::Ready}) {
    QWidget* button = components::firstTabStop(m_window->guidedOnboarding()->currentStep(), true);
    ASSERT_TRUE(button);
    // The focus is first put on a control of the step that is about to go, as a click or key press
    // there would leave it. Otherwise there would be no focus to carry over.
    button->setFocus();
    m_model->setSelectedSection(next);
    settleLayouts();
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    // currentStep() is asked again after the change, so this is the new step. A focus left on the
    // old step or fallen back to the toolbar fails here.
    EXPECT_TRUE(m_window->guidedOnboarding()->currentStep()->isAncestorOf(focus)) << focus->objectName().toStdString();
    expectAnnouncedProperly(m_window.get(), "guided step");
  }
  stage(*m_model).setHasCompletedGuidedExperience(true);
  expectAnnouncedProperly(m_window.get(), "dashboard");
}

// The popup keeps Tab inside the parts one may use while it is open. Escape is then tried from
// outside the popup, where the popup itself does not get the key.
TEST_F(DashboardWindowTest, KeyboardGoesRoundThePairingPopupAndEscapeClosesItFromTheToolbar) {
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::pending));
  stage(*m_model).setHasCompletedGuidedExperience(true);
  show();
  m_window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
  m_model->setIsPairingOverlayPresented(true);
  settleLayouts();
  QWidget* popup = m_window->pairingOverlay();
  QWidget* first = components::firstTabStop(popup);
  ASSERT_TRUE(first);
  // Opening the popup takes the focus along; the test has not set it itself.
  EXPECT_EQ(QApplication::focusWidget(), first);
  expectAnnouncedProperly(m_window.get(), "pairing popup");

  // Shift+Tab and Tab land on controls one can see focused, never on the popup itself or the page.
  for (const bool backwards : {true, false}) {
    // Both directions set out from the first stop. Going backwards, the very first press must
    // therefore already find its way past the popup's beginning.
    first->setFocus();
    // Twelve presses carry the focus over the end and round again as long as the ring has fewer
    // stops than that.
    for (int press = 0; press < 12; ++press) {
      // The key goes to the widget that has the focus at that moment, so the presses walk on from
      // stop to stop.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
      QWidget* focus = QApplication::focusWidget();
      ASSERT_TRUE(focus);
      EXPECT_NE(focus, popup);
      EXPECT_TRUE(focus->focusPolicy() & Qt::TabFocus) << focus->metaObject()->className();
      // The page is still there behind the popup, and its controls would be next in line if
      // nothing kept the focus out.
      EXPECT_FALSE(m_window->content()->isAncestorOf(focus)) << focus->objectName().toStdString();
    }
  }

  // Escape closes it wherever the focus is, the toolbar's Refresh included.
  m_window->refreshButton()->setFocus();
  QTest::keyClick(m_window->refreshButton(), Qt::Key_Escape);
  EXPECT_FALSE(m_model->isPairingOverlayPresented());
}

// The popup is a child laid over the page inside the same window. The test looks at the blur, the
// mouse and the keyboard while it is open, then at all of it being undone after closing.
TEST_F(DashboardWindowTest, PairingPopupLiesOverTheBlurredPageWhileTheToolbarStaysUsable) {
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::pending));
  stage(*m_model).setHasCompletedGuidedExperience(true);
  show();
  EXPECT_FALSE(isShown(m_window->pairingOverlay()));
  // The page has no effect before the popup opens, so the blur found later comes from the popup.
  EXPECT_FALSE(m_window->content()->graphicsEffect());

  m_model->setIsPairingOverlayPresented(true);
  settleLayouts();
  ASSERT_TRUE(isShown(m_window->pairingOverlay()));
  auto* blur = qobject_cast<QGraphicsBlurEffect*>(m_window->content()->graphicsEffect());
  ASSERT_TRUE(blur);
  EXPECT_EQ(blur->blurRadius(), 2);
  // With this attribute the page and its children are passed over by the mouse, so a click cannot
  // reach a button behind the popup.
  EXPECT_TRUE(m_window->content()->testAttribute(Qt::WA_TransparentForMouseEvents));
  // The popup covers the page, not the toolbar.
  EXPECT_EQ(m_window->pairingOverlay()->geometry(), m_window->content()->geometry());
  // childAt() expects the window's own coordinates, so the centre of the page is mapped to them
  // first.
  const QPoint pageCentre = m_window->content()->mapTo(m_window.get(), m_window->content()->rect().center());
  // The widget found there belongs to the same top-level window, so the popup is not a window of
  // its own.
  EXPECT_EQ(m_window->childAt(pageCentre)->window(), m_window.get());
  // childAt() returns the innermost widget at the point, which may be the popup or something
  // inside it. Both mean that the popup lies on top.
  EXPECT_TRUE(m_window->pairingOverlay()->isAncestorOf(m_window->childAt(pageCentre)) ||
              m_window->childAt(pageCentre) == m_window->pairingOverlay());
  EXPECT_TRUE(m_window->refreshButton()->isEnabled());
  // Keyboard focus does not reach the page behind the popup.
  m_window->activateWindow();
  // The focus is asked for directly on a page button, which goes round the Tab order. The window
  // has to keep it away from the page even then.
  shown<QPushButton>(m_window.get(), "addClientButton")->setFocus();
  ASSERT_TRUE(QApplication::focusWidget());
  EXPECT_FALSE(m_window->content()->isAncestorOf(QApplication::focusWidget()));
  saveScreenshot(m_window.get(), QStringLiteral("dashboard-window-pairing-popup"));

  m_model->setIsPairingOverlayPresented(false);
  EXPECT_FALSE(isShown(m_window->pairingOverlay()));
  // Closing must take back the effect and the mouse attribute as well, or the page would stay
  // blurred or deaf to clicks.
  EXPECT_FALSE(m_window->content()->graphicsEffect());
  EXPECT_FALSE(m_window->content()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// The sheet follows the model's draft in both directions: a new draft opens a sheet, a cleared one
// closes it, and closing the sheet by Cancel or Escape clears the draft.
TEST_F(DashboardWindowTest, EditorSheetPerDraftAndClosingClearsTheDraft) {
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::paired, threeClients()));
  stage(*m_model).setHasCompletedGuidedExperience(true);
  show();
  EXPECT_FALSE(m_window->editorSheet());

  QTest::mouseClick(shown<QPushButton>(m_window.get(), "addClientButton"), Qt::LeftButton);
  ASSERT_TRUE(m_model->clientDraft());
  // A QPointer turns null when its object is deleted, so the test can hold on to a sheet that the
  // window may delete.
  QPointer<ClientEditorSheet> first = m_window->editorSheet();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isVisible());
  // The identity ties the sheet to one draft, which is how a replaced draft can be told from the
  // same one.
  EXPECT_EQ(first->draftIdentity(), m_model->clientDraft()->id);
  // Window modality blocks input to the window the sheet belongs to while the sheet is open.
  EXPECT_EQ(first->windowModality(), Qt::WindowModal);

  // "Cancel" clears the model's draft and the sheet goes.
  QTest::mouseClick(shown<QPushButton>(first, "cancelButton"), Qt::LeftButton);
  EXPECT_FALSE(m_model->clientDraft());
  EXPECT_FALSE(m_window->editorSheet());

  // A new draft gets a fresh sheet; a replaced draft replaces the sheet.
  m_model->setClientDraft(app::ClientDraft(threeClients().first()));
  QPointer<ClientEditorSheet> second = m_window->editorSheet();
  ASSERT_TRUE(second);
  // The check also holds if the first sheet is already deleted and its pointer null, because the
  // second was just found to exist.
  EXPECT_NE(second, first);
  m_model->setClientDraft(app::ClientDraft(threeClients().last()));
  // An object given to deleteLater() goes when its deferred event is delivered, which normally
  // happens on return to the event loop. The test delivers these events itself, so that the old
  // sheet is gone before the next check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(second);
  ASSERT_TRUE(m_window->editorSheet());
  // "c3" is the last record of threeClients(), so the new sheet shows the new draft and not the
  // one before it.
  EXPECT_EQ(m_window->editorSheet()->draft().clientID, "c3");

  // The model clearing its draft (a successful save) closes the sheet; Escape closes it too.
  m_model->setClientDraft(std::nullopt);
  EXPECT_FALSE(m_window->editorSheet());
  m_model->setClientDraft(app::ClientDraft::forNewClient());
  ASSERT_TRUE(m_window->editorSheet());
  // The key is sent to the sheet, but the result is read from the model: closing by Escape has to
  // clear the draft there.
  QTest::keyClick(m_window->editorSheet(), Qt::Key_Escape);
  EXPECT_FALSE(m_model->clientDraft());
}

// The model is started by showing the window, and a window can be shown many times. The start must
// hold for the first time alone.
TEST_F(DashboardWindowTest, ShowingAgainDoesNotStartTheModelTwice) {
  show();
  (void)QTest::qWaitFor([this] { return !m_env.process->calls.isEmpty(); }, 5000);
  m_window->hide();
  m_window->show();
  // A second start could come through the event loop, so the test lets it run for a moment before
  // counting.
  QTest::qWait(20);
  // The filter counts the entries that contain this word, so other calls to the process do not
  // disturb the result.
  EXPECT_EQ(m_env.process->calls.filter("ensureRunning").size(), 1);
}

TEST_F(DashboardWindowTest, ACompanionThatStoppedAnsweringShowsNowhereAsRunningAndTheBannerOffersTheRestart) {
  show();  // its start-up fails on the closed test port; the companion then answers
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::paired, threeClients()));
  stage(*m_model).setHealth(healthyLocalAndRelay());
  stage(*m_model).setHasCompletedGuidedExperience(true);
  settleLayouts();
  // The pill is looked up once and read again after the change, so the same widget must update its
  // title in place.
  const auto* heroPill = m_window->findChild<components::CompanionStatusPill*>("healthPill");
  ASSERT_TRUE(heroPill);
  EXPECT_EQ(heroPill->title(), "Online");
  EXPECT_FALSE(isShown(m_window->banner()->findChild<QPushButton*>("actionButton")));

  // The healthy summary and the clients stay staged as they were. The flag has to outweigh them,
  // or old data would keep the window saying "Online".
  stage(*m_model).setIsCompanionAnswering(false);
  stage(*m_model).setErrorMessage(QStringLiteral("Connection refused"));
  settleLayouts();
  EXPECT_EQ(heroPill->title(), "Not answering");
  // The staged records still say "ok", "ok" and "auth_failed". None of that can be known any more,
  // so the good and the bad ones alike turn to "Unknown".
  for (const auto* pill : m_window->findChildren<components::CompanionStatusPill*>("clientStatusPill"))
    EXPECT_EQ(pill->title(), "Unknown");
  auto* restart = m_window->banner()->findChild<QPushButton*>("actionButton");
  // The button was hidden while the companion answered, and the banner offers it now beside the
  // error.
  ASSERT_TRUE(isShown(restart));
  EXPECT_EQ(restart->text(), "Restart Companion");
  inBothAppearances([&](const QString& look) { saveScreenshot(m_window.get(), "dashboard-window-not-answering-" + look); });

  // Counted just before the click, so the start-up's own call is left out and the restart must add
  // exactly one.
  const qsizetype before = m_env.process->calls.size();
  QTest::mouseClick(restart, Qt::LeftButton);
  waitForActions();
  ASSERT_EQ(m_env.process->calls.size(), before + 1);
  EXPECT_TRUE(m_env.process->calls.last().startsWith("ensureRunning"));
}

// Checks nothing by itself: it takes the window through its main states and writes a picture of
// each for people to look at.
TEST_F(DashboardWindowTest, Screenshots) {
  if (!vc::macos::testing::screenshotsAsked()) GTEST_SKIP() << "writes screenshots only; set VC_APP_SCREENSHOTS";
  show({1180, 820});
  inBothAppearances([&](const QString& look) { saveScreenshot(m_window.get(), "dashboard-window-starting-" + look); });
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::paired, threeClients()));
  stage(*m_model).setHealth(healthyLocalAndRelay());
  stage(*m_model).setHasCompletedGuidedExperience(true);
  stage(*m_model).setErrorMessage(QStringLiteral("client c9 port 70000 is invalid"));
  app::ResolvedReleaseStatus release;
  // An available update brings the update button into the pictures beside the error banner.
  release.updateAvailable = true;
  stage(*m_model).setReleaseStatus(release);
  settleLayouts();
  inBothAppearances([&](const QString& look) { saveScreenshot(m_window.get(), "dashboard-window-error-" + look); });
  stage(*m_model).setErrorMessage(QStringLiteral("NAS was tested again. NAS needs attention: connection refused"));
  settleLayouts();
  saveScreenshot(m_window.get(), QStringLiteral("dashboard-window-failed-test"));
  // An error goes before a notice, so it must be cleared for the notice to be seen in the next
  // picture.
  stage(*m_model).setErrorMessage(std::nullopt);
  stage(*m_model).setNoticeMessage(QStringLiteral("All configured clients were tested."));
  stage(*m_model).setIsRefreshing(true);
  settleLayouts();
  saveScreenshot(m_window.get(), QStringLiteral("dashboard-window-notice-refreshing"));
  // The narrow picture is to show the window at rest, and the fixture's destructor would wait for
  // this flag to fall.
  stage(*m_model).setIsRefreshing(false);
  // 720 is narrower than any width the other tests use, so this picture shows how the toolbar,
  // banner and page share little room.
  m_window->resize(720, 900);
  settleLayouts();
  saveScreenshot(m_window.get(), QStringLiteral("dashboard-window-narrow"));
}

}  // namespace
}  // namespace vc::macos::dashboard
