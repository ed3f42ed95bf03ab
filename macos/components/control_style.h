// The app's style over the platform's: an unchecked check box, in the windows
// and in menus, gets an outline that reads on every surface in both
// appearances (the stock outline is drawn from the window colour and vanishes
// on dark cards). The menu bar's overflow button gets a drawn chevron: the
// stock one is read from the toolkit's bundled pictures, which first loads
// every image format plugin, a few milliseconds before the first window.
#pragma once

#include <QProxyStyle>

namespace vc::macos::components {

class ControlStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  QIcon standardIcon(StandardPixmap pixmap, const QStyleOption* option = nullptr,
                     const QWidget* widget = nullptr) const override;
};

// Puts the style on the application, over whatever style it has.
void installControlStyle();

}  // namespace vc::macos::components
