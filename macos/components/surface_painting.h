// Drawing shared by the surfaces: rounded shapes with an outline drawn inside
// the edge, and soft shadows from pre-blurred images (graphics effects cannot
// nest under the blur the window lays over its page).
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace vc::macos::components {

// Fills a rounded rectangle and strokes its outline inside the edge.
void paintRoundedSurface(QPainter& painter, const QRectF& shape, qreal radius, const QColor& fill,
                         const QColor& outline, qreal lineWidth);
// A soft shadow of a rounded rectangle, offset and blurred by the given radius.
void paintRoundedShadow(QPainter& painter, const QRectF& shape, qreal cornerRadius, qreal blurRadius,
                        QPointF offset, const QColor& colour);

}  // namespace vc::macos::components
