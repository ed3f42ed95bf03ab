/*
 * Checks the texts and tints shown for a companion's state by passing health summaries, runtime
 * snapshots, release states and client entries to the text functions and comparing exact results.
 * Snapshots edited here start as the stub companion's JSON and go through the model's own parser,
 * so a change in parsing can fail these tests too. Texts that name the desktop are expected in
 * macOS words and passed through platform::onDesktop, which lets the same expectations hold on
 * each platform. The last test checks that word mapping itself.
 */
#include "macos/app/status_texts.h"
#include "macos/app/tests/model_stub_companion.h"
#include "macos/platform/desktop_words.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace vc::macos::app {
namespace {

using testing::clientJson;
using testing::healthSummary;
using testing::runtimeJson;

// Starts from a paired runtime, lets edit change the raw JSON and only then parses it. An edit to
// a nested object has to take it out, change it and put it back: toObject() returns a copy, so
// changing the copy alone would leave the snapshot as it was.
model::RuntimeSnapshot snapshotWith(const std::function<void(QJsonObject&)>& edit) {
  QJsonObject json = runtimeJson("paired", QString(), {});
  edit(json);
  return model::RuntimeSnapshot::fromJson(json);
}

TEST(StatusTexts, QuickStatusAndItsTwoTintSets) {
  const std::optional<QString> none;
  const std::optional<QString> blank = QStringLiteral("  ");
  // pill is the result of healthTint and icon that of menuBarStatusTint. They differ in two
  // situations: starting is blue against orange, and setup required is yellow against orange.
  // pending changes only the title, since neither tint function takes it. An error beside a
  // healthy summary does not matter: that row stays "Online" and green.
  struct Case {
    OptionalHealth health;
    std::optional<QString> error;
    bool pending;
    QString title;
    StatusTint pill;
    StatusTint icon;
  } cases[] = {
      {std::nullopt, blank, false, "Offline", StatusTint::Red, StatusTint::Red},  // blank still counts as set
      {std::nullopt, none, false, "Starting…", StatusTint::Blue, StatusTint::Orange},
      {healthSummary("healthy"), QString("x"), false, "Online", StatusTint::Green, StatusTint::Green},
      {healthSummary("degraded"), none, false, "Needs attention", StatusTint::Orange, StatusTint::Orange},
      {healthSummary("setup_required"), none, true, "Pairing in progress", StatusTint::Yellow, StatusTint::Orange},
      {healthSummary("setup_required"), none, false, "Setup required", StatusTint::Yellow, StatusTint::Orange},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quickStatusTitle(c.health, c.error, c.pending), c.title);
    EXPECT_EQ(healthTint(c.health, c.error), c.pill) << c.title.toStdString();
    EXPECT_EQ(menuBarStatusTint(c.health, c.error), c.icon) << c.title.toStdString();
  }
}

TEST(StatusTexts, UpdateTextsPerState) {
  ResolvedReleaseStatus none;
  ResolvedReleaseStatus available;
  available.updateAvailable = true;
  available.latestVersion = QStringLiteral(" 2.1.0 ");
  // Being a copy of available, this has both flags set, and its row shows that "Update required"
  // wins over "Update available". The blank version makes the detail say "the latest build" where
  // a version would stand.
  ResolvedReleaseStatus required = available;
  required.updateRequired = true;
  required.latestVersion = QStringLiteral(" ");
  // A running download, installation or relaunch sets the badge even with no release known, while
  // checking does not. A failure sets it only in the row where a release is available, and there
  // the label also turns from "Check for Updates…" to "Retry Update…". A failure text is trimmed,
  // and a blank one gives way to a general sentence.
  struct Case {
    UpdateInstallState state;
    ResolvedReleaseStatus release;
    QString summary, label, detail;
    bool badge;
  } cases[] = {
      {UpdateInstallState::downloading("2.1.0"), none, "Downloading update", "Downloading 2.1.0…",
       "Downloading Velmarin Connect 2.1.0.", true},
      {UpdateInstallState::installing("2.1.0"), none, "Installing update", "Installing 2.1.0…",
       "Preparing Velmarin Connect 2.1.0 for installation.", true},
      {UpdateInstallState::relaunching("2.1.0"), none, "Installing update", "Relaunching 2.1.0…",
       "Finishing installation of Velmarin Connect 2.1.0.", true},
      {UpdateInstallState::failed(" \n"), none, "Update failed", "Check for Updates…",
       "The last update attempt did not complete.", false},
      {UpdateInstallState::failed(" Disk full. "), available, "Update failed", "Retry Update…", "Disk full.", true},
      {UpdateInstallState::checking(), none, "Checking…", "Checking for Updates…",
       "Checking the Velmarin release feed for a newer macOS build.", false},
      {UpdateInstallState::idle(), required, "Update required", "Update Required…",
       "Velmarin Connect the latest build is ready to install.", true},
      {UpdateInstallState::idle(), available, "Update available", "Update Now…",
       "Velmarin Connect 2.1.0 is ready to install.", true},
      {UpdateInstallState::idle(), none, "Up to date", "Check for Updates…", "This Mac companion is up to date.", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(updateSummary(c.state, c.release), c.summary);
    EXPECT_EQ(updateActionLabel(c.state, c.release), c.label);
    // Only the detail has words that change with the desktop. On Linux the last row expects "The
    // companion on this computer is up to date.", while summary and label are compared as written.
    EXPECT_EQ(updateStatusDetail(c.state, c.release), platform::onDesktop(c.detail));
    EXPECT_EQ(showsMenuBarUpdateIndicator(c.state, c.release), c.badge) << c.label.toStdString();
  }
}

TEST(StatusTexts, ConnectionModeWordsAreExact) {
  // The health is "healthy" in each row that has one, so the second argument alone decides. It
  // must match exactly: "Local_ready" with a capital L falls through to "Offline" and the
  // secondary tint, the same result as no health at all.
  struct Case {
    OptionalHealth health;
    QString label;
    StatusTint tint;
  } cases[] = {
      {healthSummary("healthy", "local_and_relay_ready"), "Local + Relay", StatusTint::Green},
      {healthSummary("healthy", "local_ready"), "Local Only", StatusTint::Blue},
      {healthSummary("healthy", "relay_ready"), "Relay Only", StatusTint::Blue},
      {healthSummary("healthy", "connecting"), "Connecting", StatusTint::Orange},
      {healthSummary("healthy", "setup_required"), "Setup Needed", StatusTint::Yellow},
      {healthSummary("healthy", "Local_ready"), "Offline", StatusTint::Secondary},
      {std::nullopt, "Offline", StatusTint::Secondary},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(connectionModeLabel(c.health), c.label);
    EXPECT_EQ(connectionModeTint(c.health), c.tint);
  }
  EXPECT_EQ(connectionModeDescription(std::nullopt), "The companion is not currently reachable from Velmarin.");
  EXPECT_EQ(connectionModeDescription(healthSummary("healthy", "relay_ready")),
            "Remote access is available through Velmarin’s hosted relay while the local path is not being advertised.");
}

TEST(StatusTexts, SummaryPrefersNoticeThenErrorThenTheConnection) {
  // A text counts only if something is left after trimming, so a blank notice gives way to the
  // error, and two blanks give way to the description of the connection. This differs from
  // quickStatusTitle, where a blank error still counts as set.
  const auto health = healthSummary("healthy", "connecting");
  EXPECT_EQ(dashboardSummaryText(QString(" Saved. "), QString("Err"), health), "Saved.");
  EXPECT_EQ(dashboardSummaryText(QString("  "), QString(" Err\n"), health), "Err");
  EXPECT_EQ(dashboardSummaryText(QString(" "), QString(" "), health), "The companion is bringing secure access online.");
}

TEST(StatusTexts, RelayAndLocalAccess) {
  auto connected = snapshotWith([](QJsonObject& j) {
    QJsonObject b = j["backend_status"].toObject();
    // The blanks and the newline must neither stop the state from being recognised nor reach the
    // label.
    b["presence_state"] = " Connected\n";
    b["last_connect_at"] = "2026-05-01T15:41:07Z";
    j["backend_status"] = b;
    j["local_network"] = QJsonObject{{"candidates", QJsonArray{QJsonObject{{"host", "192.168.1.20"}, {"port", 46902}, {"family", "ipv4"}},
                                                               QJsonObject{{"host", "fe80::1"}, {"port", 46902}, {"family", "ipv6"}}}}};
  });
  EXPECT_EQ(relayStatusLabel(connected), "Connected");
  EXPECT_EQ(relayStatusTint(connected), StatusTint::Green);
  EXPECT_EQ(relayStatusDescription(std::nullopt, connected),
            "Secure remote access through Velmarin’s hosted relay is online.");
  // Locale and time zone are passed in so that the machine's own settings cannot change the
  // result. 15:41:07 UTC becomes 3:41 PM for the United States and 15:41 for the C locale, both
  // without seconds.
  const QLocale us(QLocale::English, QLocale::UnitedStates);
  EXPECT_EQ(relayStatusDetail(connected, us, QTimeZone::utc()), "Last connected 3:41 PM.");
  EXPECT_EQ(relayStatusDetail(connected, QLocale::c(), QTimeZone::utc()), "Last connected 15:41.");
  EXPECT_EQ(localAccessLabel(connected, std::nullopt), "Available");
  // The first candidate is written out with its port and the others are only counted.
  EXPECT_EQ(localAccessDetail(connected), "192.168.1.20:46902 plus 1 more address.");

  // The companion's zero time means it never connected.
  auto never = snapshotWith([](QJsonObject& j) {
    QJsonObject b = j["backend_status"].toObject();
    b["last_connect_at"] = "0001-01-01T00:00:00Z";
    j["backend_status"] = b;
  });
  // Showing the time in a zone other than UTC must not turn the zero time into one worth
  // displaying.
  EXPECT_FALSE(relayStatusDetail(never, us, QTimeZone("Europe/Berlin")));
  EXPECT_EQ(relayStatusLabel(never), "Offline");
  // No candidate was added to this snapshot, so the label depends on the health: "Unavailable"
  // without one, "Preparing" once the companion is healthy. The tint takes only the snapshot.
  EXPECT_EQ(localAccessLabel(never, std::nullopt), "Unavailable");
  OptionalHealth health = healthSummary("healthy");
  EXPECT_EQ(localAccessLabel(never, health), "Preparing");
  EXPECT_EQ(localAccessTint(never), StatusTint::Secondary);
  EXPECT_EQ(localAccessDescription(health, never),
            platform::onDesktop(QStringLiteral("This Mac is not currently advertising a direct local-network route.")));
  health->connection.localLastError = QStringLiteral(" bind failed ");
  // A blank error counts as none, so the relay description below stays the ordinary offline
  // sentence. The local error has text and replaces the local description after trimming.
  health->connection.backendLastError = QStringLiteral("  ");
  EXPECT_EQ(localAccessDescription(health, never), "bind failed");
  EXPECT_EQ(relayStatusDescription(health, never), platform::onDesktop(QStringLiteral("Remote relay access is offline until this Mac reconnects.")));
  health->connection.backendLastError = QStringLiteral(" token expired ");
  // A readable error wins even while the relay is connected, and is shown trimmed in place of the
  // online sentence.
  EXPECT_EQ(relayStatusDescription(health, connected), "token expired");
  // A reason code, such as the one an unpairing leaves, is not shown as a sentence.
  for (const char* code : {"macos_app_reset", "backend.auth_failed"}) {
    health->connection.backendLastError = QString::fromLatin1(code);
    EXPECT_EQ(relayStatusDescription(health, connected),
              "Secure remote access through Velmarin’s hosted relay is online.") << code;
  }

  auto three = snapshotWith([](QJsonObject& j) {
    QJsonArray c;
    for (int i = 0; i < 3; ++i) c.append(QJsonObject{{"host", "10.0.0." + QString::number(i)}, {"port", 1}, {"family", "ipv4"}});
    j["local_network"] = QJsonObject{{"candidates", c}};
  });
  // With three candidates one is named and two are counted, which takes the plural. The
  // two-candidate snapshot above takes the singular.
  EXPECT_EQ(localAccessDetail(three), "10.0.0.0:1 plus 2 more addresses.");
}

TEST(StatusTexts, PairingStates) {
  // A runtime that was never received reads as "Not Paired" with a neutral tint, not as a failure.
  const OptionalRuntime none;
  EXPECT_EQ(pairingStatusLabel(none), "Not Paired");
  EXPECT_EQ(pairingStatusTint(none), StatusTint::Secondary);
  auto paired = snapshotWith([](QJsonObject& j) {
    QJsonObject id = j["identity"].toObject();
    // The detail line comes from this id, trimmed. Being paired is not enough: the stub's plain
    // paired snapshot below gives no detail.
    id["companion_id"] = " cmp-1 ";
    j["identity"] = id;
  });
  EXPECT_EQ(pairingStatusLabel(paired), "Paired");
  EXPECT_EQ(pairingStatusDetail(paired), "Companion ID: cmp-1");
  EXPECT_FALSE(pairingStatusDetail(testing::runtimeSnapshot("paired")));
  const auto pending = testing::runtimeSnapshot("pending", "ABC-123");
  EXPECT_EQ(pairingStatusLabel(pending), "Waiting");
  EXPECT_EQ(pairingStatusTint(pending), StatusTint::Orange);
  EXPECT_FALSE(pairingStatusDetail(pending));
}

TEST(StatusTexts, StepsAndClients) {
  // With the first argument true fewer steps count. Without a runtime the results are 0 against 1,
  // and for a paired runtime with one client 2 against 4, so there the flag makes a difference of
  // two steps, not one.
  EXPECT_EQ(completedSteps(true, std::nullopt), 0);
  EXPECT_EQ(completedSteps(false, std::nullopt), 1);
  const QJsonArray one{clientJson("a", "A")};
  EXPECT_EQ(completedSteps(true, testing::runtimeSnapshot("paired", {}, one)), 2);
  EXPECT_EQ(completedSteps(false, testing::runtimeSnapshot("paired", {}, one)), 4);

  // Both spellings of alpha must come before beta although beta is first in the input. Id 2 stays
  // ahead of 3, which agrees with both the input order and the ids. The locale is passed in so
  // that the machine's language does not decide the order.
  const auto sorted = sortedClients(
      testing::runtimeSnapshot("paired", {}, {clientJson("1", "beta"), clientJson("2", "Alpha"), clientJson("3", "alpha")}),
      QLocale(QLocale::English, QLocale::UnitedStates));
  ASSERT_EQ(sorted.size(), 3);
  EXPECT_EQ(sorted[0].id, "2");
  EXPECT_EQ(sorted[1].id, "3");
  EXPECT_EQ(sorted[2].id, "1");

  // Every row has a readable name, even when the label has none.
  const struct {
    QString label, host, id, want;
  } names[] = {
      {" NAS ", "nas.local", "a", "NAS"},
      {"\x01\x02\u202e", "192.168.1.5", "a", "192.168.1.5"},
      {"\x01", "", "client-7", "client-7"},
      {"\u200f\u200f \u200b", "nas.local", "a", "nas.local"},
      {"\u200fNAS", "nas.local", "a", "\u200fNAS"},
  };
  // The label is trimmed and used only if something visible is left; otherwise the host is shown,
  // and the id if the host is empty too. Control characters, direction marks and a zero-width
  // space do not make a name by themselves. In front of real text a mark is kept, so U+200F
  // followed by NAS comes back unchanged.
  for (const auto& n : names) {
    model::ClientConfig client;
    client.label = n.label;
    client.host = n.host;
    client.id = n.id;
    EXPECT_EQ(clientLabelText(client), n.want);
  }

  // The state is compared without regard to case or surrounding blanks, so " OK " is "Reachable".
  // An error text overrides even "ok", but a blank one counts as none. An empty state gives
  // "Unknown", and like the not-found and unreachable rows it has the secondary tint, not a
  // warning colour.
  struct Case {
    QString auth;
    std::optional<QString> error;
    QString label;
    StatusTint tint;
  } cases[] = {
      {" OK ", std::nullopt, "Reachable", StatusTint::Green},
      {"ok", QString(" "), "Reachable", StatusTint::Green},
      {"ok", QString("timeout"), "Needs Attention", StatusTint::Orange},
      {"unauthorised", QString("401"), "Needs Attention", StatusTint::Orange},
      {"not_found", std::nullopt, "Not Found", StatusTint::Secondary},
      {"UNREACHABLE", std::nullopt, "Unreachable", StatusTint::Secondary},
      {"", std::nullopt, "Unknown", StatusTint::Secondary},
  };
  for (const auto& c : cases) {
    model::ClientConfig client;
    client.authState = c.auth;
    client.lastError = c.error;
    EXPECT_EQ(clientStatusLabel(client), c.label);
    EXPECT_EQ(clientStatusTint(client), c.tint) << c.label.toStdString();
  }
}

// The texts are written with the macOS words: a macOS build shows them byte for
// byte; elsewhere each names what that desktop has.
TEST(DesktopWords, MacTextsStayAndOtherDesktopsGetTheirOwnWords) {
  using platform::Desktop;
  using platform::onDesktop;
  // Whole phrases are tested because the replacement depends on the words around it. "in Menu Bar"
  // becomes "in the Tray" but "in the menu bar" becomes "in the system tray", and "This Mac
  // companion" turns into "The companion on this computer" where swapping one word would read
  // badly. The Local Network row replaces the advice itself, since those settings exist only on
  // macOS. "Mac" without "this" before it stays, which keeps "Studio Mac" intact.
  const struct {
    const char* macos;
    const char* linux;
  } cases[] = {
      {"Cmd+Q will close the windows and keep Velmarin Connect in the menu bar.",
       "Ctrl+Q will close the windows and keep Velmarin Connect in the system tray."},
      {"Open the companion log folder in Finder to inspect recent runtime events.",
       "Open the companion log folder in the file manager to inspect recent runtime events."},
      {"Keep Running in Menu Bar", "Keep Running in the Tray"},
      {"Close to Menu Bar", "Close to the Tray"},
      {"Menu bar stays active", "Tray stays active"},
      {"Keep running in the menu bar when quitting", "Keep running in the system tray when quitting"},
      {"This Mac companion is up to date.", "The companion on this computer is up to date."},
      {"A required update is available for this Mac companion.",
       "A required update is available for the companion on this computer."},
      {"Checking the Velmarin release feed for a newer macOS build.",
       "Checking the Velmarin release feed for a newer build."},
      {"Pair This Mac", "Pair This Computer"},
      {"This Mac is paired", "This computer is paired"},
      {"Name this Mac", "Name this computer"},
      {"Installed in Applications", "Installed in a program folder"},
      {"Running outside Applications", "Running outside the program folders"},
      {"Velmarin Connect could not open a LAN connection to nas:9091. If macOS asks for Local Network access, allow "
       "it and try again. If you already denied it, enable Velmarin Connect in System Settings > Privacy & Security > "
       "Local Network.",
       "Velmarin Connect could not open a LAN connection to nas:9091. Check that the torrent client is running and "
       "that nothing on this computer blocks the connection."},
      // A device's own name is the user's, not the desktop's.
      {"Studio Mac", "Studio Mac"},
      {"Approve Studio Mac.", "Approve Studio Mac."},
  };
  // The desktop is given explicitly, so both columns are checked whatever platform the test is
  // built for.
  for (const auto& c : cases) {
    EXPECT_EQ(onDesktop(QString::fromUtf8(c.macos), Desktop::macos), QString::fromUtf8(c.macos));
    EXPECT_EQ(onDesktop(QString::fromUtf8(c.macos), Desktop::linux), QString::fromUtf8(c.linux));
  }
#ifdef Q_OS_MACOS
  // This function takes no desktop argument, so its wording follows the build and each platform
  // checks its own branch. An empty name gives the general one.
  EXPECT_EQ(settingsDisplayNamePreview(QString()), "This Mac");
#else
  EXPECT_EQ(settingsDisplayNamePreview(QString()), "This computer");
#endif
}

}  // namespace
}  // namespace vc::macos::app
