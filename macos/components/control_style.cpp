/*
 * Adjusts two drawing hooks of the wrapped platform style and forwards the rest to it. Installing
 * replaces the application's style once, after which widgets using that style pick up both
 * changes.
 */
#include "macos/components/control_style.h"

#include "macos/components/companion_palette.h"
#include "macos/components/symbol_icon.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPolygonF>
#include <QStyleOption>

namespace vc::macos::components {

void ControlStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                          const QWidget* widget) const {
  QProxyStyle::drawPrimitive(element, option, painter, widget);
  // The base style has already drawn the box, so the outline lies on top. A partly checked box
  // lacks State_On too and also gets it.
  if (element != PE_IndicatorCheckBox || (option->state & State_On)) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setBrush(Qt::NoBrush);
  painter->setPen(QPen(CompanionPalette::controlOutline(), 1.0));
  // A pen is centred on its path, so half a pixel of inset keeps it inside: a box from 0 to 16 is
  // stroked along 0.5 to 15.5.
  const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
  painter->drawRoundedRect(box, 2, 2);
  painter->restore();
}

QIcon ControlStyle::standardIcon(StandardPixmap pixmap, const QStyleOption* option, const QWidget* widget) const {
  const bool horizontal = pixmap == SP_ToolBarHorizontalExtensionButton;
  if (!horizontal && pixmap != SP_ToolBarVerticalExtensionButton)
    return QProxyStyle::standardIcon(pixmap, option, widget);
  // Two chevrons pointing to what does not fit; mid grey reads on light and dark bars.
  return paintedIcon(16, [horizontal](QPainter& painter, const QRectF& box) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(128, 128, 128), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (!horizontal) {
      // Turns the right-pointing chevrons downwards: a point (x, y) lands on (16 - y, x), so the
      // ends (4.5, 4.5) and (4.5, 11.5) move to (11.5, 4.5) and (4.5, 4.5), above the tip at (8,
      // 8).
      painter.translate(box.width(), 0);
      painter.rotate(90);
    }
    for (const qreal x : {4.5, 8.5}) painter.drawPolyline(QPolygonF({{x, 4.5}, {x + 3.5, 8.0}, {x, 11.5}}));
  });
}

void installControlStyle() {
  // A repeated call does nothing; otherwise proxies would stack up.
  if (dynamic_cast<ControlStyle*>(QApplication::style())) return;
  // The proxy takes the current style over; the application owns the proxy.
  QApplication::setStyle(new ControlStyle(QApplication::style()->name()));
}

}  // namespace vc::macos::components
