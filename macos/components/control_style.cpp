#include "macos/components/control_style.h"

#include "macos/components/companion_palette.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOption>

namespace vc::macos::components {

void ControlStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                          const QWidget* widget) const {
  QProxyStyle::drawPrimitive(element, option, painter, widget);
  if (element != PE_IndicatorCheckBox || (option->state & State_On)) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setBrush(Qt::NoBrush);
  painter->setPen(QPen(CompanionPalette::controlOutline(), 1.0));
  const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
  painter->drawRoundedRect(box, 2, 2);
  painter->restore();
}

void installControlStyle() {
  if (dynamic_cast<ControlStyle*>(QApplication::style())) return;
  // The proxy takes the current style over; the application owns the proxy.
  QApplication::setStyle(new ControlStyle(QApplication::style()->name()));
}

}  // namespace vc::macos::components
