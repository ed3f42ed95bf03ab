/*
 * Provides two rounded containers: a card with a drop shadow around one content widget, and a
 * flatter inset surface without a shadow. The card's shadow lies inside its own rectangle, so its
 * layout and its painting both subtract shadowMargins(). Colours are fetched at each paint, so a
 * repaint is enough to pick up a new appearance.
 */
#include "macos/components/companion_surfaces.h"

#include "macos/components/companion_palette.h"
#include "macos/components/surface_painting.h"

#include <QPainter>
#include <QVBoxLayout>

namespace vc::macos::components {

CompanionSurfaceCard::CompanionSurfaceCard(bool emphasized, QWidget* content, QWidget* parent)
    : QWidget(parent), m_emphasized(emphasized) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(shadowMargins() + QMargins(kPadding, kPadding, kPadding, kPadding));
  layout->setSpacing(0);
  if (content) setContent(content);
}

// The bottom is deepest because both shadows are shifted downwards. The margins are the same with
// or without emphasis, so switching it needs no new layout.
QMargins CompanionSurfaceCard::shadowMargins() { return {4, 2, 4, 8}; }

void CompanionSurfaceCard::setEmphasized(bool emphasized) {
  m_emphasized = emphasized;
  update();
}

void CompanionSurfaceCard::setContent(QWidget* content) {
  if (m_content == content) return;
  // Deferred deletion lets the old content be replaced from within one of its own handlers.
  if (m_content) m_content->deleteLater();
  m_content = content;
  if (content) layout()->addWidget(content);
}

void CompanionSurfaceCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF shape = QRectF(rect()).marginsRemoved(shadowMargins());
  if (m_emphasized)
    paintRoundedShadow(painter, shape, kCornerRadius, 14, {0, 6}, QColor(0, 0, 0, 13));
  else
    paintRoundedShadow(painter, shape, kCornerRadius, 8, {0, 3}, QColor(0, 0, 0, 6));
  paintRoundedSurface(painter, shape, kCornerRadius, CompanionPalette::card(),
                      m_emphasized ? CompanionPalette::emphasisBorder() : CompanionPalette::border(),
                      m_emphasized ? 1.2 : 0.8);
}

InsetSurface::InsetSurface(qreal cornerRadius, QWidget* parent)
    : QWidget(parent), m_cornerRadius(cornerRadius) {}

void InsetSurface::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintRoundedSurface(painter, rect(), m_cornerRadius, CompanionPalette::inset(), CompanionPalette::border(), 0.8);
}

// The surface becomes the content's parent but is itself returned without one, so the caller owns
// it until it is placed.
InsetSurface* companionInsetSurface(QWidget* content, qreal cornerRadius) {
  auto* surface = new InsetSurface(cornerRadius);
  auto* layout = new QVBoxLayout(surface);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  return surface;
}

}  // namespace vc::macos::components
