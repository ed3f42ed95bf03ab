/*
 * Builds the hero card, the card grid and the clients card once, then refills them from the
 * model's getters in one pass, sync, whenever one of nine model signals fires. The constructor
 * must have made the widgets before its closing call of sync, which uses their pointers unchecked.
 * The pairing and clients cards are given the model itself, so the pass sets just their emphasis.
 * Clicks on the two hero buttons go straight to the model, and what they change comes back through
 * the same signals.
 */
#include "macos/dashboard/operational_dashboard_view.h"

#include "macos/app/companion_app_model.h"
#include "macos/components/adaptive_layouts.h"
#include "macos/components/companion_app_icon_badge.h"
#include "macos/components/companion_buttons.h"
#include "macos/components/companion_palette.h"
#include "macos/components/companion_status_pill.h"
#include "macos/components/companion_surfaces.h"
#include "macos/components/companion_text.h"
#include "macos/components/view_support.h"
#include "macos/dashboard/companion_info_card.h"
#include "macos/dashboard/dashboard_clients_section.h"
#include "macos/dashboard/dashboard_pairing_card.h"
#include "macos/dashboard/dashboard_texts.h"

#include <QEvent>
#include <QPushButton>
#include <QUrl>

namespace vc::macos::dashboard {

using app::CompanionAppModel;
using app::DashboardSection;
using components::CompanionPalette;
using components::CompanionText;
using components::TextStyle;
using components::TextTone;
using components::tintColour;

CompanionOperationalDashboardView::CompanionOperationalDashboardView(CompanionAppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
  setObjectName(QStringLiteral("operationalDashboard"));
  // The cap also bounds the grid below: with the full 1120 points four columns fit, as 4 × 220 + 3
  // × 16 = 928, while five would need 1164. Each column then gets (1120 − 48) / 4 = 268 points,
  // still under its limit of 280.
  setMaximumWidth(1120);
  auto* page = components::vstack(this, 18);
  page->addWidget(makeHero());

  auto* gridHost = new QWidget;
  gridHost->setObjectName(QStringLiteral("cardGrid"));
  // Cards: as many columns of at least 220 points as fit, 16 apart, each at most 280 wide.
  m_grid = new components::AdaptiveGridLayout(220, 280, 16, 16, gridHost);
  m_grid->setCellsAtTop(true);
  m_accessRoute = new CompanionInfoCard;
  m_accessRoute->setObjectName(QStringLiteral("accessRouteCard"));
  m_relay = new CompanionInfoCard;
  m_relay->setObjectName(QStringLiteral("hostedRelayCard"));
  m_localAccess = new CompanionInfoCard;
  m_localAccess->setObjectName(QStringLiteral("localAccessCard"));
  m_pairing = new DashboardPairingCard(m_model);
  // A braced list in a range loop needs one element type, hence the casts. The list order is the
  // order in which the cards enter the grid.
  for (QWidget* cell : {static_cast<QWidget*>(m_accessRoute), static_cast<QWidget*>(m_relay),
                        static_cast<QWidget*>(m_localAccess), static_cast<QWidget*>(m_pairing)})
    m_grid->addWidget(cell);
  page->addWidget(gridHost);

  m_clients = new DashboardClientsSection(m_model);
  page->addWidget(m_clients);

  // The list compiles because these signals share one member pointer type; a signal with other
  // parameters needs its own connect. A new model value read in sync needs its change signal here,
  // or the page shows the old value until another signal fires.
  for (auto signal : {&CompanionAppModel::runtimeChanged, &CompanionAppModel::healthChanged,
                      &CompanionAppModel::errorMessageChanged, &CompanionAppModel::noticeMessageChanged,
                      &CompanionAppModel::selectedSectionChanged, &CompanionAppModel::releaseStatusChanged,
                      &CompanionAppModel::updateInstallStateChanged, &CompanionAppModel::pairingLinkChanged,
                      &CompanionAppModel::isCompanionAnsweringChanged})
    connect(&m_model, signal, this, &CompanionOperationalDashboardView::sync);
  // The signals report later changes only, so this first pass fills the pills, texts and cards,
  // which were made blank.
  sync();
}

// Makes the widgets with their fixed texts and keeps pointers to those that sync fills later.
// Returns the card, which is also m_hero.
QWidget* CompanionOperationalDashboardView::makeHero() {
  auto* body = new QWidget;
  m_heroLayout = new components::AdaptiveBoxLayout(18, 0, true, body);

  auto* identity = new QWidget;
  auto* identityRow = components::hstack(identity, 18);
  identityRow->addWidget(new components::CompanionAppIconBadge(64), 0, Qt::AlignVCenter);
  auto* lines = components::vstack(8);
  auto* name = new CompanionText(texts::appName(), TextStyle::largeTitle, QFont::Bold, TextTone::primary,
                                 CompanionText::Mode::wrapping);
  name->setObjectName(QStringLiteral("heroTitle"));
  lines->addWidget(name);
  auto* pills = components::hstack(10);
  m_healthPill = new components::CompanionStatusPill(QString(), QColor());
  m_healthPill->setObjectName(QStringLiteral("healthPill"));
  m_versionPill = new components::CompanionStatusPill(QString(), CompanionPalette::secondaryText());
  m_versionPill->setObjectName(QStringLiteral("versionPill"));
  pills->addWidget(m_healthPill);
  pills->addWidget(m_versionPill);
  pills->addStretch(1);
  lines->addLayout(pills);
  m_summary = new CompanionText(QString(), TextStyle::body, std::nullopt, TextTone::secondary,
                                CompanionText::Mode::wrapping);
  m_summary->setObjectName(QStringLiteral("heroSummary"));
  // The summary wraps, so a line limit keeps a very long text from stretching the hero.
  m_summary->setMaximumLines(components::kSummaryLineGuard);
  lines->addWidget(m_summary);
  // The stretch gives spare width to the text column, and the badge keeps its own size.
  identityRow->addLayout(lines, 1);

  auto* actions = new QWidget;
  auto* actionsColumn = components::vstack(actions, 10);
  auto* open = new QPushButton(texts::openBrowserDashboard());
  open->setObjectName(QStringLiteral("openBrowserDashboardButton"));
  components::styleButton(open, components::ButtonStyle::standard);
  connect(open, &QPushButton::clicked, this, [this] {
    // The companion's own admin address serves the browser dashboard; a failed open is not reported.
    m_model.openBrowserDashboard();
  });
  m_updateButton = new QPushButton;
  m_updateButton->setObjectName(QStringLiteral("heroUpdateButton"));
  components::styleButton(m_updateButton, components::ButtonStyle::prominent);
  // The same button serves an available and a required update; the model picks the action and, in
  // sync, the label.
  connect(m_updateButton, &QPushButton::clicked, this, [this] { m_model.openUpdateAction(); });
  actionsColumn->addWidget(open, 0, Qt::AlignRight);
  actionsColumn->addWidget(m_updateButton, 0, Qt::AlignRight);

  m_heroLayout->setCentredWhenWide(true);
  m_heroLayout->addWidget(identity);
  m_heroLayout->addWidget(actions);
  m_hero = new components::CompanionSurfaceCard(false, body);
  m_hero->setObjectName(QStringLiteral("heroCard"));
  return m_hero;
}

bool CompanionOperationalDashboardView::heroIsWide() const { return m_heroLayout->isWide(); }

// Writes all values again without comparing them to the old ones, so it can be called at any time
// after construction and any number of times.
void CompanionOperationalDashboardView::sync() {
  const DashboardSection section = m_model.selectedSection();
  // Guide and Ready have no card of their own and light the hero. Ready also lights the access
  // route card below, so two cards stand out then, against one for Pairing or Clients.
  m_hero->setEmphasized(section == DashboardSection::Guide || section == DashboardSection::Ready);
  m_healthPill->setTitle(m_model.quickStatusTitle());
  m_healthPill->setTint(tintColour(m_model.healthTint()));
  // With no runtime the pill is hidden and its title left alone, since the version can be read
  // only from a present value.
  m_versionPill->setVisible(m_model.runtime().has_value());
  if (m_model.runtime()) m_versionPill->setTitle(texts::versionPill(m_model.runtime()->identity.agentVersion));
  m_versionPill->setTint(CompanionPalette::secondaryText());
  m_summary->setText(m_model.dashboardSummaryText());

  const app::ResolvedReleaseStatus& release = m_model.releaseStatus();
  // Either flag is enough: a required update shows the button even when it is not flagged as
  // available.
  m_updateButton->setVisible(release.updateAvailable || release.updateRequired);
  m_updateButton->setText(m_model.updateActionLabel());
  // Blocks a second click while an installation is under way; updateInstallStateChanged brings the
  // pass that enables the button again.
  m_updateButton->setEnabled(!m_model.updateInstallState().isBusy());

  // The values go by position: symbol, title, status, its colour, description, optional detail,
  // emphasis. This card has no detail, hence the nullopt.
  m_accessRoute->setValues({QStringLiteral("point.3.connected.trianglepath.dotted"), texts::accessRoute(),
                            m_model.connectionModeLabel(), tintColour(m_model.connectionModeTint()),
                            m_model.connectionModeDescription(), std::nullopt, section == DashboardSection::Ready});
  // The closing false is the emphasis: no section points at the relay card or the local access
  // card.
  m_relay->setValues({QStringLiteral("lock.shield"), texts::hostedRelay(), m_model.relayStatusLabel(),
                      tintColour(m_model.relayStatusTint()), m_model.relayStatusDescription(),
                      m_model.relayStatusDetail(), false});
  m_localAccess->setValues({QStringLiteral("network"), texts::sameNetworkAccess(), m_model.localAccessLabel(),
                            tintColour(m_model.localAccessTint()), m_model.localAccessDescription(),
                            m_model.localAccessDetail(), false});
  m_pairing->setEmphasized(section == DashboardSection::Pairing);
  m_clients->setEmphasized(section == DashboardSection::Clients);
}

void CompanionOperationalDashboardView::changeEvent(QEvent* event) {
  // Pills and cards hold the colours they were given in the last pass, so a change of appearance
  // needs a new one.
  if (components::isAppearanceChange(event)) sync();
  QWidget::changeEvent(event);
}

}  // namespace vc::macos::dashboard
