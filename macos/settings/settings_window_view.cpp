#include "macos/settings/settings_window_view.h"

#include "macos/app/companion_app_model.h"
#include "macos/components/companion_palette.h"
#include "macos/components/view_support.h"
#include "macos/settings/settings_adaptive_layout.h"
#include "macos/settings/settings_header_card.h"
#include "macos/settings/settings_identity_card.h"
#include "macos/settings/settings_issues_card.h"
#include "macos/settings/settings_maintenance_card.h"
#include "macos/settings/settings_startup_card.h"

#include <QBoxLayout>
#include <QEvent>
#include <QScrollArea>

namespace vc::macos::settings {

namespace {
// The least widths at which the identity and start-up cards share a row.
constexpr int kIdentityFloor = 460;
constexpr int kStartupFloor = 340;
}  // namespace

SettingsWindowView::SettingsWindowView(app::CompanionAppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
  setObjectName(QStringLiteral("settingsWindowView"));
  auto* outer = components::vstack(this, 0);
  m_scroll = new QScrollArea;
  m_scroll->setObjectName(QStringLiteral("settingsScroll"));
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setWidgetResizable(true);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(m_scroll);

  m_page = new QWidget;
  m_page->setObjectName(QStringLiteral("settingsCanvas"));
  m_page->setAutoFillBackground(true);
  // The column is at most 980 wide and stays centred on a wider window.
  auto* centring = components::hstack(m_page, 0);
  centring->setContentsMargins(18, 14 + 4, 18, 22 + 4);
  m_column = new QWidget;
  m_column->setObjectName(QStringLiteral("settingsColumn"));
  m_column->setMaximumWidth(kColumnMaximumWidth);
  m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Stretches rather than an alignment: the box layout then asks the column's
  // height for the width it really gets, capped at its maximum.
  centring->addStretch(1);
  centring->addWidget(m_column, 1000);
  centring->addStretch(1);

  auto* cards = components::vstack(m_column, 14);
  m_header = new SettingsHeaderCard(m_model);
  cards->addWidget(m_header);
  auto* identityRow = new QWidget;
  identityRow->setObjectName(QStringLiteral("identityRow"));
  m_identityRow = new SettingsAdaptiveLayout(14, 14, Qt::AlignTop, identityRow);
  m_identity = new SettingsIdentityCard(m_model);
  m_startup = new SettingsStartupCard(m_model);
  m_identityRow->addAdaptiveWidget(m_identity, kIdentityFloor);
  m_identityRow->addAdaptiveWidget(m_startup, kStartupFloor);
  cards->addWidget(identityRow);
  m_maintenance = new SettingsMaintenanceCard(m_model);
  cards->addWidget(m_maintenance);
  m_issues = new SettingsIssuesCard(m_model);
  cards->addWidget(m_issues);
  cards->addStretch();
  m_scroll->setWidget(m_page);

  applyCanvas();
  connect(&m_model, &app::CompanionAppModel::diagnosticsChanged, this, &SettingsWindowView::sync);
  sync();
}

bool SettingsWindowView::identityRowIsWide() const { return m_identityRow->isWide(); }

void SettingsWindowView::sync() { m_issues->setVisible(!m_model.diagnostics().isEmpty()); }

void SettingsWindowView::applyCanvas() {
  QPalette palette = m_page->palette();
  palette.setColor(QPalette::Window, components::CompanionPalette::canvas());
  m_page->setPalette(palette);
}

void SettingsWindowView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the model's first start does anything; every show asks.
  m_model.startIfNeeded();
}

void SettingsWindowView::changeEvent(QEvent* event) {
  // Colours chosen in code follow a change of appearance.
  if (components::isAppearanceChange(event)) {
    applyCanvas();
    m_header->sync();
    m_identity->sync();
    m_startup->sync();
    m_maintenance->sync();
  }
  QWidget::changeEvent(event);
}

}  // namespace vc::macos::settings
