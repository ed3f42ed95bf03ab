// The app's colours for the light and the dark appearance, from one table.
// Views ask for a colour by role; the appearance follows the application
// palette unless a test or the screenshot mode forces one.
#pragma once

#include <QColor>
#include <QEvent>
#include <QPalette>

#include <optional>

namespace vc::macos::components {

enum class Appearance { light, dark };

// A change of appearance reaches a window as an application palette change and
// every widget inside it as a change of its own palette: views recolour on both.
bool isAppearanceChange(const QEvent* event);

class CompanionPalette {
 public:
  CompanionPalette() = delete;

  // Surfaces shared by every screen.
  static QColor canvas();
  static QColor card();
  static QColor inset();
  static QColor border();          // separator at 18 % opacity
  static QColor emphasisBorder();  // accent at 18 % opacity

  // System colours the screens tint with.
  static QColor accent();  // fills that carry white text
  static QColor systemBlue();
  static QColor systemGreen();
  static QColor systemOrange();
  static QColor systemYellow();
  static QColor systemRed();
  static QColor primaryText();
  static QColor secondaryText();   // the secondary foreground style and colour
  static QColor quaternaryFill();  // tracks and dimmed fills
  static QColor buttonFace();      // a standard button, over the card it sits on
  static QColor controlOutline();  // the edge of an unchecked box, readable on every surface

  static Appearance appearance();
  // Forces an appearance (screenshots, tests); nullopt follows the application palette.
  static void setAppearanceOverride(std::optional<Appearance> appearance);
  // A QPalette that makes the standard widgets match the given appearance.
  static QPalette widgetPalette(Appearance appearance);

  static QColor withAlpha(QColor colour, qreal opacity);
};

}  // namespace vc::macos::components
