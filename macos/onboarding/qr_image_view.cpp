#include "macos/onboarding/qr_image_view.h"

#include <QEvent>
#include <QPainter>
#include <QScrollArea>

#include <algorithm>

namespace vc::macos::onboarding {

QRImageView::QRImageView(int edge, int smallestEdge, QWidget* parent)
    : QWidget(parent), m_largest(edge), m_smallest(smallestEdge > 0 ? std::min(smallestEdge, edge) : edge) {
  setFixedSize(edge, edge);
}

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

void QRImageView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (m_smallest == m_largest) return;
  QScrollArea* page = nullptr;
  for (QWidget* w = parentWidget(); w && !page; w = w->parentWidget()) page = qobject_cast<QScrollArea*>(w);
  if (page != m_page) {
    if (m_page) {
      m_page->viewport()->removeEventFilter(this);
      if (m_page->widget()) m_page->widget()->removeEventFilter(this);
    }
    m_page = page;
    // The window's height and the page's content (a banner, a longer text) both change what fits.
    if (page) {
      page->viewport()->installEventFilter(this);
      if (page->widget()) page->widget()->installEventFilter(this);
    }
  }
  scheduleFit();
}

bool QRImageView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) scheduleFit();
  return QWidget::eventFilter(watched, event);
}

void QRImageView::scheduleFit() {
  if (m_fitScheduled) return;
  m_fitScheduled = true;
  // After the pending layout pass, so the page's height is measured as it will be.
  QMetaObject::invokeMethod(this, &QRImageView::fitToPage, Qt::QueuedConnection);
}

void QRImageView::fitToPage() {
  m_fitScheduled = false;
  if (!m_page || !m_page->widget() || !isVisible()) return;
  QWidget* content = m_page->widget();
  const QWidget* viewport = m_page->viewport();
  int needed = content->heightForWidth(viewport->width());
  if (needed < 0) needed = content->sizeHint().height();
  // Gives up what the page lacks, or takes back what it has to spare, within the range.
  const int edge = std::clamp(width() + viewport->height() - needed, m_smallest, m_largest);
  if (edge != width()) setFixedSize(edge, edge);
}

}  // namespace vc::macos::onboarding
