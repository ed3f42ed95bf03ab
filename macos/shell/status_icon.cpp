/*
 * Paints the icon from its arguments alone, keeping no state between calls. The logo is cropped
 * and scaled into its square, then the optional badge goes over the lower left and the dot over
 * the lower right. Positions are written in points from the bottom left and flipped as the shapes
 * are built.
 */
#include "macos/shell/status_icon.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace vc::macos::shell {
namespace {

constexpr qreal kSide = 18.0;

// The geometry is laid out with the origin at the bottom left; Qt's is the top left.
QRectF fromBottomLeft(qreal x, qreal y, qreal width, qreal height) {
  // Qt wants the top edge, so the height comes off as well: the dot at y 1.6, 4.8 high, gets top
  // 18 - 1.6 - 4.8 = 11.6.
  return QRectF(x, kSide - y - height, width, height);
}
QPointF fromBottomLeft(qreal x, qreal y) { return QPointF(x, kSide - y); }

const QRectF kLogoRect = fromBottomLeft(1.1, 1.1, 15.8, 15.8);
constexpr qreal kBadgeX = 0.45, kBadgeY = 0.55, kBadgeSide = 6.35;
const QRectF kDotRect = fromBottomLeft(11.8, 1.6, 4.8, 4.8);

void drawBadge(QPainter& painter, const QColor& color) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawEllipse(fromBottomLeft(kBadgeX, kBadgeY, kBadgeSide, kBadgeSide));

  const qreal midX = kBadgeX + kBadgeSide / 2;
  const qreal minY = kBadgeY;
  const qreal maxY = kBadgeY + kBadgeSide;
  QPainterPath arrow;
  // The badge spans y 0.55 to 6.9, so the shaft runs from 5.0 down to 2.7 and the head's tip lies
  // at 2.35.
  arrow.moveTo(fromBottomLeft(midX, maxY - 1.9));
  arrow.lineTo(fromBottomLeft(midX, minY + 2.15));
  arrow.moveTo(fromBottomLeft(midX - 1.45, minY + 3.25));
  arrow.lineTo(fromBottomLeft(midX, minY + 1.8));
  arrow.lineTo(fromBottomLeft(midX + 1.45, minY + 3.25));
  QPen pen(Qt::white, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(arrow);
}

}  // namespace

QImage trimmedToVisiblePixels(const QImage& logo) {
  if (logo.isNull() || logo.height() == 0) return logo;
  // One known format lets every pixel be read as a QRgb; the cut itself is made from the original
  // image.
  const QImage argb = logo.convertToFormat(QImage::Format_ARGB32);
  int minX = argb.width(), minY = argb.height(), maxX = -1, maxY = -1;
  for (int y = 0; y < argb.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x) {
      if (qAlpha(row[x]) == 0) continue;
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
    }
  }
  if (maxX < 0) return logo;
  const int left = std::max(minX - 2, 0);
  const int top = std::max(minY - 2, 0);
  // Four is the margin of both sides together. Visible columns 10 to 19 give left 8 and width 14,
  // but 13 in an image 21 wide, because copy() would fill columns past the edge with transparent
  // pixels.
  const int width = std::min(maxX - minX + 1 + 4, argb.width() - left);
  const int height = std::min(maxY - minY + 1 + 4, argb.height() - top);
  return logo.copy(left, top, width, height);
}

QImage drawStatusIcon(const QImage& logo, const StatusIconLook& look, qreal scale) {
  // A scale of 2 gives 36 pixels; with the ratio set below, painting still uses 18-point
  // coordinates.
  const int pixels = qRound(kSide * scale);
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  image.setDevicePixelRatio(scale);

  QPainter painter(&image);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  if (!logo.isNull()) painter.drawImage(kLogoRect, trimmedToVisiblePixels(logo));
  if (look.showsUpdateBadge) drawBadge(painter, look.badgeColor);
  // The dot goes last, over anything beneath it.
  painter.setPen(Qt::NoPen);
  painter.setBrush(look.dotColor);
  painter.drawEllipse(kDotRect);
  painter.end();
  return image;
}

}  // namespace vc::macos::shell
