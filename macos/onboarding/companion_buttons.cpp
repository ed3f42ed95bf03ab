/*
 * Turns a plain QPushButton into one of two looks by building a style sheet from size, style and
 * role. The size is first looked up as a set of pixel metrics, which then fill the numbered
 * markers of the sheet for the chosen style. The same call also sets the keyboard behaviour and
 * records style and role as dynamic properties, so one call configures the button completely and a
 * later call replaces what an earlier one set.
 */
#include "macos/onboarding/companion_buttons.h"

#include "macos/onboarding/companion_palette.h"

#include <QPushButton>

namespace vc::macos::onboarding {
namespace {

struct Metrics {
  int height;
  int fontPixels;
  int sidePadding;
};

Metrics metricsOf(ControlSize size) {
  switch (size) {
    case ControlSize::small: return {22, 11, 10};
    case ControlSize::regular: return {26, 13, 14};
    case ControlSize::large: return {32, 13, 18};
  }
  // Reached only by a value outside the three enumerators; it gets the regular metrics, so the
  // caller still has usable numbers.
  return {26, 13, 14};
}

}  // namespace

void styleButton(QPushButton* button, ButtonStyle style, ControlSize size, ButtonRole role) {
  const Metrics m = metricsOf(size);
  const QString red = CompanionPalette::systemRed().name();
  QString sheet;
  if (style == ButtonStyle::prominent) {
    // The 2px border lies outside the content height, so 4 is taken off: regular gives 26 - 4 = 22
    // plus 2 + 2 = 26. The radius of half the height, 13 here, makes the ends round. The role does
    // not change these colours.
    sheet = QStringLiteral(
                "QPushButton { background: palette(highlight); color: palette(highlighted-text);"
                " border: 2px solid palette(highlight); border-radius: %1px; padding: 0 %2px;"
                " min-height: %3px; max-height: %3px; font-size: %4px; font-weight: 600; }"
                "QPushButton:focus { border: 2px solid palette(text); }"
                "QPushButton:pressed { background: palette(dark); }"
                "QPushButton:disabled { background: palette(midlight); color: palette(mid);"
                " border-color: palette(midlight); }")
                .arg(m.height / 2)
                .arg(m.sidePadding)
                .arg(m.height - 4)
                .arg(m.fontPixels);
  } else {
    // Each arg() fills the lowest-numbered marker left, so the fourth value lands in %5 although
    // there is no %4. Reordering the calls would swap padding, height, font size and colour.
    sheet = QStringLiteral(
                "QPushButton { background: palette(button); color: %5;"
                " border: 1px solid rgba(128, 128, 128, 0.45); border-radius: 6px; padding: 0 %1px;"
                " min-height: %2px; max-height: %2px; font-size: %3px; }"
                "QPushButton:focus { border: 2px solid palette(highlight); }"
                "QPushButton:pressed { background: palette(midlight); }"
                "QPushButton:disabled { color: palette(mid); border-color: rgba(128, 128, 128, 0.25); }")
                .arg(m.sidePadding)
                .arg(m.height - 2)
                .arg(m.fontPixels)
                .arg(role == ButtonRole::destructive ? red : QStringLiteral("palette(button-text)"));
  }
  button->setStyleSheet(sheet);
  button->setFocusPolicy(Qt::StrongFocus);
  // Keeps a dialog from treating the focused button as its default for Return.
  button->setAutoDefault(false);
  button->setProperty("buttonStyle", style == ButtonStyle::prominent ? "prominent" : "standard");
  button->setProperty("destructive", role == ButtonRole::destructive);
}

}  // namespace vc::macos::onboarding
