// The status icon read back pixel by pixel at 2 pixels per point, for the
// states the state object can be in, and the logo's trimming.
#include "macos/app/status_tint.h"
#include "macos/app/testing/model_test_access.h"
#include "macos/app/testing/app_fakes.h"
#include "macos/app/tests/model_stub_companion.h"
#include "macos/components/view_support.h"
#include "macos/shell/app_action_router.h"
#include "macos/shell/status_icon.h"
#include "macos/shell/status_item_controller.h"

#include <QColor>
#include <QImage>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

namespace vc::macos::shell {
namespace {

using app::StatusTint;
using app::UpdateInstallState;

// Pixels in the 36 x 36 image: the dot's centre (bottom right), a point of
// the badge off its arrow (bottom left), a point on the arrow's shaft and a
// corner outside the logo.
const QPoint kDot(28, 28);
const QPoint kBadge(2, 26);
const QPoint kArrow(7, 27);
const QPoint kEmptyCorner(35, 0);

// Compares each channel, alpha included, on its own. With a tolerance of 2, a green of 253 matches
// 255 but 252 does not.
bool near(QColor a, QColor b, int tolerance = 24) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

QColor at(const QImage& image, QPoint p) { return image.pixelColor(p); }

// Paints one opaque rectangle on a transparent field. QRect's bottom() and right() are inclusive,
// hence the <= in the loops; for an empty QRect() both are -1, so nothing is painted.
QImage solidLogo(QSize size, QRect visible, QColor color = QColor(40, 60, 90)) {
  QImage logo(size, QImage::Format_ARGB32);
  // A new QImage has undefined pixels, so it must be cleared before the mark is drawn.
  logo.fill(Qt::transparent);
  for (int y = visible.top(); y <= visible.bottom(); ++y)
    for (int x = visible.left(); x <= visible.right(); ++x) logo.setPixelColor(x, y, color);
  return logo;
}

TEST(StatusIcon, IsEighteenPointsWithTheDotDrawnLastOverTheLogo) {
  const QImage logo = solidLogo(QSize(10, 10), QRect(0, 0, 10, 10));
  const QImage icon = drawStatusIcon(logo, {false, {}, QColor(Qt::green)}, 2.0);
  EXPECT_EQ(icon.size(), QSize(36, 36));
  EXPECT_EQ(icon.devicePixelRatio(), 2.0);
  // The logo reaches 16.9 pt, or 33.8 pixels, and so covers this point too. Green here means the
  // dot was painted after it.
  EXPECT_TRUE(near(at(icon, kDot), QColor(Qt::green), 2));
  EXPECT_TRUE(near(at(icon, QPoint(18, 18)), QColor(40, 60, 90), 2)) << "logo fills 1.1..16.9 pt";
  EXPECT_EQ(at(icon, kEmptyCorner).alpha(), 0);
  // The logo starts at 2.2 pixels, so pixel (1, 1) lies just outside it.
  EXPECT_EQ(at(icon, QPoint(1, 1)).alpha(), 0) << "logo starts 1.1 pt in";
}

TEST(StatusIcon, WithoutALogoOnlyTheDotAndBadgeShow) {
  const QImage icon = drawStatusIcon(QImage(), {true, QColor(Qt::blue), QColor(Qt::red)}, 2.0);
  EXPECT_TRUE(near(at(icon, kDot), QColor(Qt::red), 2));
  EXPECT_TRUE(near(at(icon, kBadge), QColor(Qt::blue), 2));
  // This point would be covered by a logo and is clear of both the dot and the badge.
  EXPECT_EQ(at(icon, QPoint(18, 8)).alpha(), 0);
}

TEST(StatusIcon, LogoIsTrimmedToItsVisiblePixelsWithATwoPixelMargin) {
  struct Case {
    const char* name;
    QSize size;
    QRect visible;
    QRect expected;
  };
  // Two pixels are added on each side: 5 x 6 at (10, 8) becomes 9 x 10 at (8, 6). In the edge case
  // the top would be 1 - 2 = -1 and is held at 0, while the height stays 3 + 4 = 7, so the rows
  // run from 0 to 6. With no visible pixel there is nothing to trim to and the whole image is
  // kept.
  const Case cases[] = {
      {"centred mark", QSize(40, 30), QRect(10, 8, 5, 6), QRect(8, 6, 9, 10)},
      {"mark at the edge keeps what room there is", QSize(20, 20), QRect(0, 1, 20, 3), QRect(0, 0, 20, 7)},
      {"fully transparent stays whole", QSize(12, 7), QRect(), QRect(0, 0, 12, 7)},
  };
  for (const Case& c : cases) {
    const QImage logo = solidLogo(c.size, c.visible);
    const QImage trimmed = trimmedToVisiblePixels(logo);
    EXPECT_EQ(trimmed.size(), c.expected.size()) << c.name;
    EXPECT_EQ(trimmed, logo.copy(c.expected)) << c.name;
  }
  // A mark in a large transparent field still fills the logo rectangle.
  const QImage icon = drawStatusIcon(solidLogo(QSize(100, 100), QRect(40, 40, 10, 10)), {}, 2.0);
  // The 10-pixel mark with its margins is 14 wide and is scaled to about 31.6 pixels, starting at
  // 2.2. The mark itself then begins near 6.7, so x = 10 is inside it and x = 3 is in the margin.
  // Untrimmed, it would begin near 14.8 and leave x = 10 empty.
  EXPECT_EQ(at(icon, QPoint(10, 18)).alpha(), 255) << "trimmed mark scaled to the whole logo rectangle";
  EXPECT_LT(at(icon, QPoint(3, 18)).alpha(), 128) << "the 2-pixel margin stays clear";
}

// The state object drives the icon through the controller.
class StatusIconFromState : public ::testing::Test {
 protected:
  // A fresh state object (on fresh fakes) in the controller.
  void SetUp() override {
    // The old model goes before the fakes it works on are replaced. This matters when a test calls
    // SetUp again for each case.
    model.reset();
    envHolder = std::make_unique<testing::FakeAppEnvironment>();
    model = env().makeModel();
    controller.installIfNeeded(*model, router);
  }
  testing::FakeAppEnvironment& env() { return *envHolder; }
  QImage icon() {
    // Pushes the current state by hand, so a case need not wait for a change signal.
    controller.update(*model);
    return controller.iconImage();
  }

  std::unique_ptr<testing::FakeAppEnvironment> envHolder;
  std::unique_ptr<app::CompanionAppModel> model;
  testing::FakeAppShell shell;
  AppActionRouter router{shell};
  // The null logo keeps the badge's place transparent, so an alpha of 0 there proves that no badge
  // was drawn.
  StatusItemController controller{QImage(), {}};
};

TEST_F(StatusIconFromState, DotBadgeAndArrowFollowHealthAndUpdates) {
  const QColor white(Qt::white);
  const QColor orange = components::tintColour(StatusTint::Orange);
  const QColor green = components::tintColour(StatusTint::Green);
  const QColor red = components::tintColour(StatusTint::Red);
  const QColor blue = components::tintColour(StatusTint::Blue);
  app::ResolvedReleaseStatus available;
  available.updateAvailable = true;
  app::ResolvedReleaseStatus required;
  required.updateAvailable = true;
  required.updateRequired = true;

  // The closures capture the fixture, not a particular model, so they act on the one that SetUp
  // has just made.
  struct Case {
    const char* name;
    std::function<void()> stage;
    QColor dot;
    std::optional<QColor> badge;
  };
  const Case cases[] = {
      {"fresh start", [] {}, orange, std::nullopt},
      {"healthy", [&] { stage(*model).setHealth(testing::healthSummary("healthy")); }, green, std::nullopt},
      {"degraded", [&] { stage(*model).setHealth(testing::healthSummary("degraded")); }, orange, std::nullopt},
      {"error without health", [&] { stage(*model).setErrorMessage(QStringLiteral("down")); }, red, std::nullopt},
      {"update available", [&] { stage(*model).setReleaseStatus(available); }, orange, blue},
      {"update required", [&] { stage(*model).setReleaseStatus(required); }, orange, red},
      {"downloading", [&] { stage(*model).setUpdateInstallState(UpdateInstallState::downloading("2.0.0")); }, orange, blue},
      {"checking", [&] { stage(*model).setUpdateInstallState(UpdateInstallState::checking()); }, orange, std::nullopt},
  };
  for (const Case& c : cases) {
    // Starts every case from a fresh model; otherwise health or release status staged earlier
    // would leak into the next.
    SetUp();
    c.stage();
    const QImage image = icon();
    EXPECT_TRUE(near(at(image, kDot), c.dot, 2)) << c.name;
    if (c.badge) {
      EXPECT_TRUE(near(at(image, kBadge), *c.badge, 2)) << c.name;
      // The wide tolerance lets a shaft pixel be partly mixed with the badge colour and still
      // count as white.
      EXPECT_TRUE(near(at(image, kArrow), white, 60)) << c.name << ": white arrow on the badge";
    } else {
      EXPECT_EQ(at(image, kBadge).alpha(), 0) << c.name;
    }
  }
}

TEST_F(StatusIconFromState, TooltipCarriesTheShortStatus) {
  controller.update(*model);
  ASSERT_TRUE(controller.statusItem());
  EXPECT_EQ(controller.statusItem()->toolTip(), QStringLiteral("Velmarin Connect \u2014 Starting\u2026"));
  stage(*model).setHealth(testing::healthSummary("healthy"));
  // The new health reaches the tooltip through this call, so it must come before the check.
  controller.update(*model);
  EXPECT_EQ(controller.statusItem()->toolTip(), QStringLiteral("Velmarin Connect \u2014 Online"));
}

}  // namespace
}  // namespace vc::macos::shell
