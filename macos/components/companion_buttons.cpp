#include "macos/components/companion_buttons.h"

#include "macos/components/companion_palette.h"

#include <QApplication>
#include <QEvent>
#include <QPushButton>

namespace vc::macos::components {
namespace {

struct Metrics {
  int height;
  int fontPixels;
  int sidePadding;
};

Metrics metricsOf(ControlSize size) {
  switch (size) {
    case ControlSize::small: return {22, 11, 10};
    case ControlSize::regular: return {26, 13, 14};
    case ControlSize::large: return {32, 13, 18};
  }
  return {26, 13, 14};
}

QString rgba(const QColor& c) {
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// The sheet for the current appearance, from the style kept on the button.
void applySheet(QPushButton* button) {
  const auto style = ButtonStyle(button->property("vcButtonStyle").toInt());
  const auto role = ButtonRole(button->property("vcButtonRole").toInt());
  const Metrics m = metricsOf(ControlSize(button->property("vcControlSize").toInt()));
  const bool dark = CompanionPalette::appearance() == Appearance::dark;
  const QColor accent = CompanionPalette::accent();
  QString sheet;
  if (style == ButtonStyle::prominent) {
    sheet = QStringLiteral(
                "QPushButton { background: %5; color: white; border: 2px solid %5; border-radius: %1px;"
                " padding: 0 %2px; min-height: %3px; max-height: %3px; font-size: %4px; font-weight: 600; }"
                "QPushButton:focus { border: 2px solid %6; }"
                "QPushButton:pressed { background: %7; }"
                "QPushButton:disabled { background: %8; color: %9; border-color: %8; }")
                .arg(m.height / 2)
                .arg(m.sidePadding)
                .arg(m.height - 4)
                .arg(m.fontPixels)
                .arg(rgba(accent), rgba(CompanionPalette::primaryText()), rgba(accent.darker(120)),
                     dark ? QStringLiteral("rgba(255, 255, 255, 28)") : QStringLiteral("rgba(0, 0, 0, 28)"),
                     rgba(CompanionPalette::withAlpha(CompanionPalette::secondaryText(), 0.8)));
  } else {
    const QColor text =
        role == ButtonRole::destructive ? CompanionPalette::systemRed() : CompanionPalette::primaryText();
    sheet = QStringLiteral(
                "QPushButton { background: %4; color: %5; border: 1px solid %6; border-radius: 6px;"
                " padding: 0 %1px; min-height: %2px; max-height: %2px; font-size: %3px; }"
                // The focus ring is a pixel wider: the padding gives that pixel back, so the button keeps its size.
                "QPushButton:focus { border: 2px solid %7; padding: 0 %10px; min-height: %11px; max-height: %11px; }"
                "QPushButton:pressed { background: %8; }"
                "QPushButton:disabled { color: %9; }")
                .arg(m.sidePadding)
                .arg(m.height - 2)
                .arg(m.fontPixels)
                .arg(rgba(CompanionPalette::buttonFace()), rgba(text),
                     dark ? QStringLiteral("rgba(255, 255, 255, 30)") : QStringLiteral("rgba(0, 0, 0, 40)"),
                     rgba(accent),
                     dark ? QStringLiteral("rgba(255, 255, 255, 60)") : QStringLiteral("rgba(0, 0, 0, 20)"),
                     rgba(CompanionPalette::withAlpha(CompanionPalette::secondaryText(), 0.7)))
                .arg(m.sidePadding - 1)
                .arg(m.height - 4);
  }
  // Setting a sheet repolishes and changes the palette: only a new sheet is set.
  if (button->styleSheet() != sheet) button->setStyleSheet(sheet);
}

// Colours follow the appearance. A styled button keeps the palette its sheet
// gave it, so only the application hears of a new palette: one watcher on the
// application restyles every styled button.
class RestyleOnPaletteChange : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
      for (QWidget* widget : QApplication::allWidgets())
        if (auto* button = qobject_cast<QPushButton*>(widget); button && button->property("vcButtonStyle").isValid())
          applySheet(button);
    return false;
  }
};

void watchAppearanceOnce() {
  static RestyleOnPaletteChange* watcher = nullptr;
  if (watcher) return;
  watcher = new RestyleOnPaletteChange(qApp);
  qApp->installEventFilter(watcher);
}

}  // namespace

void styleButton(QPushButton* button, ButtonStyle style, ControlSize size, ButtonRole role) {
  button->setProperty("vcButtonStyle", int(style));
  button->setProperty("vcControlSize", int(size));
  button->setProperty("vcButtonRole", int(role));
  // Tests and the accessibility tree can tell the kinds apart.
  button->setProperty("buttonStyle", style == ButtonStyle::prominent ? "prominent" : "standard");
  button->setProperty("destructive", role == ButtonRole::destructive);
  button->setFocusPolicy(Qt::StrongFocus);
  button->setAutoDefault(false);
  applySheet(button);
  watchAppearanceOnce();
}

}  // namespace vc::macos::components
