// The settings window per model state: which cards show, their texts, which
// buttons are enabled, what each control starts, and the wide and narrow
// arrangements by resizing.
#include "macos/app/companion_app_model.h"
#include "macos/app/testing/model_test_access.h"
#include "macos/app/testing/app_fakes.h"
#include "macos/components/companion_palette.h"
#include "macos/components/companion_status_pill.h"
#include "macos/components/companion_text.h"
#include "macos/components/view_support.h"
#include "macos/platform/desktop_words.h"
#include "macos/settings/settings_components.h"
#include "macos/settings/settings_header_card.h"
#include "macos/settings/settings_identity_card.h"
#include "macos/settings/settings_issue_card.h"
#include "macos/settings/settings_maintenance_card.h"
#include "macos/settings/settings_window_view.h"
#include "macos/testing/await_task.h"
#include "macos/testing/widget_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace vc::macos::settings {
namespace {

using app::UpdateInstallState;
using model::PairingStatus;
using components::Appearance;
using components::CompanionPalette;
using components::CompanionStatusPill;
using components::CompanionText;
using vc::macos::testing::findShown;
using vc::macos::testing::inBothAppearances;
using vc::macos::testing::isShown;
using vc::macos::testing::saveScreenshot;
using vc::macos::testing::setAppearance;
using vc::macos::testing::settleLayouts;
using vc::macos::testing::showAt;

// Waits for a task without a result by wrapping it in one that returns true. The task is handed
// over as a parameter, not a capture, so it is moved into the wrapper's own coroutine frame and
// lives as long as that runs.
void run(QCoro::Task<void> task) {
  vc::macos::testing::awaitTask([](QCoro::Task<void> t) -> QCoro::Task<bool> {
    co_await std::move(t);
    co_return true;
  }(std::move(task)));
}

// Each test gets its own fakes and model, and a window once it calls show(). The order of the
// members matters: the model is built from the environment and the view holds a reference to the
// model, so destruction in reverse order takes the view first and the environment last.
class SettingsWindowTest : public ::testing::Test {
 protected:
  // The bundle's version and build are set before the model is made, and tests expect them back as
  // "2.3.4" and "417". The light appearance is fixed so that colours compared with the palette do
  // not depend on the desktop's setting.
  SettingsWindowTest() {
    m_env.pendingBundle->shortVersionValue = QStringLiteral("2.3.4");
    m_env.pendingBundle->buildVersionValue = QStringLiteral("417");
    m_model = m_env.makeModel();
    setAppearance(Appearance::light);
  }
  ~SettingsWindowTest() override {
    // The view goes first because it refers to the model. Only then is it time to wait for the
    // model, with the event loop running so that its tasks can finish.
    m_view.reset();
    // Actions a button started must end before the model goes away.
    (void)QTest::qWaitFor([this] { return !m_model->isBusy(); }, 10000);
    // The override is set through a static call and outlasts the fixture, so it is lifted here for
    // the tests that follow.
    CompanionPalette::setAppearanceOverride(std::nullopt);
  }

  // Runs the model's start-up (the window starts it when shown) against no
  // companion, stops its loops and clears its error, so a test stages the rest.
  void startModelQuietly() {
    // Starting the model before any window exists uses up its one start, so the later show() finds
    // it started and leaves the staged state alone.
    m_model->startIfNeeded();
    // An ASSERT in a helper leaves only the helper. The test itself would go on after the failure
    // is recorded.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_model->isBusy(); }, 10000));
    // With the loops still running, a refresh could overwrite what a test stages.
    run(m_model->shutdown());
    // Nothing answers the fake's address: start from a companion not yet heard of.
    stage(*m_model).setErrorMessage(std::nullopt);
    // With no error, no snapshot and this flag set, the health pill reads "Starting…" and not
    // "Offline".
    stage(*m_model).setIsCompanionAnswering(true);
    // The start-up has already left its own entries in the fakes. Clearing them lets a test
    // compare the whole list with what its own clicks caused.
    m_env.workspace->opened.clear();
    m_env.process->calls.clear();
  }

  // Builds a fresh window and replaces an earlier one. The fixture keeps ownership, so the
  // returned pointer is good until the next show() or the end of the test. The default width of
  // 1000 is enough for the 980 wide column.
  SettingsWindowView* show(QSize size = {1000, 900}) {
    m_view = std::make_unique<SettingsWindowView>(*m_model);
    showAt(m_view.get(), size);
    return m_view.get();
  }
  void resize(QSize size) {
    // The new size reaches the cards only after the layouts have run, so positions must not be
    // read before they settle.
    m_view->resize(size);
    settleLayouts();
  }

  template <typename T = QWidget>
  T* shown(const char* name) const {
    // The lookup goes by object name and type and finds only what is on show. Null therefore means
    // "not shown", which tests use directly to check that a card or button is absent.
    return findShown<T>(m_view.get(), QString::fromLatin1(name));
  }
  QPushButton* button(const char* name) const { return shown<QPushButton>(name); }
  QString tile(const char* name) const {
    auto* t = shown<SettingsMetricTile>(name);
    // A tile that is not on show gives a text no real value has, so the comparison fails readably
    // where a null pointer would end the run.
    return t ? t->value() : QStringLiteral("<hidden>");
  }
  CompanionStatusPill* pill(const char* name) const { return shown<CompanionStatusPill>(name); }
  // Geometry is relative to the parent, and the cards have different parents. Mapping to the
  // window makes the edges of any two widgets comparable.
  QRect inWindow(const QWidget* widget) const { return QRect(widget->mapTo(m_view.get(), QPoint()), widget->size()); }

  void screenshot(const QString& name) {
    // Saves one picture per appearance, with the look added to the name after a dash.
    inBothAppearances([&](const QString& look) { saveScreenshot(m_view.get(), name + QLatin1Char('-') + look); });
  }

  // Builds the snapshot of a running companion. Only the fields the window's texts are tested on
  // vary; the rest is fixed.
  static model::RuntimeSnapshot runtime(PairingStatus status, const QString& agentVersion, int clients) {
    model::RuntimeSnapshot snapshot;
    snapshot.state = QStringLiteral("running");
    snapshot.identity.displayName = QStringLiteral("Studio Mac");
    snapshot.identity.agentVersion = agentVersion;
    snapshot.identity.companionId = QStringLiteral("cmp_8f2");
    snapshot.identity.pairing.status = status;
    // The pairing status stands in two places of a snapshot. Both get the same value, so the
    // expected text does not depend on which one is read.
    snapshot.backendStatus.pairingStatus = status;
    // Each client gets its own id, label and port (8080, 8081 and so on), so the number of entries
    // is the number of distinct clients.
    for (int i = 0; i < clients; ++i) {
      model::ClientConfig client;
      client.id = QStringLiteral("c%1").arg(i);
      client.label = QStringLiteral("Client %1").arg(i);
      client.host = QStringLiteral("127.0.0.1");
      client.port = 8080 + i;
      snapshot.clients.append(client);
    }
    return snapshot;
  }
  static model::HealthSummary health(model::CompanionHealthStatus status) {
    model::HealthSummary summary;
    summary.status = status;
    return summary;
  }
  // Code and message are derived from the id: event 100 has "code_100" and "Message 100". A card
  // can thus be traced to its event by id alone.
  static model::DiagnosticEvent event(int id, const QString& level, const QDateTime& at) {
    model::DiagnosticEvent e;
    e.id = QString::number(id);
    e.level = level;
    e.code = QStringLiteral("code_%1").arg(id);
    e.message = QStringLiteral("Message %1").arg(id);
    e.occurredAt = at;
    return e;
  }

  vc::macos::testing::FakeAppEnvironment m_env;
  std::unique_ptr<app::CompanionAppModel> m_model;
  std::unique_ptr<SettingsWindowView> m_view;
};

// What the window says is true on this desktop: no macOS word where it is not macOS.
TEST_F(SettingsWindowTest, EveryShownTextUsesThisDesktopsWords) {
  startModelQuietly();
  stage(*m_model).setRuntime(runtime(PairingStatus::paired, QStringLiteral("2.3.4"), 2));
  m_model->setDisplayNameDraft(QString());
  show();
  // The texts of the keep-running setting differ with its value, so both have to be on show once.
  for (const bool keepRunning : {true, false}) {
    m_model->setKeepRunningInMenuBarWhenQuitting(keepRunning);
    settleLayouts();
    QStringList texts = vc::macos::testing::shownTexts(m_view.get());
    // Pill titles are added to the collected texts separately, and only for pills on show.
    for (const CompanionStatusPill* pill : m_view->findChildren<CompanionStatusPill*>())
      if (isShown(pill)) texts << pill->title();
    // Translating a text that already uses this desktop's words must change nothing. A text that
    // missed its translation would come out different here.
    for (const QString& text : texts) EXPECT_EQ(text, platform::onDesktop(text));
  }
}

// This test leaves out the quiet start, since the start caused by showing the window is what it
// looks at.
TEST_F(SettingsWindowTest, ShowingTheWindowStartsTheModelOnce) {
  show();
  // Not being busy is not enough, as that also holds before the start has got anywhere. A recorded
  // call proves that it ran.
  ASSERT_TRUE(QTest::qWaitFor([this] { return !m_env.process->calls.isEmpty() && !m_model->isBusy(); }, 10000));
  // The companion is asked for in the version of the app's own bundle.
  EXPECT_EQ(m_env.process->calls, QStringList{QStringLiteral("ensureRunning 2.3.4")});
  // Hiding and showing again sends a second show event to the same window, which must not start
  // the model again.
  m_view->hide();
  m_view->show();
  // A short turn of the event loop, so that a wrongly repeated start would have the chance to
  // record its call.
  QTest::qWait(20);
  EXPECT_EQ(m_env.process->calls, QStringList{QStringLiteral("ensureRunning 2.3.4")});
  // This model was started for real, so its loops are ended here, before the fixture takes it
  // down.
  run(m_model->shutdown());
}

// Before the companion has reported anything, version and build come from the app's bundle,
// pairing counts as "Not Paired" and the number of clients as 0. No value is left blank.
TEST_F(SettingsWindowTest, WithoutASnapshotTheWindowShowsTheAppsOwnVersion) {
  startModelQuietly();
  show();
  EXPECT_EQ(shown<CompanionText>("settingsTitle")->text(), QStringLiteral("Settings"));
  EXPECT_EQ(pill("healthPill")->title(), QStringLiteral("Starting…"));
  EXPECT_EQ(pill("healthPill")->tint(), CompanionPalette::systemBlue());
  EXPECT_EQ(pill("versionPill")->title(), QStringLiteral("v2.3.4"));
  EXPECT_EQ(tile("versionTile"), QStringLiteral("2.3.4"));
  EXPECT_EQ(tile("buildTile"), QStringLiteral("417"));
  EXPECT_EQ(tile("pairingTile"), QStringLiteral("Not Paired"));
  EXPECT_EQ(tile("clientsTile"), QStringLiteral("0"));
  EXPECT_EQ(pill("installedVersionPill")->title(), QStringLiteral("Installed 2.3.4"));
  // The health pill follows the model's error text.
  stage(*m_model).setErrorMessage(QStringLiteral("The companion is not reachable."));
  EXPECT_EQ(pill("healthPill")->title(), QStringLiteral("Offline"));
  EXPECT_EQ(pill("healthPill")->tint(), CompanionPalette::systemRed());
  // No recent issues yet: no card and nothing in its place.
  EXPECT_FALSE(shown("issuesCard"));
  // With no release to install, both update buttons are missing altogether, not merely disabled.
  EXPECT_FALSE(button("headerUpdateButton"));
  EXPECT_FALSE(button("maintenanceUpdateButton"));
}

// One window goes through all rows, so each staged snapshot has to replace every text of the row
// before. The texts are read straight after staging, which means the window updates them at once
// and not on a later turn of the event loop.
TEST_F(SettingsWindowTest, PillsAndTilesFollowEachRefresh) {
  startModelQuietly();
  show();
  const struct {
    PairingStatus status;
    const char* version;
    int clients;
    model::CompanionHealthStatus health;
    const char* healthTitle;
    const char* pairing;
  } cases[] = {
      {PairingStatus::paired, "1.2.25", 3, model::CompanionHealthStatus::healthy, "Online", "Paired"},
      {PairingStatus::pending, "1.3.0-beta.2", 0, model::CompanionHealthStatus::setupRequired,
       "Pairing in progress", "Waiting"},
      {PairingStatus::unpaired, "", 1, model::CompanionHealthStatus::degraded, "Needs attention", "Not Paired"},
  };
  for (const auto& c : cases) {
    const QString version = QString::fromLatin1(c.version);
    stage(*m_model).setRuntime(runtime(c.status, version, c.clients));
    stage(*m_model).setHealth(health(c.health));
    EXPECT_EQ(pill("healthPill")->title(), QString::fromUtf8(c.healthTitle));
    // The running companion's version, unchanged even when empty.
    EXPECT_EQ(pill("versionPill")->title(), QStringLiteral("v") + version);
    EXPECT_EQ(tile("versionTile"), version);
    // In the row with an empty version this leaves "Installed " with its trailing blank, and the
    // pill above reads just "v". A snapshot, once present, is used as it is, with no return to the
    // bundle's 2.3.4.
    EXPECT_EQ(pill("installedVersionPill")->title(), QStringLiteral("Installed ") + version);
    EXPECT_EQ(tile("pairingTile"), QString::fromLatin1(c.pairing));
    EXPECT_EQ(tile("clientsTile"), QString::number(c.clients));
    // The build number belongs to the app, so it stays the same whichever companion reports.
    EXPECT_EQ(tile("buildTile"), QStringLiteral("417"));
  }
}

// Both update buttons exist as soon as an update is available or required, and can be pressed only
// while idle or after a failure. An install state that is under way or failed decides the button
// label and the summary; only when idle do the release's flags. The summary's colour follows the
// release: orange if required, blue if available, green if neither.
TEST_F(SettingsWindowTest, UpdateControlsFollowTheReleaseAndTheInstallState) {
  startModelQuietly();
  show();
  const struct {
    bool available;
    bool required;
    const char* headline;
    UpdateInstallState state;
    bool offered;
    bool enabled;
    const char* label;
    const char* glyph;
    const char* subtitle;
    const char* summary;
    QColor summaryTint;
  } cases[] = {
      {false, false, "", UpdateInstallState::idle(), false, false, "", "checkmark.seal",
       "This Mac companion is up to date.", "Up to date", CompanionPalette::systemGreen()},
      {true, false, "", UpdateInstallState::idle(), true, true, "Update Now…", "arrow.down.circle",
       "A newer companion build is ready to install.", "Update available", CompanionPalette::systemBlue()},
      {false, true, "   ", UpdateInstallState::idle(), true, true, "Update Required…", "arrow.down.circle",
       "A required update is available for this Mac companion.", "Update required", CompanionPalette::systemOrange()},
      {true, false, "  Faster relay  ", UpdateInstallState::downloading("1.5.0"), true, false, "Downloading 1.5.0…",
       "arrow.down.circle", "Faster relay", "Downloading update", CompanionPalette::systemBlue()},
      {true, false, "", UpdateInstallState::installing("1.5.0"), true, false, "Installing 1.5.0…",
       "arrow.down.circle", "A newer companion build is ready to install.", "Installing update",
       CompanionPalette::systemBlue()},
      {true, false, "", UpdateInstallState::relaunching("1.5.0"), true, false, "Relaunching 1.5.0…",
       "arrow.down.circle", "A newer companion build is ready to install.", "Installing update",
       CompanionPalette::systemBlue()},
      {true, true, "", UpdateInstallState::checking(), true, false, "Checking for Updates…", "arrow.down.circle",
       "A required update is available for this Mac companion.", "Checking…", CompanionPalette::systemOrange()},
      {true, false, "", UpdateInstallState::failed("disk full"), true, true, "Retry Update…", "arrow.down.circle",
       "A newer companion build is ready to install.", "Update failed", CompanionPalette::systemBlue()},
  };
  for (const auto& c : cases) {
    // A fresh release for each row, so no flag or headline carries over from the one before.
    app::ResolvedReleaseStatus release;
    release.updateAvailable = c.available;
    release.updateRequired = c.required;
    release.headline = QString::fromUtf8(c.headline);
    stage(*m_model).setReleaseStatus(release);
    stage(*m_model).setUpdateInstallState(c.state);
    // Buttons come and go between rows, so the layouts must settle before the lookup can tell what
    // is on show.
    settleLayouts();
    // Rows share headlines and flags, so label and summary together name the row in a failure.
    const std::string where = std::string(c.label) + " / " + c.summary;
    for (const char* name : {"headerUpdateButton", "maintenanceUpdateButton"}) {
      QPushButton* update = button(name);
      // This has to stop the test when it fails: the lines below use the button and are skipped
      // only when it is rightly absent.
      ASSERT_EQ(update != nullptr, c.offered) << where << " " << name;
      if (!update) continue;
      EXPECT_EQ(update->isEnabled(), c.enabled) << where << " " << name;
      EXPECT_EQ(update->text(), QString::fromUtf8(c.label)) << where << " " << name;
    }
    auto* row = shown<SettingsValueRow>("updatesRow");
    EXPECT_EQ(row->glyph()->symbolName(), QString::fromLatin1(c.glyph)) << where;
    EXPECT_EQ(row->subtitle(), platform::onDesktop(QString::fromUtf8(c.subtitle))) << where;
    EXPECT_EQ(pill("updateSummaryPill")->title(), QString::fromUtf8(c.summary)) << where;
    EXPECT_EQ(pill("updateSummaryPill")->tint(), c.summaryTint) << where;
    // "Open Dashboard" and the downloads page are never disabled.
    EXPECT_TRUE(button("openDashboardButton")->isEnabled());
    EXPECT_TRUE(button("openDownloadsButton")->isEnabled());
  }
}

// Each press is checked by what the fakes recorded, in order, so nothing is really opened or
// restarted.
TEST_F(SettingsWindowTest, ButtonsStartTheModelsActions) {
  startModelQuietly();
  stage(*m_model).setRuntime(runtime(PairingStatus::paired, QStringLiteral("1.2.25"), 0));
  show();
  button("openDashboardButton")->click();
  button("openBrowserDashboardButton")->click();
  button("openDownloadsButton")->click();
  // Both dashboard buttons lead to the companion's address, and the lists match without waiting:
  // opening happens within the click.
  EXPECT_EQ(m_env.workspace->opened,
            (QList<QUrl>{m_env.companionUrl, m_env.companionUrl, m_env.paths.downloadsUrl}));
  // Opening a page does not go through the busy state, so it cannot hold up other actions.
  EXPECT_FALSE(m_model->isBusy());

  // With a release waiting (no in-app install here) the update button opens the downloads page.
  app::ResolvedReleaseStatus release;
  release.updateAvailable = true;
  stage(*m_model).setReleaseStatus(release);
  // Emptied so that the two entries expected next can only come from the two update buttons.
  m_env.workspace->opened.clear();
  button("headerUpdateButton")->click();
  button("maintenanceUpdateButton")->click();
  EXPECT_EQ(m_env.workspace->opened, (QList<QUrl>{m_env.paths.downloadsUrl, m_env.paths.downloadsUrl}));

  shown<SettingsActionRow>("revealLogsRow")->button()->click();
  shown<SettingsActionRow>("revealDataRow")->button()->click();
  // The logs row reveals a file and the data row a directory, in the order they were pressed.
  EXPECT_EQ(m_env.workspace->revealed,
            (QStringList{m_env.paths.companionLogFile, m_env.paths.companionDataDirectory}));

  // Restart runs through the action wrapper; its rows stay enabled while busy.
  shown<SettingsActionRow>("restartRuntimeRow")->button()->click();
  // Checked right after the click, before the event loop has run the restart to its end.
  EXPECT_TRUE(shown<SettingsActionRow>("restartRuntimeRow")->button()->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([this] { return !m_model->isBusy(); }, 10000));
  // A restart is a stop followed by a start, in this order. The version asked for is the app's
  // 2.3.4, not the 1.2.25 the running companion reported. The list is exact because the quiet
  // start emptied it.
  EXPECT_EQ(m_env.process->calls, (QStringList{QStringLiteral("stop"), QStringLiteral("ensureRunning 2.3.4")}));
  // No companion answers the refresh that follows: the model's banner text, not this window's.
  EXPECT_TRUE(m_model->errorMessage().has_value());
}

// The field and the model's draft follow each other. Typing writes the draft, and the preview and
// the save button are worked out from the draft, so a change from either side must show in all
// three.
TEST_F(SettingsWindowTest, NameFieldEditsTheModelsDraft) {
  startModelQuietly();
  stage(*m_model).setRuntime(runtime(PairingStatus::paired, QStringLiteral("1.2.25"), 0));
  m_model->setDisplayNameDraft(QStringLiteral("Studio Mac"));
  show();
  auto* field = shown<QLineEdit>("nameField");
  auto* save = button("saveNameButton");
  auto* preview = shown<CompanionText>("previewName");
  EXPECT_EQ(field->text(), QStringLiteral("Studio Mac"));
  EXPECT_EQ(field->placeholderText(), QStringLiteral("Companion name"));
  EXPECT_EQ(preview->text(), QStringLiteral("Studio Mac"));
  EXPECT_TRUE(save->isEnabled());

  const struct {
    const char* typed;
    const char* preview;
    bool canSave;
  } cases[] = {
      {"", "This Mac", false},
      {"    ", "This Mac", false},
      {"  Office Mac  ", "Office Mac", true},
      {"Büro-Mac 🖥", "Büro-Mac 🖥", true},
  };
  for (const auto& c : cases) {
    // The old text is removed with keys, not by setting the text, so that the field sees an edit
    // by the user. In the row with the empty name this is the whole input.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    // One key event carrying the whole text, as an input method delivers it.
    if (*c.typed) QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString::fromUtf8(c.typed), Qt::NoModifier);
    // The draft keeps what was typed, blanks included. Trimming happens only for the preview and
    // for deciding whether saving is possible: "  Office Mac  " stays as typed but is previewed as
    // "Office Mac".
    EXPECT_EQ(m_model->displayNameDraft(), QString::fromUtf8(c.typed));
    EXPECT_EQ(preview->text(), platform::onDesktop(QString::fromUtf8(c.preview))) << c.typed;
    EXPECT_EQ(save->isEnabled(), c.canSave) << c.typed;
  }
  // Line breaks and tabs count as blank too.
  m_model->setDisplayNameDraft(QStringLiteral(" \t\n "));
  EXPECT_EQ(preview->text(), platform::onDesktop(QStringLiteral("This Mac")));
  // The draft is not empty here, but nothing is left of it after trimming, so there is nothing to
  // save.
  EXPECT_FALSE(save->isEnabled());
  // Typing marks the name as being edited, so a refresh keeps it.
  EXPECT_TRUE(m_model->isEditingDisplayName());
  // Return saves nothing.
  QTest::keyClick(field, Qt::Key_Return);
  // A save would have made the model busy or, with no companion to answer, left an error. Neither
  // is there after Return.
  EXPECT_FALSE(m_model->isBusy());
  EXPECT_FALSE(m_model->errorMessage().has_value());

  // A draft changed elsewhere shows in the field.
  m_model->setDisplayNameDraft(QStringLiteral("Renamed"));
  EXPECT_EQ(field->text(), QStringLiteral("Renamed"));
  // The busy flag of another action does not disable saving.
  stage(*m_model).setIsBusy(true);
  EXPECT_TRUE(save->isEnabled());
  stage(*m_model).setIsBusy(false);

  // Saving goes through the model; with no companion its error is the
  // model's, and the field keeps the draft.
  save->click();
  // Waits for the error as well as for the end of the action, since the model may still be idle in
  // the moment after the click.
  ASSERT_TRUE(QTest::qWaitFor([this] { return m_model->errorMessage().has_value() && !m_model->isBusy(); }, 10000));
  EXPECT_EQ(field->text(), QStringLiteral("Renamed"));
  // The attempt ends the editing state even though it failed; the draft itself stays.
  EXPECT_FALSE(m_model->isEditingDisplayName());
}

TEST_F(SettingsWindowTest, AnyNameStaysPlainTextAndInsideTheWindow) {
  startModelQuietly();
  // Markup, an ampersand, right-to-left text and over 600 characters in one name, so that
  // formatting, reading direction and length are tested together.
  const QString name = QStringLiteral("<b>Mac</b> & مرحبا بالعالم ") + QStringLiteral("Very long name ").repeated(40);
  m_model->setDisplayNameDraft(name);
  // The version is 206 characters long with no blank to wrap at, which strains the tile and both
  // version pills.
  stage(*m_model).setRuntime(runtime(PairingStatus::paired, QStringLiteral("9.9.9-") + QString(200, u'x'), 0));
  show({800, 700});
  auto* preview = shown<CompanionText>("previewName");
  // The name as written, up to what a person reads of it.
  EXPECT_TRUE(preview->text().endsWith(u'…'));
  // Without its final "…" the preview must be an exact beginning of the name. Escaped or dropped
  // tags would break the match.
  EXPECT_TRUE(name.startsWith(preview->text().chopped(1)));
  // At most 300 characters of the name plus the "…". The text is thus shortened by length first.
  EXPECT_LE(preview->text().size(), 301);
  // The displayed text is a second cut, made to the width the label has, and may be shorter than
  // the text itself.
  EXPECT_TRUE(preview->displayedText().endsWith(u'…'));
  EXPECT_LE(inWindow(preview).right(), m_view->width());
  EXPECT_LE(inWindow(shown("versionTile")).right(), m_view->width());
  // The health pill keeps its word beside a long version.
  EXPECT_GE(pill("healthPill")->width(), pill("healthPill")->sizeHint().width());
  EXPECT_LE(inWindow(pill("installedVersionPill")).right(), m_view->width());
  // The scrolled page is no wider than the window, so the long texts do not make it scroll
  // sideways.
  EXPECT_LE(m_view->scrollArea()->widget()->width(), m_view->width());
  screenshot(QStringLiteral("settings-long-name"));
}

// The toggles show the model's values and not the last click. This matters for start at login,
// where the system can refuse or delay what the user asked for.
TEST_F(SettingsWindowTest, StartupTogglesShowTheModelsValues) {
  startModelQuietly();
  show();
  auto* login = shown<SettingsToggleCard>("launchAtLoginRow");
  auto* keep = shown<SettingsToggleCard>("keepRunningRow");
  EXPECT_FALSE(login->isOn());
  EXPECT_EQ(login->subtitle(), QStringLiteral("The app will stay manual until you enable start at login."));
  EXPECT_EQ(pill("launchAtLoginPill")->title(), QStringLiteral("Manual launch"));
  EXPECT_EQ(pill("launchAtLoginPill")->tint(), CompanionPalette::secondaryText());
  EXPECT_TRUE(keep->isOn());
  EXPECT_EQ(pill("keepRunningPill")->title(), platform::onDesktop(QStringLiteral("Menu bar stays active")));
  EXPECT_EQ(pill("keepRunningPill")->tint(), CompanionPalette::systemBlue());

  QTest::mouseClick(login->toggle(), Qt::LeftButton);
  // Registering with the system finishes after the click, so the value has to be waited for. The
  // keep-running toggle further down changes within the click.
  ASSERT_TRUE(QTest::qWaitFor([this] { return m_model->launchAtLoginEnabled(); }, 5000));
  // One click makes exactly one request: showing the resulting state must not count as another
  // change.
  EXPECT_EQ(m_env.loginItems->calls, QStringList{QStringLiteral("register")});
  EXPECT_TRUE(login->isOn());
  EXPECT_EQ(login->subtitle(), QStringLiteral("Velmarin Connect launches automatically when you log in."));
  EXPECT_EQ(pill("launchAtLoginPill")->title(), QStringLiteral("Starts automatically"));
  EXPECT_EQ(pill("launchAtLoginPill")->tint(), CompanionPalette::systemGreen());

  // A refused change leaves the toggle where the system says it is.
  m_env.loginItems->failure = platform::AppError::system(QStringLiteral("Operation not permitted"));
  // The click flips the toggle itself at once. When the system refuses, the value in the model has
  // not changed, and the window still has to put the toggle back.
  QTest::mouseClick(login->toggle(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([this] { return m_model->errorMessage().has_value(); }, 5000));
  EXPECT_TRUE(login->isOn());
  EXPECT_EQ(pill("launchAtLoginPill")->title(), QStringLiteral("Starts automatically"));

  // Waiting for approval: the system's state wins over the request.
  m_env.loginItems->failure = {};
  m_env.loginItems->statusValue = platform::LoginItems::RequiresApproval;
  // The setting and its explanation are separate values in the model. Both are staged, and the row
  // shows the explanation as its subtitle.
  stage(*m_model).setLaunchAtLoginEnabled(false);
  stage(*m_model).setLaunchAtLoginStatus(QStringLiteral("macOS still needs you to approve this app in Login Items."));
  EXPECT_FALSE(login->isOn());
  EXPECT_EQ(login->subtitle(), QStringLiteral("macOS still needs you to approve this app in Login Items."));

  QTest::mouseClick(keep->toggle(), Qt::LeftButton);
  // Read without waiting, as the model takes this setting over immediately.
  EXPECT_FALSE(m_model->keepRunningInMenuBarWhenQuitting());
  EXPECT_EQ(m_model->noticeMessage(), platform::onDesktop(QStringLiteral("Cmd+Q will fully quit Velmarin Connect.")));
  EXPECT_EQ(pill("keepRunningPill")->title(), platform::onDesktop(QStringLiteral("Cmd+Q fully quits")));
  EXPECT_EQ(pill("keepRunningPill")->tint(), CompanionPalette::secondaryText());
  // Changed elsewhere (the status-bar menu): the toggle and pill follow.
  m_model->setKeepRunningInMenuBarWhenQuitting(true);
  EXPECT_TRUE(keep->isOn());
  EXPECT_EQ(pill("keepRunningPill")->title(), platform::onDesktop(QStringLiteral("Menu bar stays active")));
}

// The list shows the events in the order the model gives them and stops after four. The card
// exists only while there is at least one event.
TEST_F(SettingsWindowTest, RecentIssuesShowTheFirstFourEventsWhileThereAreAny) {
  startModelQuietly();
  show();
  EXPECT_FALSE(shown("issuesCard"));
  // The times are set from the model's clock, so "1 hour ago" comes out whatever time that clock
  // has.
  const QDateTime now = m_model->clock().now();
  // The older event comes first here and also has to come first in the list, which shows that the
  // window does not sort by time.
  stage(*m_model).setDiagnostics({event(1, QStringLiteral("error"), now.addSecs(-3600)),
                           event(2, QStringLiteral("info"), now.addSecs(-60))});
  settleLayouts();
  ASSERT_TRUE(shown("issuesCard"));
  auto cards = shown<QWidget>("issuesList")->findChildren<SettingsIssueCard*>();
  ASSERT_EQ(cards.size(), 2);
  EXPECT_EQ(cards[0]->eventId(), QStringLiteral("1"));
  EXPECT_EQ(cards[0]->glyph()->symbolName(), QStringLiteral("xmark.octagon"));
  EXPECT_EQ(cards[0]->timeText(), QStringLiteral("1 hour ago"));
  EXPECT_EQ(cards[1]->levelPill()->title(), QStringLiteral("Info"));
  // Dividers stand between cards only, so there is one fewer than there are cards: 1 for two
  // events, 3 for four.
  EXPECT_EQ(shown<QWidget>("issuesList")->findChildren<SettingsRowDivider*>().size(), 1);
  // Below the maintenance card.
  EXPECT_GT(inWindow(shown("issuesCard")).top(), inWindow(shown("maintenanceCard")).bottom());

  QList<model::DiagnosticEvent> many;
  // Twenty events with ids 100 to 119, of which only 100 to 103 may appear.
  for (int i = 0; i < 20; ++i) many.append(event(100 + i, QStringLiteral("warn"), now.addSecs(-i)));
  stage(*m_model).setDiagnostics(many);
  settleLayouts();
  cards = shown<QWidget>("issuesList")->findChildren<SettingsIssueCard*>();
  // The search counts every card below the list, on show or not. Four therefore also means that
  // the two cards from before are gone.
  ASSERT_EQ(cards.size(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(cards[i]->eventId(), QString::number(100 + i));
  EXPECT_EQ(shown<QWidget>("issuesList")->findChildren<SettingsRowDivider*>().size(), 3);
  resize({1000, 1500});
  screenshot(QStringLiteral("settings-issues"));

  // An empty list takes away the whole card with its heading, not only the rows.
  stage(*m_model).setDiagnostics({});
  settleLayouts();
  EXPECT_FALSE(shown("issuesCard"));
}

// One window is taken through three widths. Every card decides by its own width, so the row of
// cards, the inside of the identity card, the maintenance card and the header can change at
// different points.
TEST_F(SettingsWindowTest, WideAndNarrowArrangementsByWidth) {
  startModelQuietly();
  stage(*m_model).setRuntime(runtime(PairingStatus::paired, QStringLiteral("1.2.25"), 3));
  stage(*m_model).setHealth(health(model::CompanionHealthStatus::healthy));
  m_model->setDisplayNameDraft(QStringLiteral("Studio Mac"));
  app::ResolvedReleaseStatus release;
  release.updateAvailable = true;
  release.latestVersion = QStringLiteral("1.3.0");
  stage(*m_model).setReleaseStatus(release);
  show({1400, 900});

  // Wider than the column: 980 wide and centred.
  QWidget* column = m_view->column();
  // The viewport is what the column is centred in. It can be narrower than the window when a
  // vertical scroll bar takes its share.
  const int viewport = m_view->scrollArea()->viewport()->width();
  EXPECT_EQ(column->width(), SettingsWindowView::kColumnMaximumWidth);
  // With a viewport of 1400 the column starts at (1400 - 980) / 2 = 210. One pixel of tolerance
  // covers an odd remainder.
  EXPECT_NEAR(inWindow(column).left(), (viewport - column->width()) / 2, 1);
  EXPECT_TRUE(m_view->identityRowIsWide());
  EXPECT_EQ(inWindow(shown("identityCard")).top(), inWindow(shown("startupCard")).top());
  EXPECT_LT(inWindow(shown("identityCard")).right(), inWindow(shown("startupCard")).left());
  // The two cards share the row equally, again within a pixel for an odd width.
  EXPECT_NEAR(shown("identityCard")->width(), shown("startupCard")->width(), 1);
  EXPECT_TRUE(shown<SettingsMaintenanceCard>("maintenanceCard")->isWide());
  EXPECT_EQ(inWindow(shown("updatePanel")).top(), inWindow(shown("utilityPanel")).top());
  EXPECT_TRUE(shown<SettingsHeaderCard>("headerCard")->isWide());
  EXPECT_LT(inWindow(shown("headerIdentity")).right(), inWindow(shown("headerActions")).left());
  screenshot(QStringLiteral("settings-wide"));

  // Narrower: identity above start-up; inside it editor, tiles, preview.
  resize({780, 900});
  EXPECT_FALSE(m_view->identityRowIsWide());
  EXPECT_LT(inWindow(shown("identityCard")).bottom(), inWindow(shown("startupCard")).top());
  // The pointer is used again after the next resize. Changing the arrangement moves the same cards
  // and does not make new ones.
  auto* identity = shown<SettingsIdentityCard>("identityCard");
  // Whether the card is wide enough inside at this window width is left open, so the side-by-side
  // positions are checked only if it is.
  if (identity->isWide()) {
    EXPECT_LT(inWindow(shown("identityEditor")).right(), inWindow(shown("identityPreview")).left());
    EXPECT_EQ(shown("identityPreview")->width(), 250);
    EXPECT_LT(inWindow(shown("identityPreview")).top(), inWindow(shown("identityMetrics")).top());
  }
  screenshot(QStringLiteral("settings-medium"));

  resize({560, 900});
  // The card now stacks its parts, and the order differs from the wide one: the tiles come before
  // the preview, which stood above them.
  EXPECT_FALSE(identity->isWide());
  EXPECT_LT(inWindow(shown("identityEditor")).bottom(), inWindow(shown("identityMetrics")).top());
  EXPECT_LT(inWindow(shown("identityMetrics")).bottom(), inWindow(shown("identityPreview")).top());
  EXPECT_FALSE(shown<SettingsMaintenanceCard>("maintenanceCard")->isWide());
  EXPECT_LT(inWindow(shown("updatePanel")).bottom(), inWindow(shown("utilityPanel")).top());
  // The header puts its buttons under the title block, at the leading edge.
  EXPECT_FALSE(shown<SettingsHeaderCard>("headerCard")->isWide());
  EXPECT_LT(inWindow(shown("headerIdentity")).bottom(), inWindow(shown("headerActions")).top());
  EXPECT_EQ(inWindow(shown("headerActions")).left(), inWindow(shown("headerIdentity")).left());
  // Even at the narrowest size the page fits the window's width, so only vertical scrolling is
  // needed.
  EXPECT_LE(m_view->scrollArea()->widget()->width(), m_view->width());
  screenshot(QStringLiteral("settings-narrow"));
}

// Walks over whatever controls are on show, so a button or field added later is covered without
// being listed here.
TEST_F(SettingsWindowTest, EveryControlIsNamedAndReachableByKeyboard) {
  startModelQuietly();
  app::ResolvedReleaseStatus release;
  // A required update brings the two update buttons into the window, so they are checked along
  // with the rest.
  release.updateRequired = true;
  stage(*m_model).setReleaseStatus(release);
  show();
  int controls = 0;
  for (QWidget* widget : m_view->findChildren<QWidget*>()) {
    if (!isShown(widget)) continue;
    auto* button = qobject_cast<QAbstractButton*>(widget);
    auto* field = qobject_cast<QLineEdit*>(widget);
    if (!button && !field) continue;
    ++controls;
    EXPECT_TRUE(widget->focusPolicy() & Qt::TabFocus) << widget->objectName().toStdString();
    // A button without an accessible name may go by its text. A field has no such caption, so it
    // must have an accessible name of its own.
    const QString name = widget->accessibleName().isEmpty() && button ? button->text() : widget->accessibleName();
    EXPECT_FALSE(name.isEmpty()) << widget->objectName().toStdString();
  }
  // Guards the loop: if the search found nothing, all checks above would pass without having
  // tested anything.
  EXPECT_GE(controls, 10);
  // Tab from the name field reaches "Save Name" (the focus chain, so no window activation is needed).
  QWidget* next = shown<QLineEdit>("nameField")->nextInFocusChain();
  // Steps over what Tab would pass by: widgets that are hidden, disabled or not reached by Tab.
  // The save button counts only while enabled, so the draft must not be blank. The chain is a
  // ring, so the walk ends at the name field at the latest.
  while (next && !((next->focusPolicy() & Qt::TabFocus) && isShown(next) && next->isEnabled()))
    next = next->nextInFocusChain();
  EXPECT_EQ(next, button("saveNameButton"));
}

}  // namespace
}  // namespace vc::macos::settings
