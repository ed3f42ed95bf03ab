/*
 * Draws the symbol tile and the route card that carries it at its top. The card builds its widgets
 * once, with empty texts, and setValues fills them each time new values arrive, so an update
 * creates and deletes no widgets. Both types get their surface from a base class: the tile lets
 * the base paint first and draws its symbol on top, while the card hands a body widget to its base
 * through setContent.
 */
#include "macos/dashboard/companion_info_card.h"

#include "macos/components/companion_palette.h"
#include "macos/components/companion_status_pill.h"
#include "macos/components/companion_text.h"
#include "macos/components/view_support.h"
#include "macos/dashboard/dashboard_symbols.h"

#include <QPainter>
#include <QVBoxLayout>

namespace vc::macos::dashboard {

using components::CompanionPalette;
using components::CompanionText;
using components::TextStyle;
using components::TextTone;

GlyphTile::GlyphTile(const QString& symbolName, QWidget* parent)
    : InsetSurface(10, parent), m_symbolName(symbolName) {
  setFixedSize(30, 30);
}

void GlyphTile::setSymbolName(const QString& symbolName) {
  // An unchanged name asks for no repaint, so refreshing a card that keeps its icon leaves the
  // tile alone.
  if (symbolName == m_symbolName) return;
  m_symbolName = symbolName;
  update();
}

void GlyphTile::paintEvent(QPaintEvent* event) {
  InsetSurface::paintEvent(event);
  // A 14-point symbol, semibold, in the secondary colour of the current appearance.
  QPainter painter(this);
  // In the 30-point tile the symbol's square starts at (30 - 15) / 2 = 7.5 on both axes.
  const qreal edge = 15;
  paintDashboardSymbol(painter, m_symbolName, QRectF((width() - edge) / 2, (height() - edge) / 2, edge, edge),
                       CompanionPalette::secondaryText(), 1.4);
}

// The shadow margins lie inside the widget but outside the visible card, so they are added to the
// minimum. With margins of 6 above and 10 below, for example, the widget must be at least 188 + 6
// + 10 = 204 high.
void setCardCellMinimumHeight(components::CompanionSurfaceCard* card) {
  const QMargins shadow = components::CompanionSurfaceCard::shadowMargins();
  card->setMinimumHeight(CompanionInfoCard::kMinimumHeight + shadow.top() + shadow.bottom());
}

CompanionInfoCard::CompanionInfoCard(QWidget* parent)
    : CompanionSurfaceCard(false, nullptr, parent),
      m_tile(new GlyphTile(QString())),
      m_badge(new components::CompanionStatusPill(QString(), CompanionPalette::secondaryText())),
      m_title(new CompanionText(QString(), TextStyle::headline)),
      m_summary(new CompanionText(QString(), TextStyle::callout, std::nullopt, TextTone::secondary,
                                  CompanionText::Mode::wrapping)),
      m_detail(new CompanionText(QString(), TextStyle::caption, std::nullopt, TextTone::secondary,
                                 CompanionText::Mode::wrapping)) {
  // The fields are created without a parent. Adding them to the layouts on body makes it their
  // parent, so they are deleted with it.
  auto* body = new QWidget;
  auto* stack = components::vstack(body, 12);
  auto* top = components::hstack(12);
  top->addWidget(m_tile, 0, Qt::AlignTop);
  top->addStretch(1);
  top->addWidget(m_badge, 0, Qt::AlignTop);
  stack->addLayout(top);
  m_title->setObjectName(QStringLiteral("cardTitle"));
  m_summary->setObjectName(QStringLiteral("cardSummary"));
  m_detail->setObjectName(QStringLiteral("cardDetail"));
  m_summary->setMaximumLines(components::kSummaryLineGuard);
  m_detail->setMaximumLines(2);
  m_badge->setObjectName(QStringLiteral("cardBadge"));
  stack->addWidget(m_title);
  stack->addWidget(m_summary);
  // In a cell taller than the content the detail line sits at the card's foot.
  stack->addStretch(1);
  stack->addWidget(m_detail);
  setContent(body);
  setCardCellMinimumHeight(this);
}

void CompanionInfoCard::setValues(const InfoCardValues& values) {
  m_tile->setSymbolName(values.icon);
  m_title->setText(values.title);
  m_badge->setTitle(values.badgeTitle);
  m_badge->setTint(values.badgeTint);
  m_summary->setText(values.summary);
  // A missing detail hides the line and clears its text, while one that is present but empty
  // leaves the line visible.
  m_detail->setVisible(values.detail.has_value());
  m_detail->setText(values.detail.value_or(QString()));
  setEmphasized(values.emphasized);
  setAccessibleName(values.title);
  setAccessibleDescription(values.badgeTitle + QStringLiteral(". ") + values.summary);
}

}  // namespace vc::macos::dashboard
