// Line art for the system symbols only the settings window names; the shared
// symbol painter draws the rest.
#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace vc::macos::settings {

// Draws the named symbol into a square; false when the name is not one of these.
bool paintSettingsSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& colour,
                         qreal weight);

}  // namespace vc::macos::settings
