// The step heading, the footer's buttons and callbacks, and the progress marks.
#include "macos/components/companion_palette.h"
#include "macos/components/companion_text.h"
#include "macos/onboarding/onboarding_texts.h"
#include "macos/onboarding/step_components.h"
#include "macos/testing/widget_test_support.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vc::macos::onboarding {
namespace {

using components::Appearance;
using components::CompanionPalette;
using components::TextTone;
using testing::showAt;

// Upper-casing touches only what displayedText() returns: "Step 1" is shown as "STEP 1" while
// text() still gives back the string that was passed in.
TEST(CompanionStepHeading, EyebrowInUpperCase) {
  CompanionStepHeading heading(QStringLiteral("Step 1"), QStringLiteral("Name this Mac"), QStringLiteral("Sub"));
  EXPECT_EQ(heading.eyebrowText()->text(), QStringLiteral("Step 1"));
  EXPECT_EQ(heading.eyebrowText()->displayedText(), QStringLiteral("STEP 1"));
  EXPECT_EQ(heading.titleText()->text(), QStringLiteral("Name this Mac"));
}

TEST(CompanionStepFooter, ButtonsFollowTheValues) {
  // Back follows showBack alone, but the secondary button needs both a title and an action. The
  // last two rows each leave one of the pair out and expect it hidden.
  struct Case {
    const char* name;
    bool showBack;
    std::optional<QString> secondaryTitle;
    bool secondaryAction;
    bool backShown, secondaryShown;
  };
  const Case cases[] = {
      {"primary only", false, std::nullopt, false, false, false},
      {"back and secondary", true, QStringLiteral("Cancel"), true, true, true},
      {"title without action", true, QStringLiteral("Cancel"), false, true, false},
      {"action without title", false, std::nullopt, true, false, false},
  };
  for (const Case& c : cases) {
    StepFooterValues values;
    values.showBack = c.showBack;
    values.primaryTitle = QStringLiteral("Continue");
    values.secondaryActionTitle = c.secondaryTitle;
    // Rows without an action leave the field as default-made, which the footer has to read as
    // having none.
    if (c.secondaryAction) values.secondaryAction = [] {};
    CompanionStepFooter footer(values);
    // The footer must be on screen first, since isVisible() is false for every child of a window
    // that has not been shown.
    showAt(&footer, {600, 60});
    EXPECT_EQ(footer.backButton()->isVisible(), c.backShown) << c.name;
    EXPECT_EQ(footer.secondaryButton()->isVisible(), c.secondaryShown) << c.name;
    EXPECT_TRUE(footer.primaryButton()->isVisible()) << c.name;
    // The primary button sits at the trailing edge.
    EXPECT_EQ(footer.primaryButton()->geometry().right(), footer.contentsRect().right()) << c.name;
  }
}

// Checks one footer through successive setValues() calls. The calls list gathers the names of the
// actions in the order they ran, so later checks build on the clicks before them.
TEST(CompanionStepFooter, EachButtonRunsItsActionAndOnlyPrimaryCanBeDisabled) {
  QStringList calls;
  StepFooterValues values;
  values.showBack = true;
  values.primaryTitle = QStringLiteral("Save and Continue");
  values.primaryDisabled = true;
  values.primaryAction = [&] { calls << QStringLiteral("primary"); };
  values.secondaryActionTitle = QStringLiteral("Unpair");
  values.secondaryAction = [&] { calls << QStringLiteral("secondary"); };
  values.backAction = [&] { calls << QStringLiteral("back"); };
  CompanionStepFooter footer(values);
  showAt(&footer, {600, 60});
  EXPECT_EQ(footer.backButton()->text(), QStringLiteral("Back"));
  EXPECT_FALSE(footer.primaryButton()->isEnabled());
  EXPECT_TRUE(footer.backButton()->isEnabled());
  EXPECT_TRUE(footer.secondaryButton()->isEnabled());
  // A disabled button swallows the click, so this one adds nothing and the list below starts with
  // "back".
  QTest::mouseClick(footer.primaryButton(), Qt::LeftButton);
  QTest::mouseClick(footer.backButton(), Qt::LeftButton);
  QTest::mouseClick(footer.secondaryButton(), Qt::LeftButton);
  EXPECT_EQ(calls, (QStringList{QStringLiteral("back"), QStringLiteral("secondary")}));

  // The edited values reach the footer through setValues(), which has to update the existing
  // buttons, here enabling the primary one.
  values.primaryDisabled = false;
  footer.setValues(values);
  footer.primaryButton()->setFocus();
  QTest::keyClick(footer.primaryButton(), Qt::Key_Space);  // reachable from the keyboard
  EXPECT_EQ(calls.last(), QStringLiteral("primary"));

  // A title from outside (an update's version) stays plain text.
  values.secondaryActionTitle = QStringLiteral("Update R&D 2.0…");
  footer.setValues(values);
  // Qt reads a single & in a button text as the mark of a shortcut key, so "R&D" would lose its &
  // and claim Alt+D. Doubling it draws one & and leaves the shortcut empty.
  EXPECT_EQ(footer.secondaryButton()->text(), QStringLiteral("Update R&&D 2.0…"));
  EXPECT_TRUE(footer.secondaryButton()->shortcut().isEmpty());

  // Back without an action does nothing.
  values.backAction = nullptr;
  footer.setValues(values);
  QTest::mouseClick(footer.backButton(), Qt::LeftButton);
  // Still the three earlier entries: back, secondary and primary.
  EXPECT_EQ(calls.size(), 3);
}

QStringList allLabels() {
  QStringList labels;
  for (int i = 0; i < 4; ++i) labels << texts::sectionLabel(i);
  return labels;
}

TEST(CompanionOnboardingProgressView, MarksDotsAndBar) {
  // Set before the colours below are read, so that the expected colours and those of the view come
  // from the same appearance whatever the desktop uses.
  CompanionPalette::setAppearanceOverride(Appearance::light);
  const QColor green = CompanionPalette::systemGreen();
  const QColor blue = CompanionPalette::systemBlue();
  const QColor grey = CompanionPalette::withAlpha(CompanionPalette::secondaryText(), 0.35);
  // An index below completed is Done, otherwise the selected one is Now and the rest are Next.
  // With {2, 2}, indexes 0 and 1 are Done, 2 is Now and 3 is Next. Done wins over Now: in {1, 3}
  // the selected index 1 is marked Done.
  struct Case {
    int selected, completed;
    QStringList marks;
    QList<QColor> dots;
  };
  const Case cases[] = {
      {0, 0, {"Now", "Next", "Next", "Next"}, {blue, grey, grey, grey}},
      {2, 2, {"Done", "Done", "Now", "Next"}, {green, green, blue, grey}},
      {3, 4, {"Done", "Done", "Done", "Done"}, {green, green, green, green}},
      {1, 3, {"Done", "Done", "Done", "Next"}, {green, green, green, grey}},
  };
  // The view is reused for all rows, so setState() must also undo earlier marks: index 3 is Done
  // in the third row and Next again in the fourth.
  CompanionOnboardingProgressView view;
  showAt(&view, {800, 60});
  for (const Case& c : cases) {
    // The last argument is the filled share of the bar: selected 2 gives 0.75, which is 600 of a
    // width of 800.
    view.setState(allLabels(), c.selected, c.completed, (c.selected + 1) * 0.25);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(view.markTextAt(i)->text(), c.marks[i]) << c.selected << "/" << i;
      EXPECT_EQ(view.dotColourAt(i), c.dots[i]) << c.selected << "/" << i;
      // Weight and tone follow the selection alone, so a selected label stays DemiBold even when
      // its mark already reads Done.
      const bool current = i == c.selected;
      EXPECT_EQ(view.labelAt(i)->font().weight(), current ? QFont::DemiBold : QFont::Medium);
      EXPECT_EQ(view.labelAt(i)->tone(), current ? TextTone::primary : TextTone::secondary);
    }
    EXPECT_DOUBLE_EQ(view.fillWidth(), view.width() * (c.selected + 1) * 0.25);
  }
  EXPECT_EQ(view.labelAt(0)->text(), QStringLiteral("Get Started"));
  EXPECT_EQ(view.labelAt(3)->text(), QStringLiteral("Ready"));
  // Too narrow for a quarter to reach 24 points: the fill stays 24 wide.
  view.resize(80, 60);
  // A quarter of 80 is 20, below the minimum of 24, so the minimum applies.
  view.setState(allLabels(), 0, 0, 0.25);
  EXPECT_DOUBLE_EQ(view.fillWidth(), 24.0);
  // The override is static and would carry over into later tests. A failed EXPECT does not leave
  // the test, so this reset still runs after one.
  CompanionPalette::setAppearanceOverride(std::nullopt);
}

}  // namespace
}  // namespace vc::macos::onboarding
