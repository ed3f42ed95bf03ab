#include "macos/onboarding/qr_image_view.h"

#include <QPainter>

namespace vc::macos::onboarding {

QRImageView::QRImageView(int edge, QWidget* parent) : QWidget(parent) { setFixedSize(edge, edge); }

void QRImageView::setImage(const QImage& image) {
  m_image = image;
  update();
}

void QRImageView::paintEvent(QPaintEvent*) {
  if (m_image.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  QSizeF drawn = m_image.size();
  drawn.scale(size(), Qt::KeepAspectRatio);
  const QRectF target(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
  painter.drawImage(target, m_image);
}

}  // namespace vc::macos::onboarding
