#include "macos/app/dashboard_section.h"
#include "macos/app/text_utils.h"
#include "macos/app/update_install_state.h"

#include <gtest/gtest.h>

namespace vc::macos::app {
namespace {

TEST(SmallValues, DashboardSectionReadsItsExactRawValueOnly) {
  EXPECT_EQ(dashboardSectionFromRaw("pairing"), DashboardSection::Pairing);
  EXPECT_EQ(dashboardSectionFromRaw("ready"), DashboardSection::Ready);
  EXPECT_FALSE(dashboardSectionFromRaw("Pairing"));
  EXPECT_FALSE(dashboardSectionFromRaw(" pairing"));
  EXPECT_EQ(sectionIndex(DashboardSection::Guide), 0);
  EXPECT_EQ(sectionIndex(DashboardSection::Ready), 3);
}

TEST(SmallValues, UpdateStatesCompareByCaseAndText) {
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

}  // namespace
}  // namespace vc::macos::app
