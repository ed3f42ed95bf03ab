/*
 * Resolves colour roles to concrete colours from two fixed tables, one for each appearance. The
 * role getters look up the appearance on each call: the forced one if set, else one judged from
 * the application's window colour. Changing the override sends no event; it only alters what later
 * lookups return. widgetPalette() works from the appearance it is given, not the current one.
 */
#include "macos/components/companion_palette.h"

#include <QApplication>

namespace vc::macos::components {
namespace {

// table() fills these fields by position and nearly all share one type, so a changed order here
// still compiles but gives roles the wrong colours.
struct Colours {
  QColor canvas, card, inset, separator, accent, blue, green, orange, yellow, red, primary, secondary, quaternary,
      outline;
};

// Close to the platform's system colours in each appearance, taken just far
// enough towards the text's side that every tint reads as text on the cards
// (4.5:1) and white reads on the accent. The separator is the strong hairline;
// borders take 18 % of it. Control outlines stay at 3:1 on every surface.
const Colours& table(Appearance appearance) {
  // Built on first use and kept for the life of the program, so the returned reference stays
  // valid. The fourth number is alpha out of 255: 217 is about 85 % opaque.
  static const Colours light{QColor(255, 255, 255),     QColor(236, 236, 236),    QColor(255, 255, 255),
                             QColor(0, 0, 0, 140),      QColor(0, 101, 212),      QColor(0, 101, 212),
                             QColor(29, 120, 50),       QColor(153, 89, 0),       QColor(255, 204, 0),
                             QColor(199, 46, 37),
                             QColor(0, 0, 0, 217),      QColor(0, 0, 0, 150),     QColor(0, 0, 0, 26),
                             QColor(118, 118, 118)};
  static const Colours dark{QColor(30, 30, 30),         QColor(50, 50, 50),       QColor(30, 30, 30),
                            QColor(255, 255, 255, 128), QColor(9, 115, 222),      QColor(64, 159, 255),
                            QColor(48, 209, 88),        QColor(255, 159, 10),     QColor(255, 214, 10),
                            QColor(255, 140, 133),
                            QColor(255, 255, 255, 217), QColor(255, 255, 255, 140), QColor(255, 255, 255, 26),
                            QColor(140, 140, 140)};
  return appearance == Appearance::dark ? dark : light;
}

// Empty means no appearance is forced. Returned by reference so that the setter and appearance()
// share one value.
std::optional<Appearance>& appearanceOverride() {
  static std::optional<Appearance> value;
  return value;
}

const Colours& current() { return table(CompanionPalette::appearance()); }

}  // namespace

bool isAppearanceChange(const QEvent* event) {
  return event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange;
}

Appearance CompanionPalette::appearance() {
  if (appearanceOverride()) return *appearanceOverride();
  // Qt 6.4 has no colour-scheme hint: a dark window colour means a dark appearance.
  return QApplication::palette().color(QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
}

void CompanionPalette::setAppearanceOverride(std::optional<Appearance> appearance) {
  appearanceOverride() = appearance;
}

QColor CompanionPalette::withAlpha(QColor colour, qreal opacity) {
  // Multiplies the alpha the colour already has rather than replacing it: the light separator, 140
  // of 255, at 0.18 ends near 25. The opacity should lie between 0 and 1.
  colour.setAlphaF(colour.alphaF() * opacity);
  return colour;
}

QColor CompanionPalette::canvas() { return current().canvas; }
QColor CompanionPalette::card() { return current().card; }
QColor CompanionPalette::inset() { return current().inset; }
QColor CompanionPalette::border() { return withAlpha(current().separator, 0.18); }
QColor CompanionPalette::emphasisBorder() { return withAlpha(current().accent, 0.18); }
QColor CompanionPalette::accent() { return current().accent; }
QColor CompanionPalette::systemBlue() { return current().blue; }
QColor CompanionPalette::systemGreen() { return current().green; }
QColor CompanionPalette::systemOrange() { return current().orange; }
QColor CompanionPalette::systemYellow() { return current().yellow; }
QColor CompanionPalette::systemRed() { return current().red; }
QColor CompanionPalette::primaryText() { return current().primary; }
QColor CompanionPalette::secondaryText() { return current().secondary; }
QColor CompanionPalette::quaternaryFill() { return current().quaternary; }
QColor CompanionPalette::controlOutline() { return current().outline; }
QColor CompanionPalette::buttonFace() {
  // In the dark appearance this is a thin white veil, which lifts the card's 50 to about 63; in
  // the light one it is opaque and hides what lies beneath.
  return appearance() == Appearance::dark ? QColor(255, 255, 255, 16) : QColor(255, 255, 255);
}

QPalette CompanionPalette::widgetPalette(Appearance appearance) {
  const Colours& c = table(appearance);
  QPalette p;
  const QColor text = appearance == Appearance::dark ? QColor(235, 235, 235) : QColor(30, 30, 30);
  p.setColor(QPalette::Window, c.card);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, c.canvas);
  p.setColor(QPalette::AlternateBase, c.card);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, appearance == Appearance::dark ? QColor(80, 80, 80) : QColor(252, 252, 252));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Highlight, c.accent);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::PlaceholderText, c.secondary);
  p.setColor(QPalette::ToolTipBase, c.card);
  p.setColor(QPalette::ToolTipText, text);
  // Setting a role without a group writes it for all groups, so the disabled colours must come
  // after the general ones or they would be overwritten.
  p.setColor(QPalette::Disabled, QPalette::ButtonText, c.secondary);
  p.setColor(QPalette::Disabled, QPalette::WindowText, c.secondary);
  p.setColor(QPalette::Disabled, QPalette::Text, c.secondary);
  return p;
}

}  // namespace vc::macos::components
