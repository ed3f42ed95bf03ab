/*
 * Draws a tinted capsule with a dot and a single line of title, elided when space runs short. The
 * size hints, the dot and the text rectangle are all worked out from the same constants, so a
 * change to the horizontal arrangement has to reach each of them. A new title triggers a new
 * layout as well as a repaint, a new tint only a repaint.
 */
#include "macos/components/companion_status_pill.h"

#include "macos/components/companion_palette.h"
#include "macos/components/companion_text_styles.h"
#include "macos/components/surface_painting.h"

#include <QPainter>

namespace vc::macos::components {
namespace {

constexpr int kSidePadding = 12;
constexpr int kVerticalPadding = 7;
constexpr int kDot = 8;
constexpr int kSpacing = 8;

// Measuring and painting both use this flattened text, so the widths agree; title() and the
// accessible name keep the original characters.
QString oneLine(QString text) {
  text.replace(u'\n', u' ').replace(u'\r', u' ').replace(u'\t', u' ');
  return text;
}

}  // namespace

CompanionStatusPill::CompanionStatusPill(const QString& title, const QColor& tint, QWidget* parent)
    : QWidget(parent), m_title(title), m_tint(tint) {
  setFont(companionFont(TextStyle::caption, QFont::DemiBold));
  // Maximum lets a layout squeeze the pill down to its minimum hint but not stretch it past its
  // full width.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  setAccessibleName(title);
}

void CompanionStatusPill::setTitle(const QString& title) {
  if (title == m_title) return;
  m_title = title;
  setAccessibleName(title);
  updateGeometry();
  update();
}

void CompanionStatusPill::setTint(const QColor& tint) {
  m_tint = tint;
  update();
}

QSize CompanionStatusPill::sizeHint() const {
  const QFontMetrics metrics = fontMetrics();
  // A title 60 wide gives 12 + 12 + 8 + 8 + 60 + 1 = 101, which leaves the painted text 61, one
  // pixel to spare before it would be elided.
  return {kSidePadding * 2 + kDot + kSpacing + metrics.horizontalAdvance(oneLine(m_title)) + 1,
          kVerticalPadding * 2 + std::max(metrics.height(), kDot)};
}

QSize CompanionStatusPill::minimumSizeHint() const {
  const QSize full = sizeHint();
  // A very short title can be narrower than two ellipses; the smaller width wins, so the minimum
  // does not exceed the preferred size.
  return {std::min(full.width(), kSidePadding * 2 + kDot + kSpacing + fontMetrics().horizontalAdvance(u'…') * 2),
          full.height()};
}

QRectF CompanionStatusPill::dotRect() const {
  return {qreal(kSidePadding), (height() - kDot) / 2.0, qreal(kDot), qreal(kDot)};
}

void CompanionStatusPill::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF shape = rect();
  const qreal radius = shape.height() / 2.0;
  paintRoundedSurface(painter, shape, radius, CompanionPalette::withAlpha(m_tint, 0.12),
                      CompanionPalette::withAlpha(m_tint, 0.16), 1.0);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(m_tint);
  painter.drawEllipse(dotRect());
  const int textLeft = kSidePadding + kDot + kSpacing;
  const QRect textRect(textLeft, 0, width() - textLeft - kSidePadding, height());
  painter.setPen(CompanionPalette::primaryText());
  painter.setFont(font());
  painter.drawText(textRect, Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine,
                   fontMetrics().elidedText(oneLine(m_title), Qt::ElideRight, textRect.width()));
}

}  // namespace vc::macos::components
