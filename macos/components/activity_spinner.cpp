/*
 * Draws a ring of twelve spokes whose fading tail turns clockwise. A timer advances one step every
 * 80 ms, so a turn takes 960 ms; it runs between the show and hide events, so a hidden spinner
 * causes no wake-ups.
 */
#include "macos/components/activity_spinner.h"

#include "macos/components/companion_palette.h"

#include <QPainter>
#include <QTimer>
#include <QtMath>

namespace vc::macos::components {
namespace {
constexpr int kSpokes = 12;
}

ActivitySpinner::ActivitySpinner(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this)) {
  setFixedSize(16, 16);
  m_timer->setInterval(80);
  connect(m_timer, &QTimer::timeout, this, [this] {
    m_step = (m_step + 1) % kSpokes;
    update();
  });
}

void ActivitySpinner::setColor(const QColor& colour) {
  m_colour = colour;
  update();
}

void ActivitySpinner::showEvent(QShowEvent*) { m_timer->start(); }
void ActivitySpinner::hideEvent(QHideEvent*) { m_timer->stop(); }

void ActivitySpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Looked up at each paint, so without a fixed colour the spinner takes the palette's current
  // one.
  const QColor base = m_colour.isValid() ? m_colour : CompanionPalette::secondaryText();
  const QPointF centre = QRectF(rect()).center();
  const qreal outer = std::min(width(), height()) / 2.0;
  for (int i = 0; i < kSpokes; ++i) {
    const qreal angle = 2 * M_PI * i / kSpokes;
    QColor colour = base;
    // The spoke at the current step is faintest, at 0.2 of the base alpha; the one just before it
    // is brightest, at 0.2 + 0.8 * 11 / 12, about 0.93.
    colour.setAlphaF(base.alphaF() * (0.2 + 0.8 * ((i - m_step + kSpokes) % kSpokes) / qreal(kSpokes)));
    painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
    // Angle 0 points up, as y grows downwards.
    const QPointF dir(std::sin(angle), -std::cos(angle));
    painter.drawLine(centre + dir * outer * 0.45, centre + dir * (outer - 1));
  }
}

}  // namespace vc::macos::components
