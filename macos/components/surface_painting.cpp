#include "macos/components/surface_painting.h"

#include <QCache>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <vector>

namespace vc::macos::components {
namespace {

// One horizontal and one vertical box pass over the alpha channel.
void boxBlurAlpha(QImage& image, int radius) {
  if (radius < 1) return;
  const int w = image.width();
  const int h = image.height();
  std::vector<int> line(std::max(w, h));
  auto pass = [&](bool horizontal) {
    const int outer = horizontal ? h : w;
    const int inner = horizontal ? w : h;
    for (int o = 0; o < outer; ++o) {
      auto px = [&](int i) -> uchar* {
        const int x = horizontal ? i : o;
        const int y = horizontal ? o : i;
        return image.scanLine(y) + x * 4 + 3;
      };
      for (int i = 0; i < inner; ++i) line[i] = *px(i);
      int sum = 0;
      for (int i = -radius; i <= radius; ++i) sum += line[std::clamp(i, 0, inner - 1)];
      for (int i = 0; i < inner; ++i) {
        *px(i) = uchar(sum / (2 * radius + 1));
        sum += line[std::min(i + radius + 1, inner - 1)] - line[std::max(i - radius, 0)];
      }
    }
  };
  pass(true);
  pass(false);
}

}  // namespace

void paintRoundedSurface(QPainter& painter, const QRectF& shape, qreal radius, const QColor& fill,
                         const QColor& outline, qreal lineWidth) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(shape, radius, radius);
  if (lineWidth > 0 && outline.alpha() > 0) {
    // Inside the edge: the outline never grows the shape.
    const qreal half = lineWidth / 2.0;
    painter.setPen(QPen(outline, lineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(shape.adjusted(half, half, -half, -half), std::max(0.0, radius - half),
                            std::max(0.0, radius - half));
  }
  painter.restore();
}

namespace {

// The blurred, tinted shadow of a rounded rectangle of `shape` size, with
// room for the blur around it; kept, as blurring is the costly part.
const QImage& blurredRoundedRect(QSizeF shape, qreal cornerRadius, qreal blurRadius, const QColor& colour) {
  const int pad = qCeil(blurRadius);
  const QSize size(qCeil(shape.width()) + 2 * pad, qCeil(shape.height()) + 2 * pad);
  static QCache<QString, QImage> cache(64);
  const QString key = QStringLiteral("%1x%2/%3/%4/%5")
                          .arg(size.width())
                          .arg(size.height())
                          .arg(cornerRadius)
                          .arg(blurRadius)
                          .arg(colour.rgba());
  if (const QImage* kept = cache.object(key)) return *kept;
  auto* image = new QImage(size, QImage::Format_ARGB32_Premultiplied);
  image->fill(Qt::transparent);
  {
    QPainter p(image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 255));
    p.drawRoundedRect(QRectF(pad, pad, shape.width(), shape.height()), cornerRadius, cornerRadius);
  }
  // Three box passes of a third of the radius come close to a Gaussian.
  QImage alpha = image->convertToFormat(QImage::Format_ARGB32);
  for (int i = 0; i < 3; ++i) boxBlurAlpha(alpha, std::max(1, qRound(blurRadius / 3.0)));
  // Tint: the shape's alpha times the colour's alpha.
  for (int y = 0; y < alpha.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(alpha.scanLine(y));
    for (int x = 0; x < alpha.width(); ++x)
      row[x] = qRgba(colour.red(), colour.green(), colour.blue(), qAlpha(row[x]) * colour.alpha() / 255);
  }
  *image = alpha.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  cache.insert(key, image);
  return *cache.object(key);
}

}  // namespace

void paintRoundedShadow(QPainter& painter, const QRectF& shape, qreal cornerRadius, qreal blurRadius,
                        QPointF offset, const QColor& colour) {
  if (shape.isEmpty()) return;
  const int pad = qCeil(blurRadius);
  const QPointF origin = shape.topLeft() + offset - QPointF(pad, pad);
  // The shadow only varies within `edge` of its outer rim (the blur outside and
  // inside the shape, and the corner): a large shadow is a small one's corners
  // with its middle lines stretched between them, so resizing a card blurs nothing.
  const int edge = 2 * pad + qCeil(cornerRadius);
  const int small = 2 * (qCeil(cornerRadius) + pad) + 1;
  if (shape.width() < small + 1 || shape.height() < small + 1) {
    painter.drawImage(origin, blurredRoundedRect(shape.size(), cornerRadius, blurRadius, colour));
    return;
  }
  const QImage& piece = blurredRoundedRect(QSizeF(small, small), cornerRadius, blurRadius, colour);
  const qreal width = shape.width() + 2 * pad;
  const qreal height = shape.height() + 2 * pad;
  // Source and target columns: left corner, the stretched middle line, right corner.
  const qreal sx[] = {0, qreal(edge), qreal(edge + 1)};
  const qreal sw[] = {qreal(edge), 1, qreal(edge)};
  const qreal tx[] = {0, qreal(edge), width - edge};
  const qreal tw[] = {qreal(edge), width - 2 * edge, qreal(edge)};
  const qreal th[] = {qreal(edge), height - 2 * edge, qreal(edge)};
  const qreal ty[] = {0, qreal(edge), height - edge};
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      painter.drawImage(QRectF(origin.x() + tx[column], origin.y() + ty[row], tw[column], th[row]), piece,
                        QRectF(sx[column], sx[row], sw[column], sw[row]));
}

}  // namespace vc::macos::components
