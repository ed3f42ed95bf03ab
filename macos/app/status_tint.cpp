/*
 * Gives each tint a fixed RGB colour, except Secondary, which reads the application palette's
 * placeholder text colour at every call and so follows a change of palette between calls.
 */
#include "macos/app/status_tint.h"

#include <QGuiApplication>
#include <QPalette>

namespace vc::macos::app {

QColor statusTintColor(StatusTint tint) {
  switch (tint) {
    case StatusTint::Green: return QColor(0x34, 0xC7, 0x59);
    case StatusTint::Blue: return QColor(0x00, 0x7A, 0xFF);
    case StatusTint::Orange: return QColor(0xFF, 0x95, 0x00);
    case StatusTint::Yellow: return QColor(0xFF, 0xCC, 0x00);
    case StatusTint::Red: return QColor(0xFF, 0x3B, 0x30);
    case StatusTint::Secondary: break;
  }
  return QGuiApplication::palette().color(QPalette::PlaceholderText);
}

}  // namespace vc::macos::app
