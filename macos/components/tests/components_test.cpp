// The shared components: palette, surfaces, pill, badge, tile, texts and the
// adaptive layouts, drawn from plain values.
#include "macos/components/adaptive_layouts.h"
#include "macos/components/after_first_frame.h"
#include "macos/components/companion_app_icon_badge.h"
#include "macos/components/companion_metric_tile.h"
#include "macos/components/companion_palette.h"
#include "macos/components/companion_status_pill.h"
#include "macos/components/companion_surfaces.h"
#include "macos/components/companion_text.h"
#include "macos/components/control_style.h"
#include "macos/components/symbol_icon.h"
#include "macos/testing/widget_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFontMetricsF>
#include <QMainWindow>
#include <QMenuBar>
#include <QHBoxLayout>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QVBoxLayout>
#include <QtMath>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vc::macos::components {
namespace {

using testing::saveScreenshot;
using testing::showAt;

// Forces one appearance for the length of a block. The constructor sets the palette override and
// the application palette together, so colours read through CompanionPalette and those widgets
// inherit agree. The destructor undoes both, also when an ASSERT leaves the test early. Scopes
// must not be nested: the end of an inner one clears the override instead of bringing back the
// outer one.
class AppearanceScope {
 public:
  explicit AppearanceScope(Appearance appearance) {
    CompanionPalette::setAppearanceOverride(appearance);
    QApplication::setPalette(CompanionPalette::widgetPalette(appearance));
  }
  ~AppearanceScope() {
    CompanionPalette::setAppearanceOverride(std::nullopt);
    QApplication::setPalette(QPalette());
  }
};

TEST(CompanionPalette, OneTableForLightAndDark) {
  // The colours are copied out of the scopes because the palette functions answer for the
  // appearance in force at the time of the call.
  QColor light[3], dark[3];
  {
    AppearanceScope scope(Appearance::light);
    light[0] = CompanionPalette::canvas();
    light[1] = CompanionPalette::card();
    light[2] = CompanionPalette::inset();
    // The emphasis border is the accent at 18 % of its own opacity, so an opaque accent gives an
    // alpha of 0.18. The tolerance leaves room for rounding in the stored alpha.
    EXPECT_NEAR(CompanionPalette::emphasisBorder().alphaF(), CompanionPalette::accent().alphaF() * 0.18, 0.01);
    // rgb() leaves the alpha out, so this compares the hue alone while the line before compares
    // the opacity.
    EXPECT_EQ(CompanionPalette::emphasisBorder().rgb(), CompanionPalette::accent().rgb());
    EXPECT_LT(CompanionPalette::border().alphaF(), 0.18);
  }
  {
    AppearanceScope scope(Appearance::dark);
    dark[0] = CompanionPalette::canvas();
    dark[1] = CompanionPalette::card();
    dark[2] = CompanionPalette::inset();
  }
  // Lightness runs from 0 to 255, so 128 splits the range: the three light surfaces must lie above
  // it and the three dark ones below.
  for (int i = 0; i < 3; ++i) {
    EXPECT_GT(light[i].lightness(), 128) << i;
    EXPECT_LT(dark[i].lightness(), 128) << i;
  }
  // Without an override the appearance follows the application palette.
  QApplication::setPalette(CompanionPalette::widgetPalette(Appearance::dark));
  EXPECT_EQ(CompanionPalette::appearance(), Appearance::dark);
  // A default-constructed palette drops the dark one again, which also keeps it from leaking into
  // later tests. The light result expected next relies on the platform's default palette being
  // light.
  QApplication::setPalette(QPalette());
  EXPECT_EQ(CompanionPalette::appearance(), Appearance::light);
}

// WCAG's contrast ratio of a colour laid over a surface, against that surface.
double contrast(const QColor& over, const QColor& surface) {
  // Blends one channel by the upper colour's alpha and keeps the fraction: black at alpha 0.5 over
  // 255 gives 127.5. The surface's own alpha is not used, so callers must pass an opaque surface.
  const auto laid = [&](int a, int b) { return over.alphaF() * a + (1 - over.alphaF()) * b; };
  const auto luminance = [](double r, double g, double b) {
    // Turns an sRGB channel of 0 to 255 into linear light, because the weights below apply only to
    // linear values. Near black the curve is a straight line, above that a power.
    const auto channel = [](double c) {
      c /= 255.0;
      return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  const double front = luminance(laid(over.red(), surface.red()), laid(over.green(), surface.green()),
                                 laid(over.blue(), surface.blue()));
  const double back = luminance(surface.red(), surface.green(), surface.blue());
  // The lighter luminance goes on top whichever side it is, so the ratio is never below 1. Equal
  // colours give 1, and white on black gives 1.05 / 0.05 = 21.
  return (std::max(front, back) + 0.05) / (std::min(front, back) + 0.05);
}

// Mixes a translucent colour into the surface under it and returns an opaque one, which contrast()
// needs as its surface. Channels are rounded to the nearest integer: white at alpha 0.2 over black
// gives 51.
QColor flattened(const QColor& over, const QColor& surface) {
  const auto laid = [&](int a, int b) { return int(std::lround(over.alphaF() * a + (1 - over.alphaF()) * b)); };
  return QColor(laid(over.red(), surface.red()), laid(over.green(), surface.green()), laid(over.blue(), surface.blue()));
}

TEST(CompanionPalette, TextAndMarksReadOnEverySurfaceInBothAppearances) {
  using Role = QColor (*)();
  struct Pair {
    const char* foreground;
    Role colour;
    double minimum;  // 4.5 for text, 3 for outlines and state marks
    bool onButtons;  // a standard button's title ("Unpair" is red)
  };
  const Pair pairs[] = {{"primary text", &CompanionPalette::primaryText, 4.5, true},
                        {"secondary text", &CompanionPalette::secondaryText, 4.5, false},
                        {"blue text", &CompanionPalette::systemBlue, 4.5, false},
                        {"green text", &CompanionPalette::systemGreen, 4.5, false},
                        {"orange text", &CompanionPalette::systemOrange, 4.5, false},
                        {"red text", &CompanionPalette::systemRed, 4.5, true},
                        {"control outline", &CompanionPalette::controlOutline, 3.0, false}};
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    AppearanceScope scope(appearance);
    const QColor card = CompanionPalette::card();
    // Built anew for each appearance. The button face is laid over the card first, since its
    // contrast depends on what shows through it.
    const struct {
      const char* name;
      QColor colour;
      bool button;
    } surfaces[] = {{"canvas", CompanionPalette::canvas(), false},
                    {"card", card, false},
                    {"inset", CompanionPalette::inset(), false},
                    {"button on a card", flattened(CompanionPalette::buttonFace(), card), true}};
    const char* look = appearance == Appearance::dark ? "dark" : "light";
    // Canvas, card and inset are checked against all seven roles, the button face only against the
    // two marked for it. That makes 7 * 3 + 2 = 23 pairs for each appearance.
    for (const Pair& pair : pairs)
      for (const auto& surface : surfaces)
        if (!surface.button || pair.onButtons)
          EXPECT_GE(contrast(pair.colour(), surface.colour), pair.minimum)
            << look << ": " << pair.foreground << " on " << surface.name;
    // A prominent button's white title on the accent.
    EXPECT_GE(contrast(Qt::white, CompanionPalette::accent()), 4.5) << look;
  }
}

// An unchecked box has an edge one can see, also on a dark card.
TEST(ControlStyle, UncheckedBoxHasAVisibleOutline) {
  AppearanceScope scope(Appearance::dark);
  installControlStyle();
  QWidget card;
  // The card paints its own background in the card colour, so the pixels around the box are the
  // ones the outline is measured against.
  card.setAutoFillBackground(true);
  QPalette cardPalette = card.palette();
  cardPalette.setColor(QPalette::Window, CompanionPalette::card());
  card.setPalette(cardPalette);
  auto* box = new QCheckBox(QString(), &card);
  box->move(10, 10);
  showAt(&card, {60, 60});
  QStyleOptionButton option;
  option.initFrom(box);
  // The style gives the indicator's rectangle in the check box's coordinates. Moving it by the
  // box's position makes it fit the picture, which is taken of the whole card.
  const QRect indicator =
      box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).translated(box->pos());
  const QImage image = card.grab().toImage();
  // Takes the best contrast found along the indicator's top edge. Rounded corners and antialiased
  // pixels blend into the card, so asking every pixel for 3.0 would fail on a good outline.
  double strongest = 0;
  for (int x = indicator.left(); x <= indicator.right(); ++x)
    strongest = std::max(strongest, contrast(image.pixelColor(x, indicator.top()), CompanionPalette::card()));
  EXPECT_GE(strongest, 3.0);
}

#ifdef __linux__
// Looks for a mapped library whose path has the imageformats directory in it, where Qt keeps these
// plugins. This sees a plugin however it was loaded. A map that cannot be opened counts as none
// loaded.
bool ImageFormatPluginLoaded() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

// A window's menu bar loads no image format plugin (the stock overflow
// chevron is read through all of them); a fresh process, as other cases load
// pictures.
TEST(ControlStyleDeathTest, AMenuBarLoadsNoImageFormatPlugin) {
  // The threadsafe style runs the test binary again for the child. A plain fork would inherit the
  // libraries that earlier tests had already mapped.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child's exit code carries the answer: 0 when no plugin is mapped, 1 when one is. _Exit
  // ends it at once, without running static destructors or exit handlers.
  EXPECT_EXIT(
      {
        installControlStyle();
        QMainWindow window;
        window.menuBar()->addMenu(QStringLiteral("Menu"));
        std::_Exit(ImageFormatPluginLoaded() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

// Deferred work runs once after the window's first frame; without a frame it
// still runs (a window that never shows); never for a context that is gone.
TEST(AfterFirstFrame, RunsOnceAfterTheFrameOrTheLatestTimeButNotForAGoneContext) {
  QWidget window;
  int ran = 0;
  // The latest time of 30 seconds is far beyond the 2 seconds waited below, so a run within that
  // wait must come from the frame and not from the timeout.
  afterFirstFrame(window, &window, [&] { ++ran; }, std::chrono::seconds(30));
  EXPECT_EQ(ran, 0) << "nothing before the window shows";
  showAt(&window, {80, 60});
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_TRUE(QTest::qWaitFor([&] { return ran == 1; }, 2000));
  // Hiding and showing exposes the window a second time. The short wait gives a wrongly repeated
  // call the chance to arrive before the count is checked.
  window.hide();
  window.show();
  QTest::qWait(50);
  EXPECT_EQ(ran, 1) << "once, not at every exposure";

  // This window is never shown, so only the 20 millisecond limit can start the work.
  QWidget hidden;
  int late = 0;
  afterFirstFrame(hidden, &hidden, [&] { ++late; }, std::chrono::milliseconds(20));
  EXPECT_TRUE(QTest::qWaitFor([&] { return late == 1; }, 2000));

  int orphaned = 0;
  {
    QWidget gone;
    // The context has no parent and is deleted by hand before the event loop runs again. The 50
    // milliseconds waited below outlast the 10 of the limit, so a timer that ignored the deletion
    // would have fired by then.
    auto* context = new QObject;
    afterFirstFrame(gone, context, [&] { ++orphaned; }, std::chrono::milliseconds(10));
    delete context;
  }
  QTest::qWait(50);
  EXPECT_EQ(orphaned, 0);
}

TEST(CompanionSurfaceCard, EmphasisChangesOnlyTheLook) {
  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  auto* ordinary = new CompanionSurfaceCard(false, new CompanionText(QStringLiteral("Body"), TextStyle::body));
  auto* emphasised = new CompanionSurfaceCard(true, new CompanionText(QStringLiteral("Body"), TextStyle::body));
  // Aligned to the top, each card keeps the height it asks for. Stretched to the row, both would
  // be equally tall and a difference in their hints would stay hidden.
  layout->addWidget(ordinary, 0, Qt::AlignTop);
  layout->addWidget(emphasised, 0, Qt::AlignTop);
  showAt(&window, {400, 200});
  EXPECT_EQ(ordinary->size(), emphasised->size());
  EXPECT_EQ(ordinary->content()->geometry(), emphasised->content()->geometry());
  // The body sits 24 points inside the card's shape.
  const QMargins shadow = CompanionSurfaceCard::shadowMargins();
  EXPECT_EQ(ordinary->content()->geometry().topLeft(), QPoint(shadow.left() + 24, shadow.top() + 24));
}

TEST(CompanionStatusPill, GrowsWithItsTitleAndKeepsTheDotCentred) {
  CompanionStatusPill shortPill(QStringLiteral("Paired"), Qt::green);
  CompanionStatusPill longPill(QStringLiteral("Waiting for approval from a very long device name"), Qt::green);
  EXPECT_GT(longPill.sizeHint().width(), shortPill.sizeHint().width());
  EXPECT_EQ(longPill.sizeHint().height(), shortPill.sizeHint().height());
  // No layout sizes this pill, so it gets its preferred size by hand before the dot's place is
  // read from its geometry.
  longPill.resize(longPill.sizeHint());
  EXPECT_EQ(longPill.dotRect().size(), QSizeF(8, 8));
  EXPECT_DOUBLE_EQ(longPill.dotRect().center().y(), longPill.height() / 2.0);
  EXPECT_EQ(longPill.accessibleName(), longPill.title());
  // Squeezed, it may shrink to an elided title but never below the dot and an ellipsis.
  EXPECT_LT(longPill.minimumSizeHint().width(), longPill.sizeHint().width());
}

TEST(CompanionAppIconBadge, EverythingScalesWithTheSize) {
  struct Case {
    qreal size, corner, shadow, offset;
  };
  // The expected values are fixed shares of the size: 0.28 for the corner, 0.14 for the shadow
  // radius and 0.05 for its offset. For 70 that is 19.6, 9.8 and 3.5.
  for (const Case c : {Case{70, 19.6, 9.8, 3.5}, Case{46, 12.88, 6.44, 2.3}, Case{42, 11.76, 5.88, 2.1}}) {
    CompanionAppIconBadge badge(c.size);
    EXPECT_NEAR(badge.cornerRadius(), c.corner, 1e-9) << c.size;
    EXPECT_NEAR(badge.shadowRadius(), c.shadow, 1e-9) << c.size;
    EXPECT_NEAR(badge.shadowOffset(), c.offset, 1e-9) << c.size;
    EXPECT_EQ(badge.badgeRect().size(), QSizeF(c.size, c.size));
    // The badge's square must lie wholly inside the widget, as painting outside the widget's
    // rectangle is clipped.
    EXPECT_TRUE(badge.rect().toRectF().contains(badge.badgeRect()));
  }
}

TEST(CompanionMetricTile, StretchesToItsCellWithTextsAtTheLeadingEdge) {
  QWidget window;
  // Columns are at least 180 and at most 240 wide with gaps of 12. In 400 two fit, since 2 * 180 +
  // 12 = 372, and each gets (400 - 12) / 2 = 194.
  auto* grid = new AdaptiveGridLayout(180, 240, 12, 12, &window);
  auto* version = new CompanionMetricTile(QStringLiteral("Version"), QStringLiteral("1.4.0"));
  auto* location = new CompanionMetricTile(QStringLiteral("Location"), QStringLiteral("Installed in Applications"));
  grid->addWidget(version);
  grid->addWidget(location);
  showAt(&window, {400, 200});
  const int width = window.contentsRect().width();
  EXPECT_EQ(grid->columnsFor(width), 2);
  EXPECT_EQ(version->width(), grid->columnWidthFor(width));
  // QRect::right() is the last pixel inside the rectangle, so the next free one is right() + 1;
  // the gap of 12 follows.
  EXPECT_EQ(location->x(), version->geometry().right() + 1 + 12);
  auto* value = version->findChild<CompanionText*>(QStringLiteral("metricValue"));
  // The value starts 18 in from the tile's left edge and ends 18 before its right edge, hence the
  // 36 below. mapTo gives the place within the tile, however deep the text is nested.
  EXPECT_EQ(value->mapTo(version, QPoint(0, 0)).x(), 18);
  EXPECT_EQ(value->width(), version->width() - 36);
}

TEST(AdaptiveGridLayout, ColumnsCountFromTheWidth) {
  AdaptiveGridLayout grid(220, 320, 14, 14);
  struct Case {
    int width, columns, columnWidth;
  };
  // Each further column needs 220 plus a gap of 14. 453 is one short of 2 * 220 + 14 = 454, so it
  // stays at one column, capped at 320. 700 gives three of (700 - 28) / 3 = 224, and 1500 six of
  // (1500 - 70) / 6 = 238, rounded down. Below the minimum, 200 still yields one column of the
  // full width.
  for (const Case c : {Case{200, 1, 200}, Case{453, 1, 320}, Case{454, 2, 220}, Case{700, 3, 224},
                       Case{1500, 6, 238}}) {
    EXPECT_EQ(grid.columnsFor(c.width), c.columns) << c.width;
    EXPECT_EQ(grid.columnWidthFor(c.width), c.columnWidth) << c.width;
  }
}

TEST(AdaptiveBoxLayout, SideBySideWhileTheyFitElseStacked) {
  QWidget window;
  auto* layout = new AdaptiveBoxLayout(18, 280, true, &window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* form = new CompanionText(QStringLiteral("Form"), TextStyle::body);
  // The form's 320 and the preview's 280 need 600 before any gap, so 900 holds them side by side
  // and 500 does not.
  form->setMinimumWidth(320);
  auto* preview = new CompanionText(QStringLiteral("Preview"), TextStyle::body);
  layout->addWidget(form);
  layout->addWidget(preview);
  showAt(&window, {900, 200});
  EXPECT_TRUE(layout->isWide());
  EXPECT_EQ(preview->width(), 280);
  EXPECT_EQ(preview->y(), form->y());
  window.resize(500, 300);
  // Lets pending resize and layout events run, so that the geometry read next is the new one.
  QApplication::processEvents();
  EXPECT_FALSE(layout->isWide());
  EXPECT_GT(preview->y(), form->y());
  // The 280 applies only side by side; stacked, the preview takes another width.
  EXPECT_NE(preview->width(), 280);

  // Centred side by side: the shorter item sits on the taller one's middle.
  form->setFixedHeight(60);
  layout->setCentredWhenWide(true);
  window.resize(900, 200);
  QApplication::processEvents();
  ASSERT_TRUE(layout->isWide());
  EXPECT_EQ(preview->geometry().center().y(), form->geometry().center().y());
}

// Names of any length or script are plain text, elided where they do not fit.
TEST(CompanionText, BadInputStaysPlainAndElided) {
  // The order matters to the checks below: the first four are too long for one line of 240, and
  // the last is short but holds a line break and a tab.
  const QString names[] = {
      QString(300, u'W'),
      QStringLiteral("‏מחשב של דנה עם שם ארוך מאוד מאוד מאוד מאוד מאוד מאוד מאוד"),
      QStringLiteral("🖥️🚀 Studio 🎛️ Mac 🌈🌈🌈🌈🌈🌈🌈🌈🌈🌈🌈🌈🌈🌈🌈🌈🌈🌈🌈🌈🌈"),
      QStringLiteral("<b>Bold</b> <img src=x> &amp; <a href='x'>link</a> and more and more text"),
      QStringLiteral("line one\nline two\ttab"),
  };
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  QList<CompanionText*> single;
  QList<CompanionText*> wrapped;
  for (const QString& name : names) {
    single.append(new CompanionText(name, TextStyle::title3, QFont::DemiBold));
    wrapped.append(new CompanionText(name, TextStyle::callout, std::nullopt, TextTone::orange,
                                     CompanionText::Mode::wrapping));
    layout->addWidget(single.last());
    layout->addWidget(wrapped.last());
  }
  showAt(&window, {240, 600});
  // Long names must not push up the window's minimum width, or the 300 letters would force it
  // wider than the 240 it is given.
  EXPECT_LE(window.minimumSizeHint().width(), 240);
  for (int i = 0; i < single.size(); ++i) {
    // The text and the accessible name stay complete; only displayedText() is shortened, so a
    // screen reader still gets the whole name.
    EXPECT_EQ(single[i]->text(), names[i]);
    EXPECT_EQ(single[i]->accessibleName(), names[i]);
    EXPECT_LE(single[i]->width(), 240);
    const QString shown = single[i]->displayedText();
    EXPECT_FALSE(shown.contains(u'\n')) << i;
    // The fifth name may fit once its line break is gone, so no ellipsis is asked of it. In the
    // wrapping text that same break accounts for its second line.
    if (i < 4) {
      EXPECT_TRUE(shown.endsWith(u'…')) << qPrintable(shown);
    }
    EXPECT_LE(wrapped[i]->width(), 240);
    EXPECT_GT(wrapped[i]->height(), wrapped[i]->fontMetrics().height()) << i;  // wrapped, not cut
  }
  // Tags shown letter for letter prove that the name was not read as rich text.
  EXPECT_TRUE(single[3]->displayedText().startsWith(QStringLiteral("<b>Bold</b>")));
  saveScreenshot(&window, QStringLiteral("components-bad-input"));
}

TEST(CompanionText, WrappedHeightFollowsNewTextAndFont) {
  CompanionText text(QStringLiteral("short"), TextStyle::body, std::nullopt, TextTone::primary,
                     CompanionText::Mode::wrapping);
  // Measuring before each change matters: a height remembered for width 200 would show up as a
  // stale answer in the next check.
  const int oneLine = text.heightForWidth(200);
  text.setText(QString(40, u'w') + u' ' + QString(40, u'w'));
  EXPECT_GT(text.heightForWidth(200), oneLine);  // a measured width is measured again after a change
  const int wrapped = text.heightForWidth(200);
  QFont bigger = text.font();
  // A font is sized in pixels or in points, and the getter of the unit not in use returns -1.
  // Doubling must therefore work on the unit that is set.
  if (bigger.pixelSize() > 0)
    bigger.setPixelSize(bigger.pixelSize() * 2);
  else
    bigger.setPointSizeF(bigger.pointSizeF() * 2);
  text.setFont(bigger);
  EXPECT_GT(text.heightForWidth(200), wrapped);
  text.setText(QString());
  EXPECT_EQ(text.heightForWidth(200), 0);

  // A line limit stops the height at that many lines.
  text.setFont(companionFont(TextStyle::body));
  text.setText(QString(30, u'w').append(u' ').repeated(12));
  const int all = text.heightForWidth(200);
  text.setMaximumLines(2);
  const int two = text.heightForWidth(200);
  EXPECT_LT(two, all);
  // The height is rounded up once for both lines, not line by line: a spacing of 16.4 gives 33,
  // not 34.
  EXPECT_EQ(two, qCeil(2 * QFontMetricsF(text.font()).lineSpacing()));
  // The limit is a maximum and not a fixed height, so a text of one line takes one line although
  // two are allowed.
  text.setText(QStringLiteral("one line"));
  EXPECT_EQ(text.heightForWidth(200), qCeil(QFontMetricsF(text.font()).lineSpacing()));
}

TEST(SymbolIcon, KeepsTheSymbolName) {
  SymbolIcon icon(QStringLiteral("checkmark.circle.fill"), 40, Qt::green);
  EXPECT_EQ(icon.symbolName(), QStringLiteral("checkmark.circle.fill"));
  // The name is also a Qt property, so code that holds just a QObject or QWidget pointer can read
  // it.
  EXPECT_EQ(icon.property("symbolName").toString(), QStringLiteral("checkmark.circle.fill"));
  EXPECT_GE(icon.sizeHint().width(), 40);
  EXPECT_FALSE(SymbolIcon::icon(QStringLiteral("xmark"), 11, Qt::gray).isNull());
}

// A gallery of every component in both appearances, for people to look at.
TEST(ComponentGallery, Screenshots) {
  if (!vc::macos::testing::screenshotsAsked()) GTEST_SKIP() << "writes screenshots only; set VC_APP_SCREENSHOTS";
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    // Must come before the widgets: several take a palette colour by value when they are built and
    // would keep the wrong appearance.
    AppearanceScope scope(appearance);
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, CompanionPalette::canvas());
    window.setPalette(palette);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    auto* header = new QHBoxLayout;
    header->addWidget(new CompanionAppIconBadge(70));
    header->addWidget(new CompanionAppIconBadge(46));
    header->addWidget(new CompanionStatusPill(QStringLiteral("Step 2 of 4"), CompanionPalette::accent()));
    header->addWidget(new CompanionStatusPill(QStringLiteral("Paired"), CompanionPalette::systemGreen()));
    header->addWidget(new CompanionStatusPill(QStringLiteral("Waiting"), CompanionPalette::systemOrange()));
    for (const char* name : {"checkmark.circle.fill", "checkmark.circle", "sparkles", "qrcode.viewfinder",
                             "desktopcomputer", "xmark", "exclamationmark.triangle.fill"})
      header->addWidget(new SymbolIcon(QString::fromLatin1(name), 28, CompanionPalette::systemBlue()));
    header->addStretch();
    column->addLayout(header);
    auto* body = new QWidget;
    auto* grid = new AdaptiveGridLayout(180, 240, 12, 12, body);
    grid->addWidget(new CompanionMetricTile(QStringLiteral("Version"), QStringLiteral("1.4.0")));
    grid->addWidget(new CompanionMetricTile(QStringLiteral("Location"), QStringLiteral("Installed in Applications")));
    // 80 wide letters cannot fit a tile of at most 240, so the picture shows how an overlong value
    // is handled.
    grid->addWidget(new CompanionMetricTile(QStringLiteral("Name"), QString(80, u'M')));
    auto* cards = new QHBoxLayout;
    cards->addWidget(new CompanionSurfaceCard(false, body));
    auto* text = new CompanionText(QStringLiteral("An emphasised card around a wrapping text that goes on and on "
                                                  "so that it needs more than one line."),
                                   TextStyle::title3, std::nullopt, TextTone::secondary,
                                   CompanionText::Mode::wrapping);
    cards->addWidget(new CompanionSurfaceCard(true, text));
    column->addLayout(cards);
    column->addStretch();
    showAt(&window, {1000, 420});
    // Each appearance has its own name, so the second round does not overwrite the first picture.
    saveScreenshot(&window, appearance == Appearance::dark ? QStringLiteral("components-dark")
                                                           : QStringLiteral("components-light"));
  }
}

}  // namespace
}  // namespace vc::macos::components
