/*
 * Builds a fixed start-up card from a spinner and two centred lines of text, and paints the
 * rounded surface behind them. Everything is made once in the constructor and no field keeps it,
 * so the view has no state to update after that.
 */
#include "macos/dashboard/companion_bootstrap_view.h"

#include "macos/components/activity_spinner.h"
#include "macos/components/companion_palette.h"
#include "macos/components/companion_text.h"
#include "macos/components/surface_painting.h"
#include "macos/components/view_support.h"
#include "macos/dashboard/dashboard_texts.h"

#include <QPainter>

namespace vc::macos::dashboard {

using components::CompanionText;
using components::TextStyle;

CompanionBootstrapView::CompanionBootstrapView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("bootstrapView"));
  auto* column = components::vstack(this, 18);
  column->setContentsMargins(40, 40, 40, 40);
  // This stretch and the one after the detail line share the spare height equally, which keeps the
  // group in the middle of the card at any height.
  column->addStretch(1);
  auto* spinner = new components::ActivitySpinner;
  spinner->setFixedSize(32, 32);  // the large control size
  column->addWidget(spinner, 0, Qt::AlignHCenter);
  auto* title = new CompanionText(texts::startingTitle(), TextStyle::title2, QFont::DemiBold);
  title->setObjectName(QStringLiteral("bootstrapTitle"));
  title->setTextAlignment(Qt::AlignCenter);
  column->addWidget(title);
  auto* detail = new CompanionText(texts::startingDetail(), TextStyle::body, std::nullopt,
                                   components::TextTone::secondary);
  detail->setTextAlignment(Qt::AlignCenter);
  column->addWidget(detail);
  column->addStretch(1);
  setAccessibleName(texts::startingTitle());
}

// The colours are asked for on each paint instead of being stored, so a repaint uses what the
// palette returns at that moment.
void CompanionBootstrapView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  components::paintRoundedSurface(painter, rect(), 30, components::CompanionPalette::card(),
                                  components::CompanionPalette::border(), 0.8);
}

}  // namespace vc::macos::dashboard
