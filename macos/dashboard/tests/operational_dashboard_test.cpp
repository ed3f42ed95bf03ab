// The operational dashboard: hero, route cards and emphasis, the pairing
// card's branches, and the clients section with its rows (kept by id), in
// wide and narrow widths.
#include "dashboard_fixture.h"
#include "macos/app/testing/model_test_access.h"

#include "macos/components/companion_status_pill.h"
#include "macos/components/companion_text.h"
#include "macos/dashboard/companion_info_card.h"
#include "macos/dashboard/dashboard_client_row.h"
#include "macos/dashboard/dashboard_clients_section.h"
#include "macos/dashboard/dashboard_pairing_card.h"
#include "macos/dashboard/operational_dashboard_view.h"
#include "macos/onboarding/client_row_list.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTextDocument>
#include <QToolButton>

namespace vc::macos::dashboard {
namespace {

using app::DashboardSection;
using app::UpdateInstallState;
using model::ClientType;
using model::PairingStatus;
using components::CompanionStatusPill;
using components::CompanionText;
using vc::macos::testing::isShown;
using vc::macos::testing::saveScreenshot;
using vc::macos::testing::settleLayouts;
using vc::macos::testing::showAt;

// Each test stages the fixture's model and builds the view with show(), before or after staging as
// the case needs. Staging after show() tests that a live view follows the model; staging before it
// tests what the constructor picks up. The helpers below read through m_view, which is null until
// show() has run, so no test may use them earlier.
class OperationalDashboardTest : public DashboardFixture {
 protected:
  // The returned pointer is borrowed: m_view keeps ownership, and a second call in the same test
  // destroys the previous view, leaving older pointers to it or its children dangling.
  CompanionOperationalDashboardView* show(QSize size = {1120, 1100}) {
    m_view = std::make_unique<CompanionOperationalDashboardView>(*m_model);
    showAt(m_view.get(), size);
    return m_view.get();
  }
  // A missing widget becomes the marker "<absent>", so one string comparison can tell an absent
  // line from one that is shown but empty, and a failure prints which it was instead of crashing
  // on a null pointer.
  QString text(const QWidget* root, const char* name) const {
    auto* found = shown<CompanionText>(root, name);
    return found ? found->text() : QStringLiteral("<absent>");
  }
  DashboardClientsSection* clients() const { return m_view->clientsSection(); }
  // Finds the action by object name, so a reworded or translated item text does not break the
  // lookup. A name that matches nothing gives null, and the callers trigger the result without
  // checking it.
  QAction* menuItem(CompanionDashboardClientRow* row, const char* name) const {
    return row->menu()->findChild<QAction*>(QString::fromLatin1(name));
  }

  // Being a member of the derived class, the view is destroyed before the base fixture's own
  // members, which matters because it is built on a reference to the fixture's model.
  std::unique_ptr<CompanionOperationalDashboardView> m_view;
};

TEST_F(OperationalDashboardTest, HeroShowsHealthVersionAndSummary) {
  show();
  // Without a snapshot: the health pill only.
  EXPECT_TRUE(isShown(m_view->findChild<CompanionStatusPill*>("healthPill")));
  EXPECT_FALSE(isShown(m_view->findChild<CompanionStatusPill*>("versionPill")));
  EXPECT_EQ(shown<CompanionStatusPill>(m_view.get(), "healthPill")->title(), m_model->quickStatusTitle());

  model::RuntimeSnapshot runtime = runtimeWith(PairingStatus::paired);
  // An empty version still shows the pill with the bare "v" prefix: it is the snapshot that makes
  // the pill appear, not the version text. The next staging shows that whatever follows the prefix
  // is kept as written, space and suffix included.
  runtime.identity.agentVersion.clear();
  stage(*m_model).setRuntime(runtime);
  ASSERT_TRUE(shown<CompanionStatusPill>(m_view.get(), "versionPill"));
  EXPECT_EQ(shown<CompanionStatusPill>(m_view.get(), "versionPill")->title(), "v");
  runtime.identity.agentVersion = QStringLiteral("1.4.0 beta");
  stage(*m_model).setRuntime(runtime);
  EXPECT_EQ(shown<CompanionStatusPill>(m_view.get(), "versionPill")->title(), "v1.4.0 beta");

  stage(*m_model).setHealth(healthyLocalAndRelay());
  EXPECT_EQ(text(m_view.get(), "heroSummary"), m_model->dashboardSummaryText());
  // A notice takes the place of the health summary checked just above, in the same label. The
  // order matters: the summary has to be read before the notice is set.
  stage(*m_model).setNoticeMessage(QStringLiteral("Companion status refreshed."));
  EXPECT_EQ(text(m_view.get(), "heroSummary"), "Companion status refreshed.");
  EXPECT_EQ(text(m_view.get(), "heroTitle"), "Velmarin Connect");
}

// Two rules are covered by the table. Either flag, available or required, is enough to show the
// button; the install state then decides whether it can be pressed. Checking and installing
// disable it, while a failed install leaves it enabled so the user can try again.
TEST_F(OperationalDashboardTest, HeroUpdateButtonOnlyWhenAnUpdateIsOffered) {
  struct Case {
    bool available;
    bool required;
    UpdateInstallState state;
    bool shownButton;
    bool enabled;
  };
  const Case cases[] = {{false, false, UpdateInstallState::idle(), false, false},
                        {true, false, UpdateInstallState::idle(), true, true},
                        {false, true, UpdateInstallState::failed("no disk"), true, true},
                        {true, false, UpdateInstallState::checking(), true, false},
                        {true, true, UpdateInstallState::installing("2.0"), true, false}};
  show();
  for (const Case& c : cases) {
    // A fresh status for each case keeps a flag from the previous one from leaking in, since the
    // model and view are shared by the whole loop.
    app::ResolvedReleaseStatus release;
    release.updateAvailable = c.available;
    release.updateRequired = c.required;
    stage(*m_model).setReleaseStatus(release);
    stage(*m_model).setUpdateInstallState(c.state);
    auto* button = m_view->findChild<QPushButton*>("heroUpdateButton");
    EXPECT_EQ(isShown(button), c.shownButton);
    // Label and enabled state are only compared when the button is offered; for a hidden button
    // they carry no promise. The browser button below is checked in every case because it must not
    // depend on updates.
    if (c.shownButton) {
      EXPECT_EQ(button->isEnabled(), c.enabled);
      EXPECT_EQ(button->text(), m_model->updateActionLabel());
    }
    EXPECT_TRUE(isShown(m_view->findChild<QPushButton*>("openBrowserDashboardButton")));
  }
}

// The fixture's workspace records the addresses it is asked to open, so the click can be checked
// by count and value. The size assertion comes first because first() on an empty list is invalid.
TEST_F(OperationalDashboardTest, OpenBrowserDashboardOpensTheCompanionAddress) {
  show();
  QTest::mouseClick(shown<QPushButton>(m_view.get(), "openBrowserDashboardButton"), Qt::LeftButton);
  ASSERT_EQ(m_env.workspace->opened.size(), 1);
  EXPECT_EQ(m_env.workspace->opened.first(), m_env.companionUrl);
}

TEST_F(OperationalDashboardTest, EmphasisFollowsTheSelectedStep) {
  struct Case {
    DashboardSection section;
    bool hero, access, pairing, clientsCard;
  };
  // Ready is the one step here that lights two cards, the hero and the access route. The other
  // three light exactly one.
  const Case cases[] = {{DashboardSection::Guide, true, false, false, false},
                        {DashboardSection::Pairing, false, false, true, false},
                        {DashboardSection::Clients, false, false, false, true},
                        {DashboardSection::Ready, true, true, false, false}};
  show();
  // One view goes through all the steps, so each pass also proves that the previous step's
  // emphasis is cleared: the hero lit by Guide must be off again at Pairing. The section number is
  // printed because the enum has no readable form in a failure message.
  for (const Case& c : cases) {
    m_model->setSelectedSection(c.section);
    EXPECT_EQ(m_view->heroCard()->emphasized(), c.hero) << int(c.section);
    EXPECT_EQ(m_view->accessRouteCard()->emphasized(), c.access) << int(c.section);
    EXPECT_FALSE(m_view->relayCard()->emphasized());
    EXPECT_FALSE(m_view->localAccessCard()->emphasized());
    EXPECT_EQ(m_view->pairingCard()->emphasized(), c.pairing) << int(c.section);
    EXPECT_EQ(clients()->emphasized(), c.clientsCard) << int(c.section);
  }
}

// Expected texts are mostly taken from the model rather than spelled out, so this pins the wiring
// between model and cards and leaves the wording to the model. Only the fixed card titles are
// literals.
TEST_F(OperationalDashboardTest, RouteCardsShowTheModelTextsAndDetailsOnlyWhenGiven) {
  model::RuntimeSnapshot runtime = runtimeWith(PairingStatus::paired);
  runtime.backendStatus.lastConnectAt = QDateTime(QDate(2026, 5, 1), QTime(14, 5), QTimeZone::utc());
  stage(*m_model).setRuntime(runtime);
  stage(*m_model).setHealth(healthyLocalAndRelay());
  show();
  EXPECT_EQ(text(m_view->accessRouteCard(), "cardTitle"), "Access Route");
  EXPECT_EQ(m_view->accessRouteCard()->badge()->title(), m_model->connectionModeLabel());
  EXPECT_EQ(text(m_view->accessRouteCard(), "cardSummary"), m_model->connectionModeDescription());
  EXPECT_FALSE(isShown(m_view->accessRouteCard()->detailLine()));
  // Guards the dereference on the next line: the relay detail is optional, and the connect time
  // staged above is there to give it something to say.
  ASSERT_TRUE(m_model->relayStatusDetail());
  EXPECT_EQ(text(m_view->relayCard(), "cardDetail"), *m_model->relayStatusDetail());
  EXPECT_EQ(text(m_view->relayCard(), "cardTitle"), "Hosted Relay");
  // Ties the line's visibility to whether the model has a detail, so the check holds in both
  // directions without assuming which one this snapshot produces.
  EXPECT_EQ(isShown(m_view->localAccessCard()->detailLine()), m_model->localAccessDetail().has_value());
  EXPECT_EQ(text(m_view->localAccessCard(), "cardTitle"), "Same-Network Access");
}

TEST_F(OperationalDashboardTest, GridColumnsAndHeroArrangementFollowTheWidth) {
  struct Case {
    int width;
    int cardsInFirstRow;
    bool heroWide;
  };
  // The view is the page's column: the grid gets its full width.
  const Case cases[] = {{1000, 4, true}, {928, 4, true}, {927, 3, true}, {692, 3, true}, {456, 2, false},
                        {455, 1, false}};
  show();
  for (const Case& c : cases) {
    m_view->resize(c.width, 1400);
    // Qt delivers layout requests through the event loop, so positions read straight after
    // resize() could still belong to the previous width.
    settleLayouts();
    const QList<QWidget*> cells = {m_view->accessRouteCard(), m_view->relayCard(), m_view->localAccessCard(),
                                   m_view->pairingCard()};
    int inFirstRow = 0;
    // Cards in the same grid row share a top edge, so counting the cells whose y equals the first
    // cell's gives the number of columns without asking the layout. This relies on the cells being
    // aligned at the top.
    for (QWidget* cell : cells) inFirstRow += cell->y() == cells.first()->y() ? 1 : 0;
    EXPECT_EQ(inFirstRow, c.cardsInFirstRow) << c.width;
    for (QWidget* cell : cells) {
      // Cards are capped rather than stretched. At 455 the single column could offer far more than
      // 280, yet the card must not take it.
      EXPECT_LE(cell->width(), 280) << c.width;
      EXPECT_GE(cell->height(), CompanionInfoCard::kMinimumHeight) << c.width;
    }
    EXPECT_EQ(m_view->heroIsWide(), c.heroWide) << c.width;
  }
}

TEST_F(OperationalDashboardTest, PairingCardOffersTheButtonsOfItsState) {
  struct Case {
    std::optional<PairingStatus> status;
    bool link;
    std::optional<QString> companionId;
    QStringList buttons;  // shown, in order
    bool openOnPhoneEnabled;
    bool detail;
  };
  // The two pending rows differ only in the link: the phone button is shown in both but enabled
  // only once there is a link to open. The two paired rows differ only in the id: surrounding
  // spaces are trimmed, so "  cmp_42  " shows as "cmp_42", and an id of spaces alone counts as
  // none and hides the detail line.
  const Case cases[] = {
      {std::nullopt, false, std::nullopt, {"startPairingButton"}, false, false},
      {PairingStatus::unpaired, false, std::nullopt, {"startPairingButton"}, false, false},
      {PairingStatus::pending, false, std::nullopt,
       {"openPairingPopupButton", "openOnPhoneButton", "cancelPairingButton"}, false, false},
      {PairingStatus::pending, true, std::nullopt,
       {"openPairingPopupButton", "openOnPhoneButton", "cancelPairingButton"}, true, false},
      {PairingStatus::paired, false, QStringLiteral("  cmp_42  "), {"unpairButton"}, false, true},
      {PairingStatus::paired, false, QStringLiteral("   "), {"unpairButton"}, false, false}};
  show();
  for (const Case& c : cases) {
    // Left empty for the first case, which stages no snapshot at all. The card must then offer the
    // same single button as for an unpaired companion.
    std::optional<model::RuntimeSnapshot> runtime;
    if (c.status) {
      runtime = runtimeWith(*c.status);
      runtime->identity.companionId = c.companionId;
      if (*c.status == PairingStatus::pending) runtime->identity.pairing.code = QStringLiteral("K7Q2ZX");
    }
    stage(*m_model).setRuntime(runtime);
    std::optional<model::PairingLinkPayload> link;
    if (c.link) link = model::PairingLinkPayload{"K7Q2ZX", "https://velmarin.example/pair?code=K7Q2ZX", "", "", ""};
    // Set in every pass, also when empty, so the link of the pending case does not stay behind for
    // the paired ones.
    stage(*m_model).setPairingLink(link);
    QStringList buttons;
    // findChildren returns hidden buttons too, hence the filter. It walks the object tree, so the
    // order compared is that of the child objects, not their positions on screen.
    for (QPushButton* button : m_view->pairingCard()->findChildren<QPushButton*>())
      if (isShown(button)) buttons.append(button->objectName());
    EXPECT_EQ(buttons, c.buttons);
    if (auto* phone = shown<QPushButton>(m_view->pairingCard(), "openOnPhoneButton")) {
      EXPECT_EQ(phone->isEnabled(), c.openOnPhoneEnabled);
    }
    EXPECT_EQ(shown<CompanionStatusPill>(m_view->pairingCard(), "pairingStatusPill")->title(),
              m_model->pairingStatusLabel());
    EXPECT_EQ(text(m_view->pairingCard(), "pairingDescription"), m_model->pairingStatusDescription());
    EXPECT_EQ(isShown(m_view->pairingCard()->findChild<CompanionText*>("pairingDetail")), c.detail);
    if (c.detail) {
      EXPECT_EQ(text(m_view->pairingCard(), "pairingDetail"), "Companion ID: cmp_42");
    }
  }
  // "Open Pairing Popup" only raises the model's flag.
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::pending));
  QTest::mouseClick(shown<QPushButton>(m_view->pairingCard(), "openPairingPopupButton"), Qt::LeftButton);
  EXPECT_TRUE(m_model->isPairingOverlayPresented());
}

TEST_F(OperationalDashboardTest, ClientsSectionEmptyStateAndRows) {
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::paired));
  show();
  EXPECT_TRUE(isShown(clients()->findChild<QWidget*>("clientsEmptyState")));
  EXPECT_FALSE(isShown(clients()->list()));
  // With no clients there is nothing to test, so that button is disabled, while adding one must
  // stay possible.
  EXPECT_FALSE(shown<QPushButton>(clients(), "testAllButton")->isEnabled());
  EXPECT_TRUE(shown<QPushButton>(clients(), "addClientButton")->isEnabled());
  EXPECT_EQ(text(clients(), "sectionTitle"), "Torrent Clients");

  stage(*m_model).setRuntime(runtimeWith(PairingStatus::paired, threeClients()));
  EXPECT_FALSE(isShown(clients()->findChild<QWidget*>("clientsEmptyState")));
  // The list has a fixed height however many clients it holds; longer lists scroll inside it
  // instead of stretching the page.
  EXPECT_EQ(clients()->list()->height(), DashboardClientsSection::kListHeight);
  EXPECT_TRUE(shown<QPushButton>(clients(), "testAllButton")->isEnabled());
  const QList<CompanionDashboardClientRow*> rows = clients()->rows();
  ASSERT_EQ(rows.size(), 3);
  struct Expected {
    const char* label;
    const char* address;
    const char* symbol;
    const char* status;
    std::optional<QString> error;
    bool divider;
  };
  // Sorted by label; the error trimmed; the host as stored, the port without separators.
  const Expected expected[] = {
      {"Attic Deluge", "Deluge • http://localhost:8112", "drop.circle", "Needs Attention",
       QStringLiteral("connection refused"), false},
      {"Living Room qBittorrent", "qBittorrent • http://192.168.1.50:8080", "bolt.circle", "Reachable", std::nullopt,
       true},
      {"Seedbox Transmission", "Transmission • https://seedbox.lan:9091", "arrow.up.arrow.down.circle", "Reachable",
       std::nullopt, true}};
  // The divider belongs to the top of a row, so the first row has none and each later one does.
  // The accessible name includes the client's label so that the otherwise identical menu buttons
  // can be told apart by a screen reader.
  for (int i = 0; i < 3; ++i) {
    CompanionDashboardClientRow* row = rows.at(i);
    EXPECT_EQ(text(row, "clientLabel"), QString::fromUtf8(expected[i].label));
    EXPECT_EQ(text(row, "clientAddress"), QString::fromUtf8(expected[i].address));
    EXPECT_EQ(row->findChild<GlyphTile*>()->symbolName(), expected[i].symbol);
    EXPECT_EQ(shown<CompanionStatusPill>(row, "clientStatusPill")->title(), expected[i].status);
    EXPECT_EQ(text(row, "clientError"), expected[i].error.value_or("<absent>"));
    EXPECT_EQ(row->showsDivider(), expected[i].divider);
    EXPECT_EQ(row->menuButton()->accessibleName(), QStringLiteral("Actions for ") + expected[i].label);
  }
  QStringList items;
  // Separators are actions too and have no useful text, so they are written as a dash. That lets
  // one list comparison check the items, their order and that Remove is set apart.
  for (QAction* item : rows.first()->menu()->actions())
    items.append(item->isSeparator() ? QStringLiteral("—") : item->text());
  EXPECT_EQ(items, (QStringList{"Edit", "Test Again", "—", "Remove"}));

  // A blank error shows no line and the status comes from the auth state alone.
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::paired,
                                  {client("c9", "Solo", ClientType::deluge, "::1", 58846, false, "auth_failed", " \n")}));
  ASSERT_EQ(clients()->rows().size(), 1);
  EXPECT_EQ(text(clients()->rows().first(), "clientError"), "<absent>");
  EXPECT_EQ(shown<CompanionStatusPill>(clients()->rows().first(), "clientStatusPill")->title(), "Auth Failed");
  EXPECT_FALSE(clients()->rows().first()->showsDivider());
}

TEST_F(OperationalDashboardTest, ALabelThatLooksLikeMarkupIsShownAsWritten) {
  const QString label = QStringLiteral("<b>Lab</b> & <img src=x> 1 < 2");
  // This local list hides the fixture class's clients() helper, which is why the call below goes
  // through this->.
  QList<model::ClientConfig> clients = threeClients();
  clients.first().label = label;
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::paired, clients));
  show();
  const auto rows = this->clients()->rows();
  // Rows are sorted by label, so the changed label may have moved the client; looking it up by
  // accessible name avoids depending on its position.
  const auto row = std::find_if(rows.begin(), rows.end(), [&](auto* r) { return r->accessibleName() == label; });
  ASSERT_NE(row, rows.end());
  const QString toolTip = (*row)->menuButton()->toolTip();
  // Rendered the way a tool tip is: what shows is the label itself.
  QTextDocument shownToolTip;
  // Qt tool tips guess between plain and rich text with this same function. Text containing "<b>"
  // would be taken as markup and lose its tags, so the button has to supply a form that renders
  // back to the literal label. Following the guess lets the test accept any form that does.
  if (Qt::mightBeRichText(toolTip))
    shownToolTip.setHtml(toolTip);
  else
    shownToolTip.setPlainText(toolTip);
  EXPECT_EQ(shownToolTip.toPlainText(), QStringLiteral("Actions for ") + label);
  EXPECT_EQ((*row)->menuButton()->accessibleName(), QStringLiteral("Actions for ") + label);
  // A menu button in the accessibility tree, whose press opens the row's menu.
  QAccessibleInterface* button = QAccessible::queryAccessibleInterface((*row)->menuButton());
  ASSERT_TRUE(button);
  EXPECT_EQ(button->role(), QAccessible::ButtonMenu);
  EXPECT_EQ((*row)->menuButton()->menu(), (*row)->menu());
}

TEST_F(OperationalDashboardTest, ClientButtonsAndMenuItemsStartTheirActions) {
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::paired, threeClients()));
  show();
  QTest::mouseClick(shown<QPushButton>(clients(), "addClientButton"), Qt::LeftButton);
  ASSERT_TRUE(m_model->clientDraft());
  // An empty id marks the draft as a new client. Editing, further down, fills the draft with the
  // existing client's id instead.
  EXPECT_TRUE(m_model->clientDraft()->clientID.isEmpty());
  EXPECT_EQ(m_model->clientDraft()->port, 8080);

  // Index 2 is the Seedbox row because rows are sorted by label, although its client id is "c2".
  CompanionDashboardClientRow* seedbox = clients()->rows().at(2);
  // The menu button opens the menu from the keyboard too.
  seedbox->menuButton()->setFocus();
  // The menu runs its own loop while open: it is looked at and closed from inside it.
  bool menuShown = false;
  // Must be queued before the key press: keyClick does not return while the menu is open, so
  // anything placed after it could not close the menu. With the row as context object, the call is
  // dropped if the row is destroyed first.
  QTimer::singleShot(0, seedbox, [&] {
    menuShown = seedbox->menu()->isVisible();
    seedbox->menu()->hide();
  });
  QTest::keyClick(seedbox->menuButton(), Qt::Key_Space);
  EXPECT_TRUE(menuShown);
  menuItem(seedbox, "editAction")->trigger();
  ASSERT_TRUE(m_model->clientDraft());
  EXPECT_EQ(m_model->clientDraft()->clientID, "c2");
  EXPECT_EQ(m_model->clientDraft()->host, "seedbox.lan");

  // Test Again and Remove reach the companion (closed here): the fallback names the client.
  menuItem(seedbox, "testAgainAction")->trigger();
  waitForActions();
  EXPECT_EQ(m_env.warmup->calls.size() > 0, true);
  menuItem(seedbox, "removeAction")->trigger();
  waitForActions();
  ASSERT_TRUE(m_model->errorMessage());
  QTest::mouseClick(shown<QPushButton>(clients(), "testAllButton"), Qt::LeftButton);
  waitForActions();
  EXPECT_TRUE(m_model->errorMessage());
}

QList<model::ClientConfig> numberedClients(int count) {
  QList<model::ClientConfig> many;
  for (int i = 0; i < count; ++i)
    many.append(client(QStringLiteral("id-%1").arg(i), QStringLiteral("Client %1").arg(i, 4, 10, QChar(u'0')),
                       ClientType(i % 3), QStringLiteral("10.0.0.%1").arg(i % 250), 8000 + i));
  return many;
}

TEST_F(OperationalDashboardTest, ALongListMakesRowsOnlyForWhatIsInViewAndKeepsThemAcrossRefreshes) {
  QList<model::ClientConfig> many = numberedClients(5000);
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::paired, many));
  show();
  const QList<CompanionDashboardClientRow*> before = clients()->rows();
  ASSERT_FALSE(before.isEmpty());
  // findChildren also counts hidden rows, so this bounds the widgets that exist and not just those
  // on screen.
  EXPECT_LT(clients()->findChildren<CompanionDashboardClientRow*>().size(), 20);
  EXPECT_EQ(before.first()->client().label, "Client 0000");
  EXPECT_FALSE(before.first()->showsDivider());
  EXPECT_TRUE(before.at(1)->showsDivider());
  QScrollBar* bar = clients()->list()->verticalScrollBar();
  // The scroll range must cover all 5000 clients, at more than 40 pixels each, even though only a
  // few have a row widget.
  EXPECT_GT(bar->maximum(), 5000 * 40);

  // A refresh with one changed client and one gone updates the rows in view in place.
  many[1].lastError = QStringLiteral("timeout");
  // The removed client sits after the two rows compared below, so their positions do not shift.
  many.removeAt(3);
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::paired, many));
  const QList<CompanionDashboardClientRow*> after = clients()->rows();
  // Comparing pointers proves the widgets were kept rather than rebuilt. Rebuilding them would
  // drop keyboard focus or an open menu on every refresh.
  EXPECT_EQ(after.first(), before.first());
  EXPECT_EQ(after.at(1), before.at(1));
  EXPECT_EQ(text(after.at(1), "clientError"), "timeout");
  for (CompanionDashboardClientRow* row : after) EXPECT_NE(row->client().id, "id-3");

  // Tab reaching a row below the view scrolls it into view.
  CompanionDashboardClientRow* below = clients()->rows().last();
  // Checks the starting point: without a row that reaches past the bottom of the viewport, the
  // focus step would pass without any scrolling.
  ASSERT_GT(below->geometry().bottom(), clients()->list()->viewport()->height());
  below->menuButton()->setFocus(Qt::TabFocusReason);
  EXPECT_LE(below->geometry().bottom(), clients()->list()->viewport()->height());

  // Scrolled to the end: the last clients, and still only a screenful of rows.
  bar->setValue(bar->maximum());
  settleLayouts();
  EXPECT_EQ(clients()->rows().last()->client().label, "Client 4999");
  EXPECT_TRUE(isShown(clients()->rows().last()));
  EXPECT_LT(clients()->findChildren<CompanionDashboardClientRow*>().size(), 20);
  saveScreenshot(clients(), QStringLiteral("dashboard-clients-5000-scrolled"));

  // Any client's row can be brought into view, with its actions.
  CompanionDashboardClientRow* middle = clients()->reveal("id-2500");
  ASSERT_TRUE(middle);
  EXPECT_EQ(middle->client().label, "Client 2500");
  EXPECT_TRUE(isShown(middle));
  EXPECT_EQ(middle->menuButton()->accessibleName(), "Actions for Client 2500");
  menuItem(middle, "editAction")->trigger();
  ASSERT_TRUE(m_model->clientDraft());
  EXPECT_EQ(m_model->clientDraft()->clientID, "id-2500");
  EXPECT_FALSE(clients()->reveal("no-such-id"));
}

// Another program on the port can list one id twice: the view shows it once,
// refresh after refresh, and leaves no stray rows behind.
TEST_F(OperationalDashboardTest, ARepeatedClientIdShowsOneRowAcrossRefreshes) {
  const QList<model::ClientConfig> three = threeClients();
  struct Case {
    const char* name;
    QList<model::ClientConfig> clients;
    QStringList ids;
  };
  const Case cases[] = {
      {"the same client twice", {three[0], three[0]}, {"c1"}},
      {"one id, two records", {three[0], three[1], client("c1", "Zed", ClientType::deluge, "h", 1)}, {"c1", "c2"}},
  };
  show();
  for (const Case& c : cases) {
    // The first pass creates the rows and the later ones update them, so a duplicate that adds a
    // widget on each refresh shows up in the counts below.
    for (int refresh = 0; refresh < 3; ++refresh) {
      stage(*m_model).setRuntime(runtimeWith(PairingStatus::paired, c.clients));
      settleLayouts();
    }
    QStringList ids;
    for (CompanionDashboardClientRow* row : clients()->rows()) ids.append(row->client().id);
    ids.sort();
    EXPECT_EQ(ids, c.ids) << c.name;
    int shownRows = 0;
    // Counts the row widgets under the section directly, because a stray row that rows() no longer
    // knows about would be missing from the id list above but still be visible.
    for (auto* row : clients()->findChildren<CompanionDashboardClientRow*>()) shownRows += isShown(row) ? 1 : 0;
    EXPECT_EQ(shownRows, c.ids.size()) << c.name;
    // Going back to no clients makes the next case build its rows from nothing.
    stage(*m_model).setRuntime(runtimeWith(PairingStatus::paired));
    settleLayouts();
  }
}

// A torrent client's whole error page, a label of 100 KB, and labels a person
// cannot read: each row shows one readable line (the host for a label with
// nothing readable) and keeps an ordinary height.
TEST_F(OperationalDashboardTest, LongAndUnreadableTextsShowAsOneReadableLine) {
  QString page = QStringLiteral("HTTP 500: <html>\n");
  while (page.size() < 300 * 1024) page += QStringLiteral("<p>Internal Server Error</p>\n");
  const QString rtlMarks = QString(40, QChar(0x200F));
  struct Case {
    const char* name;
    QString label;
    std::optional<QString> error;
    QString shownLabel;
    QString shownError;
  };
  // The error keeps its first line, with "…" marking the cut. The label of 102400 characters is
  // cut to 300 plus the same mark. A label with only control characters or direction marks falls
  // back to the host, while an error with nothing readable has no fallback and shows no line.
  const Case cases[] = {
      {"error page", "NAS", page, "NAS", "HTTP 500: <html>…"},
      {"long label", QString(100 * 1024, u'W'), std::nullopt, QString(300, u'W') + u'…', "<absent>"},
      {"controls only", QString::fromUtf8("\x01\x02\x1b\x7f\xE2\x80\xAE\xE2\x81\xA6"), QString::fromUtf8("\x07\x08"),
       "nas.local", "<absent>"},
      {"marks only", rtlMarks, std::nullopt, "nas.local", "<absent>"},
  };
  for (const Case& c : cases) {
    stage(*m_model).setRuntime(runtimeWith(PairingStatus::paired,
                                    {client("c1", c.label, ClientType::qbittorrent, "nas.local", 8080, false, "ok", c.error)}));
    // Only the first case builds the view; the others update a live one. All use the id "c1", so
    // the texts must also be replaced properly when the client stays the same.
    if (!m_view) show();
    settleLayouts();
    ASSERT_EQ(clients()->rows().size(), 1) << c.name;
    CompanionDashboardClientRow* row = clients()->rows().first();
    EXPECT_EQ(row->findChild<CompanionText*>("clientLabel")->text(), c.shownLabel) << c.name;
    EXPECT_EQ(text(row, "clientError"), c.shownError) << c.name;
    EXPECT_EQ(row->accessibleName(), c.shownLabel) << c.name;
    // Guards the layout against text that wraps: a long label or error must not make its row grow.
    EXPECT_LT(row->height(), 160) << c.name;
    if (c.error == page) saveScreenshot(clients(), QStringLiteral("dashboard-clients-long-error"));
  }
}

TEST_F(OperationalDashboardTest, NarrowWidthStacksTheClientsHeaderAndRows) {
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::paired, threeClients()));
  show({1120, 1100});
  EXPECT_TRUE(clients()->headerIsWide());
  EXPECT_TRUE(clients()->rows().first()->isWide());
  m_view->resize(380, 1600);
  settleLayouts();
  EXPECT_FALSE(clients()->headerIsWide());
  EXPECT_FALSE(m_view->heroIsWide());
  // Fetched after the resize instead of being kept from before, so the check does not depend on
  // rows surviving a change of width.
  CompanionDashboardClientRow* row = clients()->rows().first();
  EXPECT_FALSE(row->isWide());
  // Stacked, the pill starts at the row's leading edge under the identity.
  auto* pill = shown<CompanionStatusPill>(row, "clientStatusPill");
  // Both positions are mapped into the row's coordinates, since the pill and the address may sit
  // in different parent widgets and their own y values would not be comparable.
  EXPECT_GT(pill->mapTo(row, QPoint()).y(), shown<CompanionText>(row, "clientAddress")->mapTo(row, QPoint()).y());
  EXPECT_LT(pill->mapTo(row, QPoint()).x(), 40);
  saveScreenshot(m_view.get(), QStringLiteral("dashboard-narrow"));
}

TEST_F(OperationalDashboardTest, Screenshots) {
  // Skipping returns from the test at once, so an ordinary run builds no view here.
  if (!vc::macos::testing::screenshotsAsked()) GTEST_SKIP() << "writes screenshots only; set VC_APP_SCREENSHOTS";
  model::RuntimeSnapshot runtime = runtimeWith(PairingStatus::pending, threeClients());
  runtime.identity.pairing.code = QStringLiteral("K7Q2ZX");
  stage(*m_model).setRuntime(runtime);
  stage(*m_model).setHealth(healthyLocalAndRelay());
  m_model->setSelectedSection(DashboardSection::Clients);
  show({1120, 1100});
  inBothAppearances([&](const QString& look) { saveScreenshot(m_view.get(), "dashboard-wide-" + look); });
  stage(*m_model).setRuntime(runtimeWith(PairingStatus::paired));
  m_model->setSelectedSection(DashboardSection::Ready);
  // At 700 the width lies between 692 and 927, where the grid test expects three cards in the
  // first row, so this picture covers the layout between wide and narrow.
  m_view->resize(700, 1300);
  settleLayouts();
  saveScreenshot(m_view.get(), QStringLiteral("dashboard-medium-paired-no-clients"));
}

}  // namespace
}  // namespace vc::macos::dashboard
