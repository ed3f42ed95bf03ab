/*
 * Draws line symbols by name and can turn one into an icon. A table maps each name to a small
 * drawing function that works in fractions of a square, so the same art scales to any size. The
 * paint function sets up the pen, wraps the painter in a helper and runs the matching art; a name
 * that is not in the table goes to the shared symbol painter instead. The icon function paints
 * through the same path into a pixmap.
 */
#include "macos/windows/dashboard_symbols.h"

#include "macos/onboarding/symbol_icon.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace vc::macos::windows {
namespace {

// Coordinates in fractions of the symbol's square.
struct Pen {
  // A reference to the caller's painter, so a Pen must not outlive the paint call that made it.
  QPainter& p;
  QRectF box;
  qreal s;
  QColor colour;
  // Maps a fraction to painter coordinates: with a box at (10, 10) and s = 20, at(0.5, 0.25) is
  // (20, 15).
  QPointF at(qreal x, qreal y) const { return box.topLeft() + QPointF(x * s, y * s); }
  QRectF rect(qreal x, qreal y, qreal w, qreal h) const { return {at(x, y), QSizeF(w * s, h * s)}; }
  void line(qreal x1, qreal y1, qreal x2, qreal y2) const { p.drawLine(at(x1, y1), at(x2, y2)); }
  // The inset of 0.08 leaves room for the outer half of the stroke, which would otherwise be cut
  // off at the box edge.
  void ring() const { p.drawEllipse(rect(0.08, 0.08, 0.84, 0.84)); }
  // Dots are filled and have no outline, the reverse of the other strokes, so the painter's state
  // is saved and put back around them.
  void dot(qreal x, qreal y, qreal r) const {
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(at(x, y), r * s, r * s);
    p.restore();
  }
  // Draws a vertical arrow with its tip at `to`; it points down when from < to. For arrow(0.5,
  // 0.27, 0.72) the wings start at y = 0.72 - 0.13 = 0.59 and meet at the tip.
  void arrow(qreal x, qreal from, qreal to) const {
    const qreal wing = from < to ? -0.13 : 0.13;
    line(x, from, x, to);
    line(x - 0.13, to + wing, x, to);
    line(x + 0.13, to + wing, x, to);
  }
};

using Art = std::function<void(const Pen&)>;

// Built on the first call and then shared. The art functions capture nothing, so everything they
// need must come in through the Pen.
const QHash<QString, Art>& arts() {
  static const QHash<QString, Art> table{
      {QStringLiteral("arrow.down.circle"),
       [](const Pen& d) {
         d.ring();
         d.arrow(0.5, 0.27, 0.72);
       }},
      {QStringLiteral("ellipsis.circle"),
       [](const Pen& d) {
         d.ring();
         for (const qreal x : {0.31, 0.5, 0.69}) d.dot(x, 0.5, 0.055);
       }},
      {QStringLiteral("bolt.circle"),
       [](const Pen& d) {
         d.ring();
         // The outline looks the same after a half turn about (0.5, 0.5), so moving one corner
         // means moving its opposite as well.
         QPainterPath bolt;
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
       [](const Pen& d) {
         d.ring();
         // Drawn from 0.7 up to 0.28, so this one points up and the next one down.
         d.arrow(0.38, 0.7, 0.28);
         d.arrow(0.62, 0.3, 0.72);
       }},
      {QStringLiteral("drop.circle"),
       [](const Pen& d) {
         d.ring();
         QPainterPath drop;
         drop.moveTo(d.at(0.5, 0.2));
         drop.cubicTo(d.at(0.62, 0.38), d.at(0.72, 0.5), d.at(0.7, 0.6));
         // QPainterPath takes whole degrees. The arc runs from (0.7, 0.6) through the bottom to
         // (0.3, 0.6), where the curves on both sides end; if the points differed, arcTo would add
         // a straight join.
         drop.arcTo(d.rect(0.3, 0.4, 0.4, 0.4), 0, -180);
         drop.cubicTo(d.at(0.28, 0.5), d.at(0.38, 0.38), d.at(0.5, 0.2));
         d.p.drawPath(drop);
       }},
      {QStringLiteral("externaldrive.badge.plus"),
       [](const Pen& d) {
         d.p.drawRoundedRect(d.rect(0.06, 0.36, 0.66, 0.4), 0.08 * d.s, 0.08 * d.s);
         d.dot(0.58, 0.56, 0.04);
         d.line(0.82, 0.14, 0.82, 0.46);
         d.line(0.66, 0.3, 0.98, 0.3);
       }},
      {QStringLiteral("point.3.connected.trianglepath.dotted"),
       [](const Pen& d) {
         QPen dotted = d.p.pen();
         dotted.setStyle(Qt::DotLine);
         d.p.save();
         // The dotted pen applies to the three sides only. The dots come after the restore and
         // cover the line ends at the corners.
         d.p.setPen(dotted);
         d.line(0.5, 0.18, 0.16, 0.8);
         d.line(0.16, 0.8, 0.84, 0.8);
         d.line(0.84, 0.8, 0.5, 0.18);
         d.p.restore();
         for (const auto& [x, y] : {std::pair{0.5, 0.18}, std::pair{0.16, 0.8}, std::pair{0.84, 0.8}}) d.dot(x, y, 0.1);
       }},
      {QStringLiteral("lock.shield"),
       [](const Pen& d) {
         QPainterPath shield;
         shield.moveTo(d.at(0.5, 0.06));
         shield.lineTo(d.at(0.86, 0.2));
         shield.cubicTo(d.at(0.86, 0.6), d.at(0.7, 0.82), d.at(0.5, 0.94));
         shield.cubicTo(d.at(0.3, 0.82), d.at(0.14, 0.6), d.at(0.14, 0.2));
         shield.closeSubpath();
         d.p.drawPath(shield);
         d.p.drawRect(d.rect(0.36, 0.46, 0.28, 0.22));
         // Unlike arcTo, drawArc counts in sixteenths of a degree. This is the upper half of the
         // ellipse, ending at y = 0.45, just above the body's top edge at 0.46.
         d.p.drawArc(d.rect(0.41, 0.32, 0.18, 0.26), 0, 180 * 16);
       }},
      {QStringLiteral("network"),
       [](const Pen& d) {
         d.ring();
         d.p.drawEllipse(d.rect(0.3, 0.08, 0.4, 0.84));
         d.line(0.08, 0.5, 0.92, 0.5);
         d.line(0.5, 0.08, 0.5, 0.92);
       }},
      {QStringLiteral("iphone.gen3.radiowaves.left.and.right"),
       [](const Pen& d) {
         d.p.drawRoundedRect(d.rect(0.36, 0.12, 0.28, 0.76), 0.07 * d.s, 0.07 * d.s);
         // Starting at 120 degrees and spanning 120 gives an arc that bulges to the left. The pair
         // on the right starts at -60 and mirrors it.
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
    onboarding::SymbolIcon::paintSymbol(painter, name, box, colour, weight);
    return;
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Only the width sets the scale, so the box should be square; a taller one would leave the art
  // at its top.
  const qreal s = box.width();
  // The stroke grows with size and weight but stays at least 1 wide: 14 x 0.075 x 1.4 gives 1.47,
  // while a size of 10 at weight 1 gives 0.75 and is raised to 1.
  painter.setPen(QPen(colour, std::max(1.0, s * 0.075 * weight), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  (*art)(Pen{painter, box, s, colour});
  painter.restore();
}

QIcon dashboardSymbolIcon(const QString& name, int pixelSize, const QColor& colour, qreal weight) {
  // Twice the pixels with a device pixel ratio of 2 keeps the icon sharp on dense screens, while
  // the painting below still uses pixelSize as its unit.
  QPixmap pixmap(pixelSize * 2, pixelSize * 2);
  pixmap.setDevicePixelRatio(2.0);
  // A new pixmap has undefined contents, so it must be cleared before anything is drawn on it.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  paintDashboardSymbol(painter, name, QRectF(0, 0, pixelSize, pixelSize), colour, weight);
  // Painting must end before the pixmap is copied into the icon, since a pixmap should not be
  // copied while a painter is active on it.
  painter.end();
  return QIcon(pixmap);
}

}  // namespace vc::macos::windows
