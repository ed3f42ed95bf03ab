// The guided setup per model state: which blocks show, their texts, which
// buttons are enabled and what each button starts.
#include "onboarding_fixture.h"
#include "macos/app/testing/model_test_access.h"

#include "macos/onboarding/client_row_list.h"
#include "macos/onboarding/companion_client_row.h"
#include "macos/components/companion_metric_tile.h"
#include "macos/components/companion_status_pill.h"
#include "macos/components/companion_text.h"
#include "macos/onboarding/guided_onboarding_view.h"
#include "macos/onboarding/step_components.h"
#include "macos/testing/widget_test_support.h"
#include "macos/platform/desktop_words.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace vc::macos::onboarding {
namespace {

using app::DashboardSection;
using model::ClientType;
using model::PairingStatus;
using components::CompanionMetricTile;
using components::CompanionPalette;
using components::CompanionStatusPill;
using components::CompanionText;
using vc::macos::testing::findShown;
using vc::macos::testing::isShown;
using vc::macos::testing::saveScreenshot;
using vc::macos::testing::showAt;

// Puts the guided view on a page over the fixture's model. Tests stage a model state, call
// settle() and then read widgets by object name; the lookups see shown widgets only, so a null
// result means hidden or absent.
class GuidedSetupTest : public OnboardingFixture {
 protected:
  // The view inside a canvas-coloured page, as the dashboard window shows it.
  CompanionGuidedOnboardingView* show(QSize size = {1100, 900}, bool inApplications = false) {
    // Replaces the page of an earlier show(), which also destroys the view that m_view pointed to.
    m_page = std::make_unique<QScrollArea>();
    // Lets the content follow the viewport's width, which the narrow-window checks rely on.
    m_page->setWidgetResizable(true);
    auto* inner = new QWidget;
    // Without this the Window colour set below would not be painted.
    inner->setAutoFillBackground(true);
    QPalette palette = inner->palette();
    palette.setColor(QPalette::Window, CompanionPalette::canvas());
    inner->setPalette(palette);
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(28, 28, 28, 28);
    // Owned by the page through the inner widget; m_view just observes it.
    m_view = new CompanionGuidedOnboardingView(*m_model, inApplications);
    layout->addWidget(m_view);
    // Comes after the layout is set, as QScrollArea requires of the widget it is given.
    m_page->setWidget(inner);
    showAt(m_page.get(), size);
    return m_view;
  }
  // Null for a hidden button, so EXPECT_FALSE(button(...)) checks that it is not offered. Using
  // the result directly needs a button known to be shown.
  QPushButton* button(const char* name) const { return findShown<QPushButton>(m_view, QString::fromLatin1(name)); }
  QString text(const char* name) const {
    auto* t = findShown<CompanionText>(m_view, QString::fromLatin1(name));
    // The marker makes a comparison fail readably where a hidden text would otherwise mean a null
    // dereference.
    return t ? t->text() : QStringLiteral("<hidden>");
  }
  bool shown(const char* name) const { return findShown<QWidget>(m_view, QString::fromLatin1(name)) != nullptr; }
  void settle() { vc::macos::testing::settleLayouts(); }
  void screenshot(const QString& name) {
    inBothAppearances([&](const QString& appearance) {
      // A palette holds the colour read when it was built, so the canvas colour has to be read
      // again for each appearance.
      m_page->widget()->setPalette([] {
        QPalette p;
        p.setColor(QPalette::Window, CompanionPalette::canvas());
        return p;
      }());
      m_page->update();
      saveScreenshot(m_page.get(), name + QLatin1Char('-') + appearance);
    });
  }

  // As a member of the derived class it is destroyed before the base fixture's members, so the
  // view goes before a model held there.
  std::unique_ptr<QScrollArea> m_page;
  CompanionGuidedOnboardingView* m_view = nullptr;
};

// Walks through the four sections and checks that the pill, the visible step and the progress view
// agree on each.
TEST_F(GuidedSetupTest, FrameFollowsTheSelectedSection) {
  show();
  const struct {
    DashboardSection section;
    const char* pill;
    const char* step;
  } cases[] = {{DashboardSection::Guide, "Step 1 of 4", "guideStep"},
               {DashboardSection::Pairing, "Step 2 of 4", "pairingStep"},
               {DashboardSection::Clients, "Step 3 of 4", "clientsStep"},
               {DashboardSection::Ready, "Step 4 of 4", "readyStep"}};
  for (const auto& c : cases) {
    m_model->setSelectedSection(c.section);
    settle();
    EXPECT_EQ(findShown<CompanionStatusPill>(m_view, QStringLiteral("stepPill"))->title(), QString::fromLatin1(c.pill));
    // Goes through all four names, so a step that fails to hide is caught as well as one that
    // fails to show.
    for (const char* step : {"guideStep", "pairingStep", "clientsStep", "readyStep"})
      EXPECT_EQ(shown(step), std::string(step) == c.step) << c.pill << " " << step;
    auto* progress = m_view->findChild<CompanionOnboardingProgressView*>();
    // The section's enum value doubles as its position, Guide 0 to Ready 3; Pairing is 1, which
    // gives a progress of 0.5.
    const int index = int(c.section);
    EXPECT_DOUBLE_EQ(progress->progressValue(), (index + 1) * 0.25);
    for (int i = 0; i < 4; ++i) {
      // Same precedence as markAt(): a completed step counts as done even while it is selected.
      const auto expected = i < m_model->completedSteps() ? CompanionOnboardingProgressView::Mark::done
                            : i == index                  ? CompanionOnboardingProgressView::Mark::now
                                                          : CompanionOnboardingProgressView::Mark::next;
      EXPECT_EQ(progress->markAt(i), expected) << c.pill << " item " << i;
    }
  }
  EXPECT_EQ(text("setupTitle"), QStringLiteral("Set up Velmarin Connect"));
  EXPECT_LE(m_view->width(), 1120);
}

TEST_F(GuidedSetupTest, NamingStepBeforeTheRuntimeAnswers) {
  // With a usable name in place, the missing runtime is what keeps the primary button disabled.
  m_model->setOnboardingDisplayNameDraft(QStringLiteral("Studio Mac"));
  show();
  EXPECT_TRUE(shown("runtimeSpinnerRow"));
  EXPECT_FALSE(shown("runtimeTiles"));
  EXPECT_FALSE(button("primaryButton")->isEnabled());
  EXPECT_EQ(button("primaryButton")->text(), QStringLiteral("Save and Continue"));
  // The first step has nothing to go back to, so the button is hidden and not merely disabled.
  EXPECT_FALSE(button("backButton"));
  EXPECT_FALSE(shown("onboardingErrorLine"));
  screenshot(QStringLiteral("step1-starting"));

  // Nothing is reselected after this: the view has to swap the spinner for the tiles on the
  // runtime change alone.
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::unpaired));
  settle();
  EXPECT_FALSE(shown("runtimeSpinnerRow"));
  EXPECT_EQ(findShown<CompanionMetricTile>(m_view, QStringLiteral("versionTile"))->value(), QStringLiteral("1.4.0"));
  // The expected wording passes through onDesktop(), as what the tile shows depends on the desktop
  // it runs on.
  EXPECT_EQ(findShown<CompanionMetricTile>(m_view, QStringLiteral("locationTile"))->value(),
            platform::onDesktop(QStringLiteral("Running outside Applications")));
  EXPECT_TRUE(button("primaryButton")->isEnabled());
}

// Follows one view from typing through the login toggle, a save in progress and an error to the
// press that saves. The parts build on each other, so their order matters.
TEST_F(GuidedSetupTest, NamingStepDraftPreviewAndSaveRule) {
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::unpaired));
  show({1100, 900}, true);
  EXPECT_EQ(findShown<CompanionMetricTile>(m_view, QStringLiteral("locationTile"))->value(),
            platform::onDesktop(QStringLiteral("Installed in Applications")));
  auto* field = findShown<QLineEdit>(m_view, QStringLiteral("nameField"));
  // Field and draft are both emptied, so the first case does not start from a default name.
  field->clear();
  m_model->setOnboardingDisplayNameDraft(QString());
  struct Case {
    QString typed;
    QString preview;
    bool enabled;
  };
  // A blank name falls back to This Mac in the preview and cannot be saved. Outer spaces are kept
  // in preview and draft, and markup is shown as typed, not rendered.
  const Case cases[] = {{QStringLiteral("   "), QStringLiteral("This Mac"), false},
                        {QStringLiteral("  Den Mac "), QStringLiteral("  Den Mac "), true},
                        {QStringLiteral("<b>Mac</b>"), QStringLiteral("<b>Mac</b>"), true}};
  for (const Case& c : cases) {
    field->clear();
    // Real key presses take the path a user's edit takes into the model.
    QTest::keyClicks(field, c.typed);
    settle();
    // The draft keeps exactly what was typed; blankness affects the button, not the stored text.
    EXPECT_EQ(m_model->onboardingDisplayNameDraft(), c.typed);
    EXPECT_EQ(text("previewName"), platform::onDesktop(c.preview));
    EXPECT_EQ(button("primaryButton")->isEnabled(), c.enabled) << qPrintable(c.typed);
  }
  // Return ends the edit and saves nothing.
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_FALSE(m_model->isCompletingOnboarding());

  auto* pill = findShown<CompanionStatusPill>(m_view, QStringLiteral("previewPill"));
  auto* toggle = findShown<QCheckBox>(m_view, QStringLiteral("launchAtLoginToggle"));
  // The pill mirrors the toggle and must follow in both directions, without a settle() in between.
  EXPECT_EQ(pill->title(), QStringLiteral("Manual start"));
  toggle->click();
  EXPECT_TRUE(m_model->onboardingLaunchAtLoginEnabled());
  EXPECT_EQ(pill->title(), QStringLiteral("Starts at login"));
  EXPECT_EQ(pill->tint(), CompanionPalette::systemGreen());
  toggle->click();
  EXPECT_EQ(pill->title(), QStringLiteral("Manual start"));

  // A save in progress disables the button but leaves its title alone.
  stage(*m_model).setIsCompletingOnboarding(true);
  settle();
  EXPECT_FALSE(button("primaryButton")->isEnabled());
  EXPECT_EQ(button("primaryButton")->text(), QStringLiteral("Save and Continue"));
  // The save is ended before the error is staged, giving the state a failed attempt leaves: an
  // idle model with a message.
  stage(*m_model).setIsCompletingOnboarding(false);
  stage(*m_model).setOnboardingErrorMessage(QStringLiteral("Could not update the companion name."));
  settle();
  EXPECT_EQ(text("onboardingErrorLine"), QStringLiteral("Could not update the companion name."));
  screenshot(QStringLiteral("step1-error"));

  // The button starts completeOnboarding and returns at once.
  button("primaryButton")->click();
  // The flag is already set when click() returns, with no event loop in between.
  EXPECT_TRUE(m_model->isCompletingOnboarding());
  // Starting a new attempt clears the message of the previous one.
  EXPECT_FALSE(m_model->onboardingErrorMessage());
}

TEST_F(GuidedSetupTest, NamingStepLongNamesStayInsideTheLayout) {
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::unpaired));
  // 200 wide letters force the text to be cut; the emoji and the right-to-left word add characters
  // that need special care in shaping.
  m_model->setOnboardingDisplayNameDraft(QString(200, u'W') + QStringLiteral(" 🌈 שלום"));
  show({1100, 900});
  auto* preview = findShown<CompanionText>(m_view, QStringLiteral("previewName"));
  // Checks the text as drawn; the ellipsis belongs to the display and not to the name.
  EXPECT_TRUE(preview->displayedText().endsWith(u'…'));
  // The long name must not push the content wider than the 1100 page.
  EXPECT_LE(m_page->widget()->width(), 1100);
  screenshot(QStringLiteral("step1-long-name"));
  // Narrow: the preview card moves below the form.
  m_page->resize(620, 1000);
  settle();
  auto* form = findShown<QWidget>(m_view, QStringLiteral("onboardingOverviewForm"));
  auto* card = findShown<QWidget>(m_view, QStringLiteral("onboardingPreviewCard"));
  EXPECT_GT(card->y(), form->y());
  screenshot(QStringLiteral("step1-narrow"));
}

// Takes one view through unpaired, pending and paired. The blocks are built once, so this also
// checks that nothing of an earlier state stays visible.
TEST_F(GuidedSetupTest, PairingStepBlocksPerPairingState) {
  m_model->setSelectedSection(DashboardSection::Pairing);
  show();
  // No snapshot and unpaired: the same block.
  for (int round = 0; round < 2; ++round) {
    // Round 0 runs without a runtime, round 1 with an unpaired one.
    if (round == 1) stage(*m_model).setRuntime(runtimeWith(PairingStatus::unpaired));
    settle();
    EXPECT_TRUE(shown("unpairedBlock"));
    EXPECT_FALSE(shown("pendingBlock"));
    EXPECT_FALSE(shown("pairedBlock"));
    EXPECT_EQ(button("primaryButton")->text(), QStringLiteral("Start Pairing"));
    EXPECT_TRUE(button("primaryButton")->isEnabled());
    EXPECT_TRUE(button("backButton"));
    // No secondary action exists before pairing has started.
    EXPECT_FALSE(button("secondaryButton"));
  }
  screenshot(QStringLiteral("step2-unpaired"));

  // Given in UTC and expected as 3:41 PM below, so the fixture's region has to use UTC and a
  // 12-hour clock.
  const QDateTime expiry(QDate(2026, 5, 1), QTime(15, 41), QTimeZone::utc());
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::pending, QStringLiteral("K7Q2ZX"), expiry));
  settle();
  EXPECT_TRUE(shown("pendingBlock"));
  EXPECT_EQ(text("pairingCode"), QStringLiteral("K7Q2ZX"));
  EXPECT_EQ(text("pairingExpiry"), QStringLiteral("Expires 3:41 PM"));
  // The QR image has not been staged yet; the pending block must work without it.
  EXPECT_FALSE(shown("pairingQRImage"));
  EXPECT_EQ(button("primaryButton")->text(), QStringLiteral("Waiting for Approval"));
  EXPECT_FALSE(button("primaryButton")->isEnabled());
  EXPECT_EQ(button("secondaryButton")->text(), QStringLiteral("Cancel"));
  EXPECT_TRUE(button("copyCodeButton")->isEnabled());
  EXPECT_TRUE(button("openOnPhoneButton")->isEnabled());  // never disabled here
  stage(*m_model).setPairingQRCode(qrImage());
  settle();
  EXPECT_TRUE(shown("pairingQRImage"));
  // The page is high enough here for the image to keep its largest edge and not shrink towards
  // 160.
  EXPECT_EQ(findShown<QWidget>(m_view, QStringLiteral("pairingQRImage"))->size(), QSize(230, 230));
  auto* approval = findShown<QWidget>(m_view, QStringLiteral("pairingApprovalCard"));
  auto* qr = findShown<QWidget>(m_view, QStringLiteral("pairingQRCodeCard"));
  // Equal tops mean that the cards share a row; after the resize to 640 the QR card has to lie
  // lower.
  EXPECT_EQ(qr->y(), approval->y());
  // 300 is the width PairingStep passes to its adaptive layout.
  EXPECT_EQ(qr->width(), 300);
  screenshot(QStringLiteral("step2-pending"));
  m_page->resize(640, 1100);
  settle();
  EXPECT_GT(qr->y(), approval->y());
  screenshot(QStringLiteral("step2-pending-narrow"));
  m_page->resize(1100, 900);

  // Neither code nor expiry: only the title and the buttons.
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::pending));
  settle();
  // A code shown by the previous state must disappear with the new runtime, not stay as stale
  // text.
  EXPECT_FALSE(shown("pairingCode"));
  EXPECT_FALSE(shown("pairingExpiry"));

  // Input id and the text expected for it; an empty expectation means that the label is hidden.
  struct IdCase {
    std::optional<QString> id;
    std::optional<QString> shown;
  };
  // A missing id and one of pure whitespace are treated alike, and a padded one is shown trimmed.
  for (const IdCase& c : {IdCase{std::nullopt, std::nullopt}, IdCase{QStringLiteral("  \n "), std::nullopt},
                          IdCase{QStringLiteral("  comp-42 "), QStringLiteral("comp-42")}}) {
    auto runtime = runtimeWith(PairingStatus::paired);
    runtime.identity.companionId = c.id;
    stage(*m_model).setRuntime(runtime);
    settle();
    EXPECT_TRUE(shown("pairedBlock"));
    EXPECT_EQ(shown("companionId"), c.shown.has_value());
    if (c.shown) {
      EXPECT_EQ(text("companionId"), *c.shown);
    }
  }
  // The last case left the model paired, so the footer is checked in that state.
  EXPECT_EQ(button("primaryButton")->text(), QStringLiteral("Continue"));
  EXPECT_EQ(button("secondaryButton")->text(), QStringLiteral("Unpair"));
  screenshot(QStringLiteral("step2-paired"));
}

// Presses the buttons of the pending state first and those of the paired state afterwards, since
// the same footer buttons change their meaning in between.
TEST_F(GuidedSetupTest, PairingStepButtonsStartTheirActions) {
  m_model->setSelectedSection(DashboardSection::Pairing);
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::pending, QStringLiteral("K7Q2ZX")));
  model::PairingLinkPayload link;
  link.code = QStringLiteral("K7Q2ZX");
  link.webUrl = QStringLiteral("https://velmarin.example/pair?code=K7Q2ZX");
  // The link carries the address that the phone button opens; the code in the runtime serves the
  // copy button.
  stage(*m_model).setPairingLink(link);
  show();
  button("copyCodeButton")->click();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("K7Q2ZX"));
  button("openOnPhoneButton")->click();
  // Must hold before first() is called on the list. The fake workspace records the address and
  // opens nothing.
  ASSERT_EQ(m_env.workspace->opened.size(), 1);
  EXPECT_EQ(m_env.workspace->opened.first(), QUrl(link.webUrl));
  button("secondaryButton")->click();  // Cancel: the action runs through the wrapper
  // The action marks the model busy before click() returns and finishes later in the event loop.
  EXPECT_TRUE(m_model->isBusy());
  // Runs the event loop until the attempt ends, for at most 5 seconds, so that it cannot reach
  // into the checks below.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !m_model->isBusy(); }, 5000));
  EXPECT_TRUE(m_model->errorMessage().has_value());  // nothing answers on the fake's port

  stage(*m_model).setRuntime(runtimeWith(PairingStatus::paired));
  settle();
  button("primaryButton")->click();
  EXPECT_EQ(m_model->selectedSection(), DashboardSection::Clients);
  // Continue has moved on to Clients, so the pairing step is selected again to test Back from
  // there.
  m_model->setSelectedSection(DashboardSection::Pairing);
  settle();
  button("backButton")->click();
  EXPECT_EQ(m_model->selectedSection(), DashboardSection::Guide);
}

TEST_F(GuidedSetupTest, BackFromPairingShowsTheNamingStepWithTheNameAsTyped) {
  // The naming step has to come up through the selected section alone, with the onboarding flag
  // off.
  stage(*m_model).setShowOnboarding(false);
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::unpaired));
  m_model->setSelectedSection(DashboardSection::Pairing);
  m_model->setOnboardingDisplayNameDraft(QStringLiteral("Studio Mac"));
  show();
  button("backButton")->click();
  settle();
  EXPECT_EQ(m_model->selectedSection(), DashboardSection::Guide);
  // Going back must not reset the draft to a name from the runtime.
  EXPECT_EQ(m_model->onboardingDisplayNameDraft(), "Studio Mac");
  screenshot(QStringLiteral("guided-naming-after-back"));
}

// Covers the empty list, then four clients chosen for their order, status and error text, and at
// the end the row and footer actions.
TEST_F(GuidedSetupTest, ClientsStepListsRowsInTheModelsOrder) {
  m_model->setSelectedSection(DashboardSection::Clients);
  show();
  EXPECT_TRUE(shown("noClientsCard"));
  // With no clients there is nothing to test or to continue with; adding one and going back stay
  // possible.
  EXPECT_FALSE(button("testAllButton")->isEnabled());
  EXPECT_FALSE(button("primaryButton")->isEnabled());
  EXPECT_TRUE(button("addClientButton")->isEnabled());
  EXPECT_TRUE(button("backButton")->isEnabled());
  screenshot(QStringLiteral("step3-empty"));

  auto runtime = runtimeWith(PairingStatus::paired);
  // Deliberately out of order and in mixed case: the expected sequence Alpha, beta box, Delta,
  // Gamma ignores case, whereas a case-sensitive sort would put beta box last.
  runtime.clients = {
      client(QStringLiteral("c1"), QStringLiteral("beta box"), ClientType::transmission, QStringLiteral("nas.local"),
             9091, false, QStringLiteral("unreachable")),
      client(QStringLiteral("c2"), QStringLiteral("Alpha"), ClientType::qbittorrent, QStringLiteral("fe80::1"), 8080,
             true, QStringLiteral(" OK ")),
      client(QStringLiteral("c3"), QStringLiteral("Gamma <b>bold</b> ") + QString(120, u'x'), ClientType::deluge,
             QStringLiteral("192.168.1.50"), 8112, false, QStringLiteral("ok"), QStringLiteral("  connection refused ")),
      client(QStringLiteral("c4"), QStringLiteral("Delta"), ClientType::qbittorrent, QStringLiteral("localhost"),
             8080, false, QStringLiteral("ok"), QStringLiteral("   ")),
  };
  stage(*m_model).setRuntime(runtime);
  settle();
  EXPECT_FALSE(shown("noClientsCard"));
  QStringList labels, summaries, errors;
  QList<QColor> dots;
  for (auto* row : m_view->findChildren<CompanionClientRow*>()) {
    // Skips rows that exist but are not on show.
    if (!isShown(row)) continue;
    labels << row->findChild<CompanionText*>(QStringLiteral("clientLabel"))->text();
    // The buttons are announced with the name the row shows, not the raw label.
    EXPECT_EQ(row->findChild<QPushButton*>(QStringLiteral("editButton"))->accessibleName(), "Edit " + labels.last());
    summaries << row->findChild<CompanionText*>(QStringLiteral("clientSummary"))->text();
    auto* error = row->findChild<CompanionText*>(QStringLiteral("clientError"));
    // A row without an error may have no such label at all, which is recorded as an empty text to
    // keep the lists aligned.
    errors << (error ? error->text() : QString());
    dots << row->dotColour();
  }
  // Guards the indexing below.
  ASSERT_EQ(labels.size(), 4);
  EXPECT_EQ(labels[0], QStringLiteral("Alpha"));
  EXPECT_EQ(labels[1], QStringLiteral("beta box"));
  EXPECT_EQ(labels[2], QStringLiteral("Delta"));
  // The flag in the client data picks the scheme: c2 has it set and shows https, the others show
  // http.
  EXPECT_EQ(summaries[0], QStringLiteral("qBittorrent • https://fe80::1:8080"));
  EXPECT_EQ(summaries[1], QStringLiteral("Transmission • http://nas.local:9091"));
  EXPECT_EQ(summaries[3], QStringLiteral("Deluge • http://192.168.1.50:8112"));
  // Delta's error of three spaces counts as none, and Gamma's is shown without its outer spaces.
  EXPECT_EQ(errors, (QStringList{QString(), QString(), QString(), QStringLiteral("connection refused")}));
  const QColor grey = CompanionPalette::withAlpha(CompanionPalette::secondaryText(), 0.4);
  // " OK " is accepted despite case and padding and gives green, unreachable gives grey. Gamma
  // reports ok but has an error, and the error wins, giving orange.
  EXPECT_EQ(dots, (QList<QColor>{CompanionPalette::systemGreen(), grey, CompanionPalette::systemGreen(),
                                 CompanionPalette::systemOrange()}));
  EXPECT_TRUE(button("testAllButton")->isEnabled());
  EXPECT_TRUE(button("primaryButton")->isEnabled());
  // Gamma's label, with its 120 extra letters, must not widen the page.
  EXPECT_LE(m_page->widget()->width(), 1100);
  screenshot(QStringLiteral("step3-clients"));

  // Edit opens the sheet with that client; Add with the default type's defaults.
  auto rows = m_view->findChildren<CompanionClientRow*>();
  rows.first()->findChild<QPushButton*>(QStringLiteral("editButton"))->click();
  ASSERT_TRUE(m_model->clientDraft());
  // The first row is Alpha, the second client in the input, so this also shows that a row keeps
  // its own client after sorting.
  EXPECT_EQ(m_model->clientDraft()->clientID, QStringLiteral("c2"));
  // Pressed while the draft for c2 is still set; the new draft has to replace it.
  button("addClientButton")->click();
  ASSERT_TRUE(m_model->clientDraft());
  // An empty id marks a client that is not stored yet.
  EXPECT_TRUE(m_model->clientDraft()->clientID.isEmpty());
  EXPECT_EQ(m_model->clientDraft()->port, 8080);
  EXPECT_EQ(m_model->clientDraft()->host, QStringLiteral("localhost"));
  // Remove starts the action at once, without asking.
  rows.first()->findChild<QPushButton*>(QStringLiteral("removeButton"))->click();
  // Busy straight after the click, so no confirmation came in between.
  EXPECT_TRUE(m_model->isBusy());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !m_model->isBusy(); }, 5000));
  button("primaryButton")->click();
  EXPECT_EQ(m_model->selectedSection(), DashboardSection::Ready);
}

// Thousands of clients: the step's list stops growing at a long screenful,
// scrolls, and holds rows only for what is in view.
TEST_F(GuidedSetupTest, ClientsStepWithThousandsOfClientsScrollsWithinItsList) {
  m_model->setSelectedSection(DashboardSection::Clients);
  auto runtime = runtimeWith(PairingStatus::paired);
  // The number is padded to four digits, so sorting by name equals sorting by number and Client
  // 2999 comes last. The ports run from 8080 to 8179 and repeat.
  for (int i = 0; i < 3000; ++i)
    runtime.clients.append(client(QStringLiteral("id-%1").arg(i), QStringLiteral("Client %1").arg(i, 4, 10, QChar(u'0')),
                                  ClientType::qbittorrent, QStringLiteral("nas.local"), 8080 + i % 100));
  stage(*m_model).setRuntime(runtime);
  show();
  settle();
  auto* list = m_view->findChild<ClientRowList*>(QStringLiteral("clientList"));
  ASSERT_TRUE(list);
  EXPECT_LE(list->height(), 640);
  EXPECT_EQ(list->clients().size(), 3000);
  // Holding 3000 clients must not mean 3000 row widgets; the count stays below 30.
  EXPECT_LT(m_view->findChildren<CompanionClientRow*>().size(), 30);
  // Jumps to the end, where rows for the last clients have to be supplied.
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
  settle();
  // last() needs at least one row.
  ASSERT_FALSE(list->rows().isEmpty());
  EXPECT_EQ(list->rows().last()->findChild<CompanionText*>(QStringLiteral("clientLabel"))->text(), "Client 2999");
  EXPECT_TRUE(button("primaryButton")->isEnabled());
}

// Checks the tiles without any data, then with health, runtime and an update staged, and last the
// way out of the setup.
TEST_F(GuidedSetupTest, ReadyStepTilesAndFooter) {
  m_model->setSelectedSection(DashboardSection::Ready);
  show();
  // Dereferences the lookup directly, so it is meant for tiles that are shown.
  auto tile = [&](const char* name) {
    return findShown<CompanionMetricTile>(m_view, QString::fromLatin1(name))->value();
  };
  // Fallbacks for a model with neither health nor runtime.
  EXPECT_EQ(tile("routingTile"), QStringLiteral("Starting"));
  EXPECT_EQ(tile("presenceTile"), QStringLiteral("Offline"));
  EXPECT_EQ(tile("clientsTile"), QStringLiteral("0"));
  EXPECT_EQ(tile("healthyTile"), QStringLiteral("0"));
  // No update is offered, so the footer has no secondary button, although ReadyStep always sets
  // its action.
  EXPECT_FALSE(button("secondaryButton"));

  auto runtime = runtimeWith(PairingStatus::paired);
  runtime.backendStatus.presenceState = model::PresenceState::connected;
  stage(*m_model).setRuntime(runtime);
  model::HealthSummary health;
  health.connection.mode = QStringLiteral("local_and_relay_ready");
  health.clients.total = 3;
  health.clients.healthy = 2;
  stage(*m_model).setHealth(health);
  // Copies the current status and changes one flag, leaving the other fields as the model had
  // them.
  app::ResolvedReleaseStatus release = m_model->releaseStatus();
  release.updateAvailable = true;
  stage(*m_model).setReleaseStatus(release);
  QApplication::processEvents();
  EXPECT_EQ(tile("routingTile"), QStringLiteral("Local And Relay Ready"));
  EXPECT_EQ(tile("presenceTile"), QStringLiteral("Connected"));
  EXPECT_EQ(tile("clientsTile"), QStringLiteral("3"));
  EXPECT_EQ(tile("healthyTile"), QStringLiteral("2"));
  // The button is dereferenced next, so a hidden one must end the test here.
  ASSERT_TRUE(button("secondaryButton"));
  // Compared with the model's own label, so the test does not fix the wording.
  EXPECT_EQ(button("secondaryButton")->text(), m_model->updateActionLabel());
  screenshot(QStringLiteral("step4-ready"));

  // Leaving the setup must work even while another action is running.
  stage(*m_model).setIsBusy(true);
  button("primaryButton")->click();
  EXPECT_TRUE(m_model->hasCompletedGuidedExperience());
  // Finishing also resets the selection, so the Ready section does not stay selected.
  EXPECT_EQ(m_model->selectedSection(), DashboardSection::Guide);
  stage(*m_model).setIsBusy(false);  // staged here, so no action of the model ends it
}

}  // namespace
}  // namespace vc::macos::onboarding
