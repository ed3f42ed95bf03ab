/*
 * Paints the application's window icon, clipped to a rounded square over a soft shadow, or a
 * built-in drawing when no icon is set. The widget's fixed size is the badge plus room for its
 * shadow, and painting finds the square again from the same margins. The built-in drawing also
 * fills the multi-size icon that ensureCompanionAppIcon() installs.
 */
#include "macos/components/companion_app_icon_badge.h"

#include "macos/components/surface_painting.h"

#include <QGuiApplication>
#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

namespace vc::macos::components {
namespace {

// The app's art: a white V on the blue-to-teal square.
void paintFallbackIcon(QPainter& painter, const QRectF& box) {
  QLinearGradient gradient(box.topLeft(), box.bottomRight());
  gradient.setColorAt(0, QColor(35, 132, 255));
  gradient.setColorAt(1, QColor(0, 186, 173));
  painter.fillRect(box, gradient);
  // Stroke and corners are fractions of the width, so the shape holds at every size: in a box 100
  // wide the V runs (28, 30), (50, 72), (72, 30) with a stroke of 9.
  const qreal s = box.width();
  painter.setPen(QPen(Qt::white, s * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  QPainterPath v;
  v.moveTo(box.left() + s * 0.28, box.top() + s * 0.3);
  v.lineTo(box.center().x(), box.top() + s * 0.72);
  v.lineTo(box.right() - s * 0.28, box.top() + s * 0.3);
  painter.drawPath(v);
}

}  // namespace

CompanionAppIconBadge::CompanionAppIconBadge(qreal size, QWidget* parent) : QWidget(parent), m_size(size) {
  const QMargins m = shadowMargins();
  setFixedSize(qCeil(size) + m.left() + m.right(), qCeil(size) + m.top() + m.bottom());
}

QMargins CompanionAppIconBadge::shadowMargins() const {
  // For a size of 64 the radius is 8.96, so the sides get 5, and the offset of 3.2 makes the
  // bottom 9: the widget is 74 by 78.
  const int side = qCeil(shadowRadius() * 0.5);
  return {side, side, side, side + qCeil(shadowOffset())};
}

QRectF CompanionAppIconBadge::badgeRect() const {
  const QMargins m = shadowMargins();
  return {qreal(m.left()), qreal(m.top()), m_size, m_size};
}

void CompanionAppIconBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF box = badgeRect();
  paintRoundedShadow(painter, box, cornerRadius(), shadowRadius(), {0, shadowOffset()}, QColor(0, 0, 0, 20));
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(box, cornerRadius(), cornerRadius());
  painter.setClipPath(clip);
  const QIcon icon = QGuiApplication::windowIcon();
  if (icon.isNull()) {
    paintFallbackIcon(painter, box);
    return;
  }
  const qreal dpr = devicePixelRatioF();
  const QPixmap pixmap = icon.pixmap(QSize(qCeil(m_size), qCeil(m_size)), dpr);
  // The icon may supply a pixmap smaller than asked for, or one that is not square, so its logical
  // size is scaled to fit the badge and centred.
  QSizeF drawn = pixmap.deviceIndependentSize();
  drawn.scale(box.size(), Qt::KeepAspectRatio);
  painter.drawPixmap(QRectF(box.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), pixmap,
                     pixmap.rect());
}

QIcon companionAppIcon() {
  QIcon icon;
  for (const int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, side, side);
    QPainterPath clip;
    clip.addRoundedRect(box, 0.22 * side, 0.22 * side);
    painter.setClipPath(clip);
    paintFallbackIcon(painter, box);
    // Painting ends before the icon takes its copy, as a pixmap should not be copied while a
    // painter is active on it.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

void ensureCompanionAppIcon() {
  if (QGuiApplication::windowIcon().isNull()) QGuiApplication::setWindowIcon(companionAppIcon());
}

}  // namespace vc::macos::components
