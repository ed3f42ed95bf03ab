/*
 * Paints small line drawings chosen by symbol name. A table maps each name to a function that
 * strokes the shape, and paintSettingsSymbol() looks the name up and passes the function to the
 * shared drawSymbol() with the box, colour and weight. Shapes are written in fractions of the box,
 * so one drawing serves every size. A name not in the table paints nothing and returns false,
 * which lets the caller turn to another painter.
 */
#include "macos/settings/settings_symbols.h"

#include "macos/components/symbol_pen.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <functional>

namespace vc::macos::settings {
namespace {

using components::SymbolPen;

using Art = std::function<void(const SymbolPen&)>;

// The table is built on the first call and kept for the life of the program, so later lookups
// create no functions. The keys are compared exactly, including case, and must match the names the
// cards pass.
const QHash<QString, Art>& arts() {
  static const QHash<QString, Art> table{
      {QStringLiteral("person.crop.rectangle.stack"),
       [](const SymbolPen& d) {
         d.p.drawRoundedRect(d.rect(0.08, 0.2, 0.84, 0.72), 0.12 * d.s, 0.12 * d.s);
         d.line(0.2, 0.08, 0.8, 0.08);
         d.p.drawEllipse(d.rect(0.4, 0.34, 0.2, 0.2));
         // QPainter measures arcs in sixteenths of a degree, counterclockwise from three o'clock.
         // From 0 through 180 degrees draws just the upper half of the ellipse, as shoulders under
         // the head.
         d.p.drawArc(d.rect(0.28, 0.6, 0.44, 0.36), 0, 180 * 16);
       }},
      {QStringLiteral("pencil"),
       [](const SymbolPen& d) {
         QPainterPath body;
         body.moveTo(d.at(0.72, 0.1));
         body.lineTo(d.at(0.9, 0.28));
         body.lineTo(d.at(0.3, 0.88));
         body.lineTo(d.at(0.1, 0.9));
         body.lineTo(d.at(0.12, 0.7));
         body.closeSubpath();
         d.p.drawPath(body);
         // Both ends lie on the long edges of the body: x + y is 0.82 along one and 1.18 along the
         // other. Moving the body means moving this line with it.
         d.line(0.6, 0.22, 0.78, 0.4);
       }},
      {QStringLiteral("safari"),
       [](const SymbolPen& d) {
         d.p.drawEllipse(d.rect(0.06, 0.06, 0.88, 0.88));
         QPainterPath needle;
         needle.moveTo(d.at(0.7, 0.3));
         // The needle is a slim diamond: its points are at 0.7, 0.3 and 0.3, 0.7, and its two
         // waist corners lie close to the centre.
         needle.lineTo(d.at(0.56, 0.56));
         needle.lineTo(d.at(0.3, 0.7));
         needle.lineTo(d.at(0.44, 0.44));
         needle.closeSubpath();
         d.p.drawPath(needle);
       }},
      {QStringLiteral("power.circle"),
       [](const SymbolPen& d) {
         d.p.drawEllipse(d.rect(0.04, 0.04, 0.92, 0.92));
         // The arc starts at 125 degrees and runs 290, ending at 415, which is 55. That leaves a
         // 70 degree gap centred on the top, where the next line draws the upright stroke.
         d.p.drawArc(d.rect(0.26, 0.28, 0.48, 0.48), 125 * 16, 290 * 16);
         d.line(0.5, 0.2, 0.5, 0.48);
       }},
      {QStringLiteral("bolt.badge.clock"),
       [](const SymbolPen& d) {
         QPainterPath bolt;
         bolt.moveTo(d.at(0.42, 0.04));
         bolt.lineTo(d.at(0.12, 0.5));
         bolt.lineTo(d.at(0.36, 0.5));
         bolt.lineTo(d.at(0.26, 0.9));
         bolt.lineTo(d.at(0.6, 0.38));
         bolt.lineTo(d.at(0.38, 0.38));
         bolt.closeSubpath();
         d.p.drawPath(bolt);
         d.p.drawEllipse(d.rect(0.56, 0.56, 0.4, 0.4));
         // The two hands meet at 0.76, 0.76, the centre of the small circle: 0.56 plus half of
         // 0.4.
         d.line(0.76, 0.66, 0.76, 0.76);
         d.line(0.76, 0.76, 0.84, 0.8);
       }},
      {QStringLiteral("menubar.rectangle"),
       [](const SymbolPen& d) {
         d.p.drawRoundedRect(d.rect(0.06, 0.14, 0.88, 0.72), 0.1 * d.s, 0.1 * d.s);
         // The line runs from 0.06 to 0.94, the rectangle's left and right edges (0.06 + 0.88).
         d.line(0.06, 0.34, 0.94, 0.34);
         d.line(0.16, 0.24, 0.3, 0.24);
       }},
      {QStringLiteral("wrench.and.screwdriver"),
       [](const SymbolPen& d) {
         d.line(0.2, 0.8, 0.62, 0.38);
         // From 200 degrees through 250 the arc ends at 90, so the opening of the jaw faces the
         // upper left.
         d.p.drawArc(d.rect(0.56, 0.08, 0.36, 0.36), 200 * 16, 250 * 16);
         d.line(0.78, 0.82, 0.38, 0.42);
         d.line(0.3, 0.34, 0.14, 0.18);
         d.line(0.12, 0.12, 0.24, 0.16);
       }},
      {QStringLiteral("arrow.down.circle"),
       [](const SymbolPen& d) {
         d.p.drawEllipse(d.rect(0.04, 0.04, 0.92, 0.92));
         d.arrow(0.5, 0.24, 0.74, 0.18);
       }},
      {QStringLiteral("checkmark.seal"),
       [](const SymbolPen& d) {
         QPainterPath seal;
         const QPointF c = d.at(0.5, 0.5);
         // Steps of 15 degrees alternate between an outer and an inner radius, giving twelve
         // points. The loop includes 24 because that is a full turn back to point 0 at the same
         // outer radius, which closes the outline without closeSubpath().
         for (int i = 0; i <= 24; ++i) {
           const qreal angle = i * M_PI / 12;
           const qreal radius = (i % 2 ? 0.4 : 0.46) * d.s;
           const QPointF point = c + QPointF(radius * qCos(angle), radius * qSin(angle));
           i ? seal.lineTo(point) : seal.moveTo(point);
         }
         d.p.drawPath(seal);
         d.line(0.32, 0.52, 0.45, 0.64);
         d.line(0.45, 0.64, 0.68, 0.38);
       }},
      {QStringLiteral("arrow.down.to.line"),
       [](const SymbolPen& d) {
         d.arrow(0.5, 0.08, 0.7, 0.2);
         d.line(0.16, 0.9, 0.84, 0.9);
       }},
      {QStringLiteral("doc.text.magnifyingglass"),
       [](const SymbolPen& d) {
         d.p.drawRoundedRect(d.rect(0.12, 0.04, 0.6, 0.84), 0.08 * d.s, 0.08 * d.s);
         d.line(0.24, 0.24, 0.6, 0.24);
         d.line(0.24, 0.4, 0.5, 0.4);
         d.p.drawEllipse(d.rect(0.46, 0.5, 0.3, 0.3));
         d.line(0.72, 0.76, 0.92, 0.94);
       }},
      {QStringLiteral("folder"),
       [](const SymbolPen& d) {
         QPainterPath shape;
         shape.moveTo(d.at(0.06, 0.22));
         shape.lineTo(d.at(0.38, 0.22));
         shape.lineTo(d.at(0.46, 0.32));
         shape.lineTo(d.at(0.94, 0.32));
         shape.lineTo(d.at(0.94, 0.84));
         shape.lineTo(d.at(0.06, 0.84));
         shape.closeSubpath();
         d.p.drawPath(shape);
         d.line(0.06, 0.42, 0.94, 0.42);
       }},
      {QStringLiteral("arrow.clockwise.circle"),
       [](const SymbolPen& d) {
         d.p.drawEllipse(d.rect(0.04, 0.04, 0.92, 0.92));
         // A negative span runs clockwise: from 90 degrees through 290 to 160, leaving a gap at
         // the upper left. The arrowhead's tip sits at the top, where the arc starts, with its
         // barbs reaching back into the gap.
         d.p.drawArc(d.rect(0.26, 0.26, 0.48, 0.48), 90 * 16, -290 * 16);
         d.line(0.5, 0.26, 0.4, 0.18);
         d.line(0.5, 0.26, 0.42, 0.36);
       }},
      {QStringLiteral("xmark.octagon"),
       [](const SymbolPen& d) {
         QPainterPath octagon;
         for (int i = 0; i <= 8; ++i) {
           // The offset of 22.5 degrees, half a step, puts flat sides at the top, bottom, left and
           // right instead of corners. Index 8 gives 382.5 degrees, the same corner as index 0,
           // and so closes the shape.
           const qreal angle = (i * 45 + 22.5) * M_PI / 180;
           const QPointF point = d.at(0.5, 0.5) + QPointF(0.46 * d.s * qCos(angle), 0.46 * d.s * qSin(angle));
           i ? octagon.lineTo(point) : octagon.moveTo(point);
         }
         d.p.drawPath(octagon);
         d.line(0.34, 0.34, 0.66, 0.66);
         d.line(0.66, 0.34, 0.34, 0.66);
       }},
  };
  return table;
}

}  // namespace

bool paintSettingsSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& colour,
                         qreal weight) {
  const auto art = arts().constFind(name);
  // Returning before any drawing leaves the painter untouched for an unknown name.
  if (art == arts().constEnd()) return false;
  components::drawSymbol(painter, box, colour, 0.085, weight, *art);
  return true;
}

}  // namespace vc::macos::settings
