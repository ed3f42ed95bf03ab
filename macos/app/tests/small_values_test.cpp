/*
 * Pins down small value helpers by exact input and output: reading a section name, comparing
 * update states, trimming text and cutting a long message to one line. The tests call the helpers
 * directly and share no state, so they can run in any order.
 */
#include "macos/app/dashboard_section.h"
#include "macos/app/text_utils.h"
#include "macos/app/update_install_state.h"

#include <gtest/gtest.h>

namespace vc::macos::app {
namespace {

TEST(SmallValues, DashboardSectionReadsItsExactRawValueOnly) {
  EXPECT_EQ(dashboardSectionFromRaw("pairing"), DashboardSection::Pairing);
  EXPECT_EQ(dashboardSectionFromRaw("ready"), DashboardSection::Ready);
  // Neither capitals nor surrounding blanks are forgiven. Such a value gives an empty result, not
  // a default section.
  EXPECT_FALSE(dashboardSectionFromRaw("Pairing"));
  EXPECT_FALSE(dashboardSectionFromRaw(" pairing"));
  EXPECT_EQ(sectionIndex(DashboardSection::Guide), 0);
  EXPECT_EQ(sectionIndex(DashboardSection::Ready), 3);
}

TEST(SmallValues, UpdateStatesCompareByCaseAndText) {
  // The text is the same on both sides, so only the case can tell these two apart.
  EXPECT_NE(UpdateInstallState::downloading("1.2.0"), UpdateInstallState::installing("1.2.0"));
  EXPECT_EQ(UpdateInstallState::failed("x"), UpdateInstallState::failed("x"));
  EXPECT_NE(UpdateInstallState::failed("x"), UpdateInstallState::failed("y"));
  EXPECT_EQ(UpdateInstallState(), UpdateInstallState::idle());
  EXPECT_TRUE(UpdateInstallState::checking().isBusy());
  EXPECT_FALSE(UpdateInstallState::failed("x").isBusy());
}

TEST(SmallValues, NilIfEmptyTrimsAndTreatsBlankAsAbsent) {
  EXPECT_EQ(nilIfEmpty(QString(" a b \n")), QString("a b"));
  EXPECT_FALSE(nilIfEmpty(QString(" \n\t")));
  EXPECT_FALSE(nilIfEmpty(std::optional<QString>()));
  EXPECT_TRUE(isBlank(QString("  ")));
}

TEST(SmallValues, ReadableExcerptIsOneCleanLineCutWithAnEllipsis) {
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two code units
  struct Case {
    const char* name;
    QString text;
    qsizetype max;
    QString shown;
  };
  // max counts UTF-16 code units of kept text, and the ellipsis comes on top: 1000 x's with max 10
  // give 11 units. A blank left at the cut is dropped, so "abcd efgh" cut at 5 shows "abcd…". Four
  // a's and the emoji need 6 units, so with max 5 the whole emoji goes; three a's and the emoji
  // fit exactly.
  const Case cases[] = {
      {"short", "Connection refused", 300, "Connection refused"},
      {"blank lines around", "\n \r\n  timeout \n\n ", 300, "timeout"},
      {"later lines", "HTTP 500\n<html>\n<body>", 300, "HTTP 500…"},
      {"long line", QString(1000, u'x'), 10, QString(10, u'x') + u'…'},
      {"cut at a blank", "abcd efgh", 5, "abcd…"},
      {"tabs and controls", QString::fromUtf8("a\tb\x01\x7f\xC2\x9B" "c"), 300, "a bc"},
      {"direction overrides", QString::fromUtf8("\xE2\x80\xAE" "evil\xE2\x81\xA6" "x\xE2\x81\xA9"), 300, "evilx"},
      {"marks stay", QString::fromUtf8("\xE2\x80\x8Fשלום"), 300, QString::fromUtf8("\xE2\x80\x8Fשלום")},
      {"only controls", QString::fromUtf8("\x01\x02\x1b\xE2\x80\xAE"), 300, ""},
      {"no split pair", QString(4, u'a') + emoji + "b", 5, QString(4, u'a') + u'…'},
      {"whole pair", QString(3, u'a') + emoji + "b", 5, QString(3, u'a') + emoji + u'…'},
  };
  for (const Case& c : cases) EXPECT_EQ(readableExcerpt(c.text, c.max), c.shown) << c.name;
  // A 300 KB body gives the default length, whatever follows.
  EXPECT_EQ(readableExcerpt(QString(300 * 1024, u'y')).size(), kReadableCharacters + 1);
}

}  // namespace
}  // namespace vc::macos::app
