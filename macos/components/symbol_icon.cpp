/*
 * Draws named symbols as vector art, either live in a widget or once into an icon. Both routes
 * meet in paintSymbol, which hands the box, colour and weight to drawSymbol; its callback receives
 * a prepared pen and picks the art by comparing the name. Coordinates are fractions of the box, so
 * one set of shapes serves any size. The widget stores just the name and settings and draws afresh
 * at each paint.
 */
#include "macos/components/symbol_icon.h"

#include "macos/components/symbol_pen.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

namespace vc::macos::components {
namespace {

// Strokes with whatever pen the painter holds, so the caller decides the colour. In a 20 pixel box
// at the origin the points are (5.6, 10.4), (8.8, 13.6) and (14.6, 6.8).
void checkmark(QPainter& p, const QRectF& r, qreal scale) {
  QPainterPath path;
  path.moveTo(r.left() + r.width() * 0.28, r.top() + r.height() * 0.52);
  path.lineTo(r.left() + r.width() * 0.44, r.top() + r.height() * 0.68);
  path.lineTo(r.left() + r.width() * 0.73, r.top() + r.height() * 0.34);
  p.drawPath(path);
  Q_UNUSED(scale);
}

// The size is the distance from the centre to each of the four tips. Control points close to the
// centre pull the sides inwards: at size 10 they lie 0.54 from it on both axes. The fill takes the
// pen's colour, so a coloured pen must be set first.
void sparkle(QPainter& p, const QPointF& c, qreal size) {
  QPainterPath star;
  const qreal w = size * 0.18;
  star.moveTo(c.x(), c.y() - size);
  star.quadTo(c.x() + w * 0.3, c.y() - w * 0.3, c.x() + size, c.y());
  star.quadTo(c.x() + w * 0.3, c.y() + w * 0.3, c.x(), c.y() + size);
  star.quadTo(c.x() - w * 0.3, c.y() + w * 0.3, c.x() - size, c.y());
  star.quadTo(c.x() - w * 0.3, c.y() - w * 0.3, c.x(), c.y() - size);
  p.fillPath(star, p.pen().color());
}

// Declared early because paintSymbol calls it before its definition in the reopened unnamed
// namespace.
void paintLineArt(const SymbolPen& pen, const QString& name);

}  // namespace

SymbolIcon::SymbolIcon(const QString& symbolName, qreal pointSize, const QColor& colour, QWidget* parent)
    : QWidget(parent), m_symbolName(symbolName), m_pointSize(pointSize), m_colour(colour) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

SymbolIcon::SymbolIcon(const QString& symbolName, qreal pointSize, ColourRole role, QWidget* parent)
    : SymbolIcon(symbolName, pointSize, role(), parent) {
  // The delegated constructor stored the role's present colour; from here on color() asks the role
  // on each call and ignores that copy.
  m_role = role;
}

void SymbolIcon::setSymbolName(const QString& name) {
  m_symbolName = name;
  update();
}

void SymbolIcon::setColor(const QColor& colour) {
  m_colour = colour;
  // Without this, color() would go on preferring the role over the new colour.
  m_role = nullptr;
  update();
}

void SymbolIcon::setWeight(qreal weight) {
  m_weight = weight;
  update();
}

QSize SymbolIcon::sizeHint() const {
  // A point size of 13 gives 14.95, rounded up to a 15 pixel square.
  const int edge = qCeil(m_pointSize * 1.15);
  return {edge, edge};
}

void SymbolIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The symbol fills the largest centred square: in a 30 by 20 widget the box is 20 wide and
  // starts at (5, 0).
  const qreal edge = std::min(width(), height());
  const QRectF box((width() - edge) / 2.0, (height() - edge) / 2.0, edge, edge);
  paintSymbol(painter, m_symbolName, box, color(), m_weight);
}

QIcon paintedIcon(int pixelSize, const std::function<void(QPainter&, const QRectF& box)>& paint) {
  // For a size of 16 this holds 32 by 32 pixels; the ratio of 2 lets the painter still work in
  // coordinates from 0 to 16, and must be set before painting begins.
  QPixmap pixmap(pixelSize * 2, pixelSize * 2);
  pixmap.setDevicePixelRatio(2.0);
  // A new pixmap's content is undefined until it is filled.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  paint(painter, QRectF(0, 0, pixelSize, pixelSize));
  // Painting must end before the pixmap is handed to the icon.
  painter.end();
  return QIcon(pixmap);
}

QIcon SymbolIcon::icon(const QString& name, int pixelSize, const QColor& colour, qreal weight) {
  // Capturing by reference is fine because the callback runs before paintedIcon returns. The
  // colour is baked in, so an icon must be made again to change it.
  return paintedIcon(pixelSize, [&](QPainter& painter, const QRectF& box) {
    paintSymbol(painter, name, box, colour, weight);
  });
}

void SymbolIcon::paintSymbol(QPainter& p, const QString& name, const QRectF& box, const QColor& colour,
                             qreal weight) {
  drawSymbol(p, box, colour, 0.085, weight, [&name](const SymbolPen& pen) { paintLineArt(pen, name); });
}

namespace {

void paintLineArt(const SymbolPen& pen, const QString& name) {
  QPainter& p = pen.p;
  const QRectF& box = pen.box;
  const QColor& colour = pen.colour;
  const qreal s = pen.s;
  const qreal line = pen.stroke;
  // Half the stroke plus a small margin keeps outlines within the box: with s at 20 and a stroke
  // of 1.7 the inset is 0.85 + 0.8 = 1.65.
  const QRectF r = box.adjusted(line / 2 + s * 0.04, line / 2 + s * 0.04, -line / 2 - s * 0.04, -line / 2 - s * 0.04);

  if (name == QLatin1String("xmark")) {
    const QRectF x = box.adjusted(s * 0.22, s * 0.22, -s * 0.22, -s * 0.22);
    p.drawLine(x.topLeft(), x.bottomRight());
    p.drawLine(x.topRight(), x.bottomLeft());
  } else if (name == QLatin1String("checkmark.circle")) {
    p.drawEllipse(r);
    checkmark(p, box, s);
  } else if (name == QLatin1String("checkmark.circle.fill")) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(r);
    // The disc was filled without a pen, so one is set again for the tick, in white to show on the
    // fill.
    p.setPen(QPen(Qt::white, line * 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    checkmark(p, box, s);
  } else if (name == QLatin1String("sparkles")) {
    sparkle(p, box.topLeft() + QPointF(s * 0.42, s * 0.55), s * 0.36);
    sparkle(p, box.topLeft() + QPointF(s * 0.78, s * 0.22), s * 0.17);
    sparkle(p, box.topLeft() + QPointF(s * 0.80, s * 0.80), s * 0.12);
  } else if (name == QLatin1String("qrcode.viewfinder")) {
    const qreal c = s * 0.22;
    const QRectF f = r;
    // Each corner bracket is two strokes of length c running inwards from the corner.
    p.drawLine(f.topLeft(), f.topLeft() + QPointF(c, 0));
    p.drawLine(f.topLeft(), f.topLeft() + QPointF(0, c));
    p.drawLine(f.topRight(), f.topRight() - QPointF(c, 0));
    p.drawLine(f.topRight(), f.topRight() + QPointF(0, c));
    p.drawLine(f.bottomLeft(), f.bottomLeft() + QPointF(c, 0));
    p.drawLine(f.bottomLeft(), f.bottomLeft() - QPointF(0, c));
    p.drawLine(f.bottomRight(), f.bottomRight() - QPointF(c, 0));
    p.drawLine(f.bottomRight(), f.bottomRight() - QPointF(0, c));
    const qreal m = s * 0.14;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const QPointF o = box.topLeft() + QPointF(s * 0.3, s * 0.3);
    // Four squares in a two by two grid: with s at 100 each is 14 wide, starting at 30 and 52.4 on
    // both axes.
    for (const QPointF d : {QPointF(0, 0), QPointF(m * 1.6, 0), QPointF(0, m * 1.6), QPointF(m * 1.6, m * 1.6)})
      p.drawRect(QRectF(o + d, QSizeF(m, m)));
  } else if (name == QLatin1String("desktopcomputer")) {
    const QRectF screen(box.left() + s * 0.08, box.top() + s * 0.16, s * 0.84, s * 0.54);
    p.drawRoundedRect(screen, s * 0.06, s * 0.06);
    p.drawLine(QPointF(box.center().x(), screen.bottom()), QPointF(box.center().x(), box.top() + s * 0.84));
    p.drawLine(QPointF(box.left() + s * 0.3, box.top() + s * 0.86), QPointF(box.left() + s * 0.7, box.top() + s * 0.86));
  } else if (name == QLatin1String("plus")) {
    p.drawLine(QPointF(box.center().x(), r.top()), QPointF(box.center().x(), r.bottom()));
    p.drawLine(QPointF(r.left(), box.center().y()), QPointF(r.right(), box.center().y()));
  } else if (name == QLatin1String("arrow.clockwise")) {
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. This one starts
    // at the top and sweeps 300 degrees clockwise, leaving a gap between ten and twelve o'clock.
    p.drawArc(r, 90 * 16, -300 * 16);
    const QPointF tip(box.center().x(), r.top());
    p.drawLine(tip, tip + QPointF(-s * 0.16, -s * 0.1));
    p.drawLine(tip, tip + QPointF(-s * 0.12, s * 0.16));
  } else if (name.startsWith(QLatin1String("exclamationmark.triangle"))) {
    QPainterPath tri;
    tri.moveTo(box.center().x(), r.top());
    tri.lineTo(r.right(), r.bottom());
    tri.lineTo(r.left(), r.bottom());
    tri.closeSubpath();
    if (name.endsWith(QLatin1String(".fill"))) {
      p.fillPath(tri, colour);
      // The mark drawn below uses the current pen, so on a filled triangle it has to turn white to
      // be seen.
      p.setPen(QPen(Qt::white, line, Qt::SolidLine, Qt::RoundCap));
    } else {
      p.drawPath(tri);
    }
    p.drawLine(QPointF(box.center().x(), r.top() + s * 0.32), QPointF(box.center().x(), r.top() + s * 0.56));
    // A point is drawn as wide as the pen, which makes the dot of the mark.
    p.drawPoint(QPointF(box.center().x(), r.top() + s * 0.7));
  } else if (name.startsWith(QLatin1String("info.circle"))) {
    // The test is on the prefix, so a name such as info.circle.fill is drawn as this outline too.
    p.drawEllipse(r);
    p.drawLine(QPointF(box.center().x(), box.top() + s * 0.45), QPointF(box.center().x(), box.top() + s * 0.72));
    p.drawPoint(QPointF(box.center().x(), box.top() + s * 0.3));
  } else {
    p.drawEllipse(r);
  }
}

}  // namespace

}  // namespace vc::macos::components
