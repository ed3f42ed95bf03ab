/*
 * Draws symbols by name from a table of small drawing functions, written in coordinates between 0
 * and 1. A name is looked up in this table first and passed to the shared painter if it is
 * missing. Icons take the same path, so a symbol looks alike in a button and in a direct painting.
 */
#include "macos/dashboard/dashboard_symbols.h"

#include "macos/components/symbol_icon.h"
#include "macos/components/symbol_pen.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace vc::macos::dashboard {
namespace {

using components::SymbolPen;

using Art = std::function<void(const SymbolPen&)>;

const QHash<QString, Art>& arts() {
  // Built on the first call and never changed afterwards, so references and iterators into it stay
  // valid.
  static const QHash<QString, Art> table{
      {QStringLiteral("arrow.down.circle"),
       [](const SymbolPen& d) {
         d.ring();
         d.arrow(0.5, 0.27, 0.72);
       }},
      {QStringLiteral("ellipsis.circle"),
       [](const SymbolPen& d) {
         d.ring();
         for (const qreal x : {0.31, 0.5, 0.69}) d.dot(x, 0.5, 0.055);
       }},
      {QStringLiteral("bolt.circle"),
       [](const SymbolPen& d) {
         d.ring();
         QPainterPath bolt;
         // The outline is the same after a half turn about the centre: (0.56, 0.2) pairs with
         // (0.44, 0.8), and (0.33, 0.55) with (0.67, 0.45). Moving one point means moving its
         // partner.
         bolt.moveTo(d.at(0.56, 0.2));
         bolt.lineTo(d.at(0.33, 0.55));
         bolt.lineTo(d.at(0.5, 0.55));
         bolt.lineTo(d.at(0.44, 0.8));
         bolt.lineTo(d.at(0.67, 0.45));
         bolt.lineTo(d.at(0.5, 0.45));
         bolt.closeSubpath();
         d.p.drawPath(bolt);
       }},
      {QStringLiteral("arrow.up.arrow.down.circle"),
       [](const SymbolPen& d) {
         d.ring();
         d.arrow(0.38, 0.7, 0.28);
         d.arrow(0.62, 0.3, 0.72);
       }},
      {QStringLiteral("drop.circle"),
       [](const SymbolPen& d) {
         d.ring();
         QPainterPath drop;
         drop.moveTo(d.at(0.5, 0.2));
         drop.cubicTo(d.at(0.62, 0.38), d.at(0.72, 0.5), d.at(0.7, 0.6));
         // The arc's box is centred on (0.5, 0.6), so angle 0 is (0.7, 0.6), just where the curve
         // before it ends. The negative sweep runs clockwise through the bottom to (0.3, 0.6),
         // where the last curve starts.
         drop.arcTo(d.rect(0.3, 0.4, 0.4, 0.4), 0, -180);
         drop.cubicTo(d.at(0.28, 0.5), d.at(0.38, 0.38), d.at(0.5, 0.2));
         d.p.drawPath(drop);
       }},
      {QStringLiteral("externaldrive.badge.plus"),
       [](const SymbolPen& d) {
         d.p.drawRoundedRect(d.rect(0.06, 0.36, 0.66, 0.4), 0.08 * d.s, 0.08 * d.s);
         d.dot(0.58, 0.56, 0.04);
         d.line(0.82, 0.14, 0.82, 0.46);
         d.line(0.66, 0.3, 0.98, 0.3);
       }},
      {QStringLiteral("point.3.connected.trianglepath.dotted"),
       [](const SymbolPen& d) {
         QPen dotted = d.p.pen();
         dotted.setStyle(Qt::DotLine);
         // The dotted pen is for the three lines only; restoring the painter brings the former pen
         // back before the corner dots are drawn.
         d.p.save();
         d.p.setPen(dotted);
         d.line(0.5, 0.18, 0.16, 0.8);
         d.line(0.16, 0.8, 0.84, 0.8);
         d.line(0.84, 0.8, 0.5, 0.18);
         d.p.restore();
         for (const auto& [x, y] : {std::pair{0.5, 0.18}, std::pair{0.16, 0.8}, std::pair{0.84, 0.8}}) d.dot(x, y, 0.1);
       }},
      {QStringLiteral("lock.shield"),
       [](const SymbolPen& d) {
         QPainterPath shield;
         shield.moveTo(d.at(0.5, 0.06));
         shield.lineTo(d.at(0.86, 0.2));
         shield.cubicTo(d.at(0.86, 0.6), d.at(0.7, 0.82), d.at(0.5, 0.94));
         shield.cubicTo(d.at(0.3, 0.82), d.at(0.14, 0.6), d.at(0.14, 0.2));
         shield.closeSubpath();
         d.p.drawPath(shield);
         d.p.drawRect(d.rect(0.36, 0.46, 0.28, 0.22));
         // QPainter counts angles in sixteenths of a degree, so this is the upper half of the
         // ellipse. Its ends lie at 0.32 + 0.13 = 0.45, just above the body's top edge at 0.46.
         d.p.drawArc(d.rect(0.41, 0.32, 0.18, 0.26), 0, 180 * 16);
       }},
      {QStringLiteral("network"),
       [](const SymbolPen& d) {
         d.ring();
         d.p.drawEllipse(d.rect(0.3, 0.08, 0.4, 0.84));
         d.line(0.08, 0.5, 0.92, 0.5);
         d.line(0.5, 0.08, 0.5, 0.92);
       }},
      {QStringLiteral("iphone.gen3.radiowaves.left.and.right"),
       [](const SymbolPen& d) {
         d.p.drawRoundedRect(d.rect(0.36, 0.12, 0.28, 0.76), 0.07 * d.s, 0.07 * d.s);
         // The left arcs run from 120 to 240 degrees, centred on 180; the right ones run from -60
         // to 60, centred on 0. Each pair therefore bulges away from the phone.
         d.p.drawArc(d.rect(0.14, 0.3, 0.16, 0.4), 120 * 16, 120 * 16);
         d.p.drawArc(d.rect(0.02, 0.2, 0.2, 0.6), 120 * 16, 120 * 16);
         d.p.drawArc(d.rect(0.7, 0.3, 0.16, 0.4), -60 * 16, 120 * 16);
         d.p.drawArc(d.rect(0.78, 0.2, 0.2, 0.6), -60 * 16, 120 * 16);
       }},
  };
  return table;
}

}  // namespace

void paintDashboardSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& colour,
                          qreal weight) {
  const auto art = arts().constFind(name);
  if (art == arts().constEnd()) {
    components::SymbolIcon::paintSymbol(painter, name, box, colour, weight);
    return;
  }
  components::drawSymbol(painter, box, colour, 0.075, weight, *art);
}

QIcon dashboardSymbolIcon(const QString& name, int pixelSize, const QColor& colour, qreal weight) {
  // The lambda captures the arguments by reference, so it may run only while this call lasts.
  return components::paintedIcon(pixelSize, [&](QPainter& painter, const QRectF& box) {
    paintDashboardSymbol(painter, name, box, colour, weight);
  });
}

}  // namespace vc::macos::dashboard
