// Line art for the system symbols only the dashboard names; the shared symbol
// painter draws the rest.
#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

namespace vc::macos::dashboard {

// Draws the named symbol into a square, from this set or else the shared one.
void paintDashboardSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& colour,
                          qreal weight = 1.0);
// The symbol as an icon for buttons.
QIcon dashboardSymbolIcon(const QString& name, int pixelSize, const QColor& colour, qreal weight = 1.0);

}  // namespace vc::macos::dashboard
