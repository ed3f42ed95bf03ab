/*
 * Builds a status card: a glyph tile and a badge on top, then a title, a summary and an optional
 * detail line. The constructor lays out empty parts once, and setValues() fills them from one
 * record, so it can be called again for each new state without rebuilding widgets. The tile
 * follows palette changes by itself, and a shared helper sets the minimum height of a grid cell
 * with room for the card's shadow.
 */
#include "macos/windows/companion_info_card.h"

#include "macos/onboarding/companion_palette.h"
#include "macos/onboarding/companion_status_pill.h"
#include "macos/onboarding/companion_text.h"
#include "macos/onboarding/symbol_icon.h"
#include "macos/onboarding/view_support.h"

#include <QEvent>
#include <QVBoxLayout>

namespace vc::macos::windows {

using onboarding::CompanionPalette;
using onboarding::CompanionText;
using onboarding::TextStyle;
using onboarding::TextTone;

// The symbol is created without a parent; adding it to the tile's layout gives it one, and with
// that an owner.
CompanionGlyphTile::CompanionGlyphTile(const QString& symbolName, QWidget* parent)
    : CompanionInsetSurface(10, parent),
      m_symbol(new onboarding::SymbolIcon(symbolName, 14, CompanionPalette::secondaryText())) {
  setFixedSize(30, 30);
  m_symbol->setWeight(1.4);  // semibold
  auto* layout = onboarding::vstack(this, 0);
  layout->addWidget(m_symbol, 0, Qt::AlignCenter);
}

void CompanionGlyphTile::setSymbolName(const QString& symbolName) { m_symbol->setSymbolName(symbolName); }
QString CompanionGlyphTile::symbolName() const { return m_symbol->symbolName(); }

// The symbol holds the colour it was given, so it must be set again when the application palette
// changes. The event still goes on to the base class, which may have its own repainting to do.
void CompanionGlyphTile::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ApplicationPaletteChange) m_symbol->setColor(CompanionPalette::secondaryText());
  CompanionInsetSurface::changeEvent(event);
}

// The shadow is drawn inside the widget's bounds, so its margins are added. With 4 above and 8
// below, for example, the widget needs kMinimumHeight + 12 for the visible card to keep its full
// height.
void setCardCellMinimumHeight(onboarding::CompanionSurfaceCard* card) {
  const QMargins shadow = onboarding::CompanionSurfaceCard::shadowMargins();
  card->setMinimumHeight(CompanionInfoCard::kMinimumHeight + shadow.top() + shadow.bottom());
}

CompanionInfoCard::CompanionInfoCard(QWidget* parent)
    : CompanionSurfaceCard(false, nullptr, parent),
      m_tile(new CompanionGlyphTile(QString())),
      m_badge(new onboarding::CompanionStatusPill(QString(), CompanionPalette::secondaryText())),
      m_title(new CompanionText(QString(), TextStyle::headline)),
      m_summary(new CompanionText(QString(), TextStyle::callout, std::nullopt, TextTone::secondary,
                                  CompanionText::Mode::wrapping)),
      m_detail(new CompanionText(QString(), TextStyle::caption, std::nullopt, TextTone::secondary,
                                 CompanionText::Mode::wrapping)) {
  auto* body = new QWidget;
  auto* stack = onboarding::vstack(body, 12);
  auto* top = onboarding::hstack(12);
  top->addWidget(m_tile, 0, Qt::AlignTop);
  // Takes up the free width, so the tile stays at the left edge and the badge at the right.
  top->addStretch(1);
  top->addWidget(m_badge, 0, Qt::AlignTop);
  stack->addLayout(top);
  // Object names let tests find each part, for instance with findShown().
  m_title->setObjectName(QStringLiteral("cardTitle"));
  m_summary->setObjectName(QStringLiteral("cardSummary"));
  m_detail->setObjectName(QStringLiteral("cardDetail"));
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
  // Without a detail the label is hidden and takes no space in the layout. A detail that is
  // present but empty still counts as shown.
  m_detail->setVisible(values.detail.has_value());
  // Cleared when absent, so that the hidden label does not keep the previous state's text.
  m_detail->setText(values.detail.value_or(QString()));
  setEmphasized(values.emphasized);
  setAccessibleName(values.title);
  // The badge is read before the summary, as in "Ready. All services run". The detail line is not
  // part of the description.
  setAccessibleDescription(values.badgeTitle + QStringLiteral(". ") + values.summary);
}

}  // namespace vc::macos::windows
