/*
 * Lays out a confirmation card, four tiles and a footer once, then lets sync() push the model's
 * current values into them. Health feeds three tiles, the runtime feeds the presence tile, and the
 * release status decides whether the footer offers an update. Four model signals and an appearance
 * change rerun sync(), which reads everything again and does not track what changed. The footer's
 * callbacks pass control back to the model.
 */
#include "macos/onboarding/ready_step.h"

#include "macos/app/companion_app_model.h"
#include "macos/components/adaptive_layouts.h"
#include "macos/components/companion_metric_tile.h"
#include "macos/components/companion_palette.h"
#include "macos/components/companion_surfaces.h"
#include "macos/components/companion_text.h"
#include "macos/onboarding/onboarding_texts.h"
#include "macos/onboarding/step_components.h"
#include "macos/components/symbol_icon.h"
#include "macos/components/view_support.h"

#include <QEvent>

namespace vc::macos::onboarding {

using components::AdaptiveGridLayout;
using components::capitalisedWords;
using components::CompanionMetricTile;
using components::CompanionPalette;
using components::CompanionSurfaceCard;
using components::CompanionText;
using components::hstack;
using components::isAppearanceChange;
using components::SymbolIcon;
using components::TextStyle;
using components::TextTone;
using components::vstack;

ReadyStep::ReadyStep(app::CompanionAppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
  setObjectName(QStringLiteral("readyStep"));
  auto* layout = vstack(this, 24);
  layout->addWidget(new CompanionStepHeading(texts::readyEyebrow(), texts::readyTitle(), texts::readySubtitle()));

  auto* body = new QWidget;
  auto* row = hstack(body, 16);
  row->addWidget(new SymbolIcon(QStringLiteral("sparkles"), 38, &CompanionPalette::systemBlue), 0,
                 Qt::AlignVCenter);
  auto* lines = vstack(6);
  lines->addWidget(new CompanionText(texts::setupComplete(), TextStyle::title3, QFont::DemiBold));
  lines->addWidget(new CompanionText(texts::setupCompleteDetail(), TextStyle::body, std::nullopt, TextTone::secondary,
                                     CompanionText::Mode::wrapping));
  row->addLayout(lines, 1);
  layout->addWidget(new CompanionSurfaceCard(false, body));

  auto* tiles = new QWidget;
  tiles->setObjectName(QStringLiteral("readyTiles"));
  auto* grid = new AdaptiveGridLayout(220, 320, 14, 14, tiles);
  // The tiles start with an empty value; the sync() at the end of the constructor fills them
  // before the step is first used.
  m_routing = new CompanionMetricTile(texts::routingTile(), QString());
  m_presence = new CompanionMetricTile(texts::presenceTile(), QString());
  m_clients = new CompanionMetricTile(texts::clientsTile(), QString());
  m_healthy = new CompanionMetricTile(texts::healthyTile(), QString());
  m_routing->setObjectName(QStringLiteral("routingTile"));
  m_presence->setObjectName(QStringLiteral("presenceTile"));
  m_clients->setObjectName(QStringLiteral("clientsTile"));
  m_healthy->setObjectName(QStringLiteral("healthyTile"));
  for (auto* tile : {m_routing, m_presence, m_clients, m_healthy}) grid->addWidget(tile);
  layout->addWidget(tiles);

  m_footer = new CompanionStepFooter;
  layout->addWidget(m_footer);
  // The first two signals matter to the tiles, the last two to the update button in the footer,
  // whose label is asked from the model on each sync().
  for (auto signal : {&app::CompanionAppModel::healthChanged, &app::CompanionAppModel::runtimeChanged,
                      &app::CompanionAppModel::releaseStatusChanged, &app::CompanionAppModel::updateInstallStateChanged})
    connect(&m_model, signal, this, &ReadyStep::sync);
  sync();
}

// Health and runtime are separate optionals and either can be missing alone, so each tile falls
// back by itself and does not wait for the other source.
void ReadyStep::sync() {
  const auto& health = m_model.health();
  const auto& runtime = m_model.runtime();
  // The mode arrives as a raw identifier: local_and_relay_ready is shown as Local And Relay Ready.
  m_routing->setValue(health ? capitalisedWords(health->connection.mode) : texts::starting());
  m_presence->setValue(runtime ? capitalisedWords(model::rawValue(runtime->backendStatus.presenceState))
                               : texts::offline());
  // Both counts come from health, not from the runtime's client list, and read 0 until health is
  // known.
  m_clients->setValue(QString::number(health ? health->clients.total : 0));
  m_healthy->setValue(QString::number(health ? health->clients.healthy : 0));

  StepFooterValues footer;
  footer.showBack = true;
  footer.backAction = [this] { m_model.goToPreviousStep(); };
  footer.primaryTitle = texts::openDashboard();
  // Finishing does not depend on the model being idle; it also returns the selected section to
  // Guide.
  footer.primaryAction = [this] { m_model.finishGuidedExperience(); };
  const auto& release = m_model.releaseStatus();
  // The title alone decides whether the button shows. The action below is always set, but the
  // footer hides the button unless it has both, so without an update there is no secondary button.
  if (release.updateAvailable || release.updateRequired) footer.secondaryActionTitle = m_model.updateActionLabel();
  footer.secondaryAction = [this] { m_model.openUpdateAction(); };
  m_footer->setValues(footer);
}

void ReadyStep::changeEvent(QEvent* event) {
  if (isAppearanceChange(event)) sync();
  QWidget::changeEvent(event);
}

}  // namespace vc::macos::onboarding
