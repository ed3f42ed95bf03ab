// The status-bar icon: the logo with the companion's health as a coloured dot
// and, when an update is due, a badge with a down arrow. Drawn by one pure
// function so tests read its pixels.
#pragma once

#include <QColor>
#include <QImage>

namespace vc::macos::shell {

struct StatusIconLook {
  bool showsUpdateBadge = false;
  QColor badgeColor;
  QColor dotColor;

  friend bool operator==(const StatusIconLook&, const StatusIconLook&) = default;
};

// 18 x 18 points at `scale` pixels per point (devicePixelRatio set). A null
// logo leaves only the badge and the dot.
QImage drawStatusIcon(const QImage& logo, const StatusIconLook& look, qreal scale);

// The logo cut to its visible pixels (alpha not zero) plus 2 pixels on each
// side where the image has room; a fully transparent image stays whole.
QImage trimmedToVisiblePixels(const QImage& logo);

}  // namespace vc::macos::shell
