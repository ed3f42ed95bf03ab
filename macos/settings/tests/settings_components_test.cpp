// The settings window's components and pure texts: level styles, relative
// times, the update subtitle, the adaptive arrangement, rows and tiles.
#include "macos/components/companion_status_pill.h"
#include "macos/components/companion_text.h"
#include "macos/components/view_support.h"
#include "macos/platform/desktop_words.h"
#include "macos/settings/settings_adaptive_layout.h"
#include "macos/settings/settings_components.h"
#include "macos/settings/settings_issue_card.h"
#include "macos/settings/settings_texts.h"
#include "macos/testing/widget_test_support.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace vc::macos::settings {
namespace {

using app::StatusTint;
using vc::macos::testing::showAt;

// The level is matched as a whole, whatever its case: "Fatal" and "CRITICAL" both give the red
// octagon. A word outside the known ones falls back to the grey info circle. The title is built
// separately from the style. It capitalises the first letter of each word and lowers the rest, so
// an unknown "rate limited" still reads "Rate Limited", and an empty level has an empty title.
TEST(SettingsTexts, IssueLevelStyleAndTitle) {
  const struct {
    const char* level;
    const char* symbol;
    StatusTint tint;
    const char* title;
  } cases[] = {
      {"error", "xmark.octagon", StatusTint::Red, "Error"},
      {"Fatal", "xmark.octagon", StatusTint::Red, "Fatal"},
      {"CRITICAL", "xmark.octagon", StatusTint::Red, "Critical"},
      {"WARNING", "exclamationmark.triangle", StatusTint::Orange, "Warning"},
      {"warn", "exclamationmark.triangle", StatusTint::Orange, "Warn"},
      {"info", "info.circle", StatusTint::Secondary, "Info"},
      {"debug", "info.circle", StatusTint::Secondary, "Debug"},
      {"notice", "info.circle", StatusTint::Secondary, "Notice"},
      {"", "info.circle", StatusTint::Secondary, ""},
      // Not trimmed: a blank before the word matches nothing.
      {" error", "info.circle", StatusTint::Secondary, " Error"},
      {"rate limited", "info.circle", StatusTint::Secondary, "Rate Limited"},
  };
  for (const auto& c : cases) {
    const IssueLevelStyle style = issueLevelStyle(QString::fromUtf8(c.level));
    EXPECT_EQ(style.symbol, QString::fromUtf8(c.symbol)) << c.level;
    EXPECT_EQ(style.tint, c.tint) << c.level;
    // The level is streamed into each failure, since a failing line in the loop would not say
    // which row it came from.
    EXPECT_EQ(texts::issueLevelTitle(QString::fromUtf8(c.level)), QString::fromUtf8(c.title)) << c.level;
  }
}

// The current time is a parameter, so the table holds at any hour. Units are cut, not rounded: 5 *
// 60 + 59 is 359 seconds and reads "5 minutes ago". One unit back has a word of its own from days
// upwards (30 hours is "yesterday", 8 days "last week").
TEST(SettingsTexts, RelativeTime) {
  const QDateTime now(QDate(2026, 5, 1), QTime(15, 41), QTimeZone::utc());
  const struct {
    qint64 secondsBefore;
    const char* text;
  } cases[] = {
      {0, "now"},
      {1, "1 second ago"},
      {45, "45 seconds ago"},
      {60, "1 minute ago"},
      {5 * 60 + 59, "5 minutes ago"},
      {3 * 3600, "3 hours ago"},
      {30 * 3600, "yesterday"},
      {3 * 86400, "3 days ago"},
      {8 * 86400, "last week"},
      {21 * 86400, "3 weeks ago"},
      {45 * 86400, "last month"},
      {200 * 86400, "6 months ago"},
      {400 * 86400, "last year"},
      {3 * 365 * 86400, "3 years ago"},
      {-2 * 3600, "in 2 hours"},
      {-30 * 3600, "tomorrow"},
  };
  // The sign is turned here, so a negative row lies in the future: -2 * 3600 becomes now plus 7200
  // seconds, "in 2 hours".
  for (const auto& c : cases)
    EXPECT_EQ(texts::relativeTime(now.addSecs(-c.secondsBefore), now), QString::fromUtf8(c.text))
        << c.secondsBefore;
  // An event without a valid time gets an empty text, not a distance from some default date.
  EXPECT_EQ(texts::relativeTime(QDateTime(), now), QString());
}

// The headline wins once it has something left after trimming, even for a required update. If it
// is blank, "required" is asked before "available", so a release with both flags reads as
// required.
TEST(SettingsTexts, UpdatesSubtitleFromHeadlineThenFlags) {
  const struct {
    const char* headline;
    bool required;
    bool available;
    const char* text;
  } cases[] = {
      {"", false, false, "This Mac companion is up to date."},
      {"", true, false, "A required update is available for this Mac companion."},
      {"", true, true, "A required update is available for this Mac companion."},
      {"", false, true, "A newer companion build is ready to install."},
      {"   \n", false, true, "A newer companion build is ready to install."},
      {"  Faster relay  \n", true, false, "Faster relay"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(texts::updatesSubtitle(QString::fromUtf8(c.headline), c.required, c.available),
              platform::onDesktop(QString::fromUtf8(c.text)))
        << c.headline;
}

// Items of known size: a minimum width and a fixed height.
QWidget* block(int minimumWidth, int height, const char* name) {
  auto* widget = new QWidget;
  widget->setObjectName(QString::fromLatin1(name));
  widget->setMinimumWidth(minimumWidth);
  // With fixed heights the positions in a stack can be worked out by hand, and only the layout can
  // change them.
  widget->setFixedHeight(height);
  return widget;
}

// The wide arrangement needs the first column's floor, the gap and the second column: 300 + 12 +
// 250 = 562. One pixel less stacks the items.
TEST(SettingsAdaptiveLayout, SideBySideWhileTheFloorsFitElseStackedInItsOrder) {
  QWidget host;
  // 12 is the gap between columns and 10 the gap between items above one another, as the
  // rectangles below show.
  auto* layout = new SettingsAdaptiveLayout(12, 10, Qt::AlignTop, &host);
  QWidget* editor = block(100, 80, "editor");
  QWidget* preview = block(50, 30, "preview");
  QWidget* tiles = block(50, 40, "tiles");
  layout->addAdaptiveWidget(editor, 300);
  // Preview and tiles are added with the same 250 and the same last argument, and they share one
  // column, 250 wide, at the right.
  layout->addAdaptiveWidget(preview, 0, 250, false, 1);
  layout->addAdaptiveWidget(tiles, 0, 250, false, 1);
  // The numbers are positions in the order of adding: editor, then tiles (2), then preview (1).
  // This order applies to the stack only; side by side, the preview stays above the tiles.
  layout->setNarrowOrder({0, 2, 1});

  EXPECT_TRUE(layout->fitsWide(300 + 12 + 250));
  EXPECT_FALSE(layout->fitsWide(300 + 12 + 249));

  showAt(&host, {700, 300});
  ASSERT_TRUE(layout->isWide());
  // The editor takes what the fixed column leaves: 700 - 12 - 250 = 438.
  EXPECT_EQ(editor->geometry(), QRect(0, 0, 700 - 12 - 250, 80));
  EXPECT_EQ(preview->geometry(), QRect(700 - 250, 0, 250, 30));
  EXPECT_EQ(tiles->geometry(), QRect(700 - 250, 40, 250, 40));
  // The height is that of the taller column. Here both come to 80, since the right one is 30 + 10
  // + 40.
  EXPECT_EQ(layout->heightForWidth(700), 80);

  // 500 is below the 562 needed, so the same layout must restack without being rebuilt.
  host.resize(500, 300);
  vc::macos::testing::settleLayouts();
  ASSERT_FALSE(layout->isWide());
  EXPECT_EQ(editor->geometry(), QRect(0, 0, 500, 80));
  EXPECT_EQ(tiles->geometry(), QRect(0, 90, 500, 40));
  EXPECT_EQ(preview->geometry(), QRect(0, 140, 500, 30));
  // All heights and two gaps: 80 + 10 + 40 + 10 + 30 = 170.
  EXPECT_EQ(layout->heightForWidth(500), 170);
}

// Two items with equal floors and no fixed width share what the gap leaves: (614 - 14) / 2 = 300
// each, so the right one starts at 314. Each keeps its own height and is aligned at the top.
TEST(SettingsAdaptiveLayout, SharedColumnsSplitTheWidthEqually) {
  QWidget host;
  auto* layout = new SettingsAdaptiveLayout(14, 14, Qt::AlignTop, &host);
  QWidget* left = block(10, 50, "left");
  QWidget* right = block(10, 90, "right");
  layout->addAdaptiveWidget(left, 200);
  layout->addAdaptiveWidget(right, 200);
  showAt(&host, {614, 200});
  EXPECT_EQ(left->geometry(), QRect(0, 0, 300, 50));
  EXPECT_EQ(right->geometry(), QRect(314, 0, 300, 90));
  // A hidden item leaves the other alone and full width.
  right->hide();
  vc::macos::testing::settleLayouts();
  EXPECT_EQ(left->geometry().width(), 614);
}

TEST(SettingsComponents, CardsDifferOnlyInBorderAndShadow) {
  SettingsSectionCard emphasized(true);
  SettingsSectionCard plain(false);
  EXPECT_DOUBLE_EQ(emphasized.borderWidth(), 1.1);
  EXPECT_DOUBLE_EQ(plain.borderWidth(), 0.8);
  // Equal margins keep the contents of both kinds of card on the same lines when they stand beside
  // each other.
  EXPECT_EQ(emphasized.contentLayout()->contentsMargins(), plain.contentLayout()->contentsMargins());
  // The room for the shadow lies inside the widget, so the content margin is that room plus 16 of
  // padding on each side.
  EXPECT_EQ(emphasized.contentLayout()->contentsMargins(),
            SettingsSectionCard::shadowMargins() + QMargins(16, 16, 16, 16));
}

TEST(SettingsComponents, RowsWrapTheirSubtitleAndKeepMetricValuesOnOneLine) {
  QWidget host;
  auto* layout = components::vstack(&host, 0);
  auto* shortRow = new SettingsValueRow(QStringLiteral("pencil"), QStringLiteral("Title"), QStringLiteral("Short."),
                                        new QPushButton(QStringLiteral("Go")));
  // About 300 characters, far more than one line of a 420 wide host can hold.
  const QString longSubtitle = QStringLiteral("A subtitle that goes on. ").repeated(12).trimmed();
  auto* longRow = new SettingsValueRow(QStringLiteral("pencil"), QStringLiteral("Title"), longSubtitle,
                                       new QPushButton(QStringLiteral("Go")));
  auto* tile = new SettingsMetricTile(QStringLiteral("Version"), QStringLiteral("1"));
  layout->addWidget(shortRow);
  layout->addWidget(longRow);
  layout->addWidget(tile);
  // The stretch takes the spare height of the 600 high host. Without it the rows could be pulled
  // taller, and comparing their heights would say nothing about wrapping.
  layout->addStretch();
  showAt(&host, {420, 600});
  EXPECT_GT(longRow->height(), shortRow->height() + 20);
  EXPECT_EQ(longRow->subtitle(), longSubtitle);
  const int tileHeight = tile->height();
  // 300 digits without a blank can neither fit nor break at a word. The tile must shorten what it
  // displays, and neither grow in height nor push the host wider.
  tile->setValue(QString(300, u'9'));
  vc::macos::testing::settleLayouts();
  EXPECT_EQ(tile->height(), tileHeight);
  EXPECT_TRUE(tile->valueText()->displayedText().endsWith(u'…'));
  EXPECT_LE(tile->width(), 420);
}

// The signal is kept for the user's changes so that showing a model value does not send it
// straight back to the model as a request.
TEST(SettingsComponents, ToggleReportsOnlyTheUsersChangeAndActionRowRunsPerPress) {
  SettingsToggleCard toggle(QStringLiteral("bolt.badge.clock"), QStringLiteral("Start at login"), QString());
  QSignalSpy changes(&toggle, &SettingsToggleCard::toggledByUser);
  toggle.setOn(true);
  EXPECT_TRUE(toggle.isOn());
  EXPECT_EQ(changes.count(), 0);
  // The toggle was set on above, so this click turns it off, and the signal carries the new value,
  // false.
  toggle.toggle()->click();
  ASSERT_EQ(changes.count(), 1);
  EXPECT_FALSE(changes.at(0).at(0).toBool());
  EXPECT_EQ(toggle.toggle()->accessibleName(), QStringLiteral("Start at login"));

  int runs = 0;
  // No button text is passed, so the row falls back to "Open". The action runs once per press and
  // leaves the button enabled for the next.
  SettingsActionRow row(QStringLiteral("folder"), QStringLiteral("Reveal Data Folder"), QStringLiteral("Sub"),
                        [&runs] { ++runs; });
  EXPECT_EQ(row.button()->text(), QStringLiteral("Open"));
  row.button()->click();
  row.button()->click();
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(row.button()->isEnabled());
  EXPECT_EQ(row.glyph()->symbolName(), QStringLiteral("folder"));
}

// Code and message come from outside the window's own texts, so tags and "&" must appear as
// characters, not as formatting or a shortcut mark.
TEST(SettingsComponents, IssueCardShowsTheEventVerbatim) {
  model::DiagnosticEvent event;
  event.id = QStringLiteral("7");
  event.level = QStringLiteral("WARNING");
  event.code = QStringLiteral("<b>relay_timeout</b>");
  event.message = QStringLiteral("Relay did not answer & gave up.");
  const QDateTime now(QDate(2026, 5, 1), QTime(15, 41), QTimeZone::utc());
  // 120 seconds before the time handed to the card, hence "2 minutes ago" whenever the test runs.
  event.occurredAt = now.addSecs(-120);
  SettingsIssueCard card(event, now);
  EXPECT_EQ(card.eventId(), QStringLiteral("7"));
  EXPECT_EQ(card.glyph()->symbolName(), QStringLiteral("exclamationmark.triangle"));
  EXPECT_EQ(card.levelPill()->title(), QStringLiteral("Warning"));
  EXPECT_EQ(card.levelPill()->tint(), components::tintColour(StatusTint::Orange));
  EXPECT_EQ(card.timeText(), QStringLiteral("2 minutes ago"));
  showAt(&card, {420, 200});
  const QStringList texts = vc::macos::testing::shownTexts(&card);
  EXPECT_TRUE(texts.contains(QStringLiteral("<b>relay_timeout</b>")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Relay did not answer & gave up.")));
}

}  // namespace
}  // namespace vc::macos::settings
