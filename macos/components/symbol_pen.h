// The small drawing kit the symbol tables share: coordinates in fractions of
// the symbol's square, and the painter set up for line art around each draw.
#pragma once

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QRectF>

#include <algorithm>

namespace vc::macos::components {

struct SymbolPen {
  QPainter& p;
  QRectF box;
  qreal s;
  QColor colour;
  qreal stroke;

  QPointF at(qreal x, qreal y) const { return box.topLeft() + QPointF(x * s, y * s); }
  QRectF rect(qreal x, qreal y, qreal w, qreal h) const { return {at(x, y), QSizeF(w * s, h * s)}; }
  void line(qreal x1, qreal y1, qreal x2, qreal y2) const { p.drawLine(at(x1, y1), at(x2, y2)); }
  void ring() const { p.drawEllipse(rect(0.08, 0.08, 0.84, 0.84)); }
  void dot(qreal x, qreal y, qreal r) const {
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(at(x, y), r * s, r * s);
    p.restore();
  }
  // A vertical arrow from `from` to `to`, its head's wings `wing` across and back.
  void arrow(qreal x, qreal from, qreal to, qreal wing = 0.13) const {
    const qreal back = from < to ? -wing : wing;
    line(x, from, x, to);
    line(x - wing, to + back, x, to);
    line(x + wing, to + back, x, to);
  }
};

// Runs draw with the painter antialiased, a round pen of strokeFraction of the
// square's edge times weight (never under a pixel) and no brush; restored after.
template <typename Draw>
void drawSymbol(QPainter& painter, const QRectF& box, const QColor& colour, qreal strokeFraction, qreal weight,
                Draw&& draw) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal s = box.width();
  const qreal stroke = std::max(1.0, s * strokeFraction * weight);
  painter.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  draw(SymbolPen{painter, box, s, colour, stroke});
  painter.restore();
}

}  // namespace vc::macos::components
