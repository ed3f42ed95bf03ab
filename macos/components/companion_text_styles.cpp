/*
 * Turns a text style into a QFont: a table gives the size and default weight, which are then set
 * on a copy of the application font or the system's fixed-pitch font.
 */
#include "macos/components/companion_text_styles.h"

#include <QApplication>
#include <QFontDatabase>

namespace vc::macos::components {
namespace {

struct StyleSize {
  qreal points;
  QFont::Weight weight;
};

StyleSize sizeOf(TextStyle style) {
  switch (style) {
    case TextStyle::largeTitle: return {26, QFont::Normal};
    case TextStyle::title2: return {17, QFont::Normal};
    case TextStyle::title3: return {15, QFont::Normal};
    case TextStyle::headline: return {13, QFont::DemiBold};
    case TextStyle::body: return {13, QFont::Normal};
    case TextStyle::callout: return {12, QFont::Normal};
    case TextStyle::subheadline: return {11, QFont::Normal};
    case TextStyle::caption: return {10, QFont::Normal};
    case TextStyle::caption2: return {10, QFont::Normal};
  }
  // Reached only by a value outside the enum, which then gets the body size and weight.
  return {13, QFont::Normal};
}

}  // namespace

QFont companionSystemFont(qreal points, QFont::Weight weight, bool monospaced) {
  // The base font's family and other traits are kept; just its size and weight are replaced.
  QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
  // Pixel sizes: a point on the platform this design comes from is one logical pixel.
  font.setPixelSize(qRound(points));
  font.setWeight(weight);
  return font;
}

QFont companionFont(TextStyle style, std::optional<QFont::Weight> weight, bool monospaced) {
  const StyleSize size = sizeOf(style);
  // A given weight wins over the table: headline alone is 13 and DemiBold, with QFont::Normal it
  // is 13 and Normal.
  return companionSystemFont(size.points, weight.value_or(size.weight), monospaced);
}

}  // namespace vc::macos::components
