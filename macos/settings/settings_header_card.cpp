/*
 * Assembles an emphasized card from an identity group and an actions group, and keeps it in step
 * with the app model. The constructor hands both groups to an adaptive layout, then routes six
 * model signals into the one sync(), which rereads the pills and the update button without
 * tracking what changed. Button presses go straight to the model. The card keeps only a reference,
 * so the model must outlive it.
 */
#include "macos/settings/settings_header_card.h"

#include "macos/app/companion_app_model.h"
#include "macos/components/companion_app_icon_badge.h"
#include "macos/components/companion_buttons.h"
#include "macos/components/companion_palette.h"
#include "macos/components/companion_status_pill.h"
#include "macos/components/companion_text.h"
#include "macos/components/view_support.h"
#include "macos/settings/settings_adaptive_layout.h"
#include "macos/settings/settings_shown_values.h"
#include "macos/settings/settings_texts.h"

#include <QBoxLayout>
#include <QPushButton>

namespace vc::macos::settings {

namespace {
constexpr int kLongestPill = 240;
}

using components::CompanionStatusPill;
using components::CompanionText;
using components::TextStyle;
using components::TextTone;

SettingsHeaderCard::SettingsHeaderCard(app::CompanionAppModel& model, QWidget* parent)
    : SettingsSectionCard(true, parent), m_model(model) {
  setObjectName(QStringLiteral("headerCard"));

  auto* identity = new QWidget;
  identity->setObjectName(QStringLiteral("headerIdentity"));
  auto* identityLayout = components::hstack(identity, 14);
  identityLayout->addWidget(new components::CompanionAppIconBadge(46), 0, Qt::AlignVCenter);
  auto* column = components::vstack(6);
  auto* title = new CompanionText(texts::settingsTitle(), TextStyle::title2, QFont::DemiBold);
  title->setObjectName(QStringLiteral("settingsTitle"));
  title->setAccessibleName(texts::settingsTitle());
  column->addWidget(title);
  column->addWidget(new CompanionText(texts::settingsTagline(), TextStyle::callout, std::nullopt,
                                      TextTone::secondary, CompanionText::Mode::wrapping));
  auto* pills = components::hstack(8);
  // The pills start without text, and this one without a valid colour; the sync() that ends the
  // constructor fills them in.
  m_healthPill = new CompanionStatusPill(QString(), QColor());
  m_healthPill->setObjectName(QStringLiteral("healthPill"));
  m_versionPill = new CompanionStatusPill(QString(), components::CompanionPalette::secondaryText());
  m_versionPill->setObjectName(QStringLiteral("versionPill"));
  // The health word keeps its room; a long version from the companion is elided.
  m_healthPill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  m_versionPill->setMaximumWidth(kLongestPill);
  pills->addWidget(m_healthPill);
  pills->addWidget(m_versionPill);
  // The stretch takes the leftover width, so the pills stay together at the leading edge.
  pills->addStretch();
  column->addLayout(pills);
  identityLayout->addLayout(column, 1);

  auto* actions = new QWidget;
  actions->setObjectName(QStringLiteral("headerActions"));
  auto* actionsLayout = components::hstack(actions, 8);
  auto* openDashboard = new QPushButton(texts::openDashboard());
  openDashboard->setObjectName(QStringLiteral("openDashboardButton"));
  components::styleButton(openDashboard, components::ButtonStyle::standard, components::ControlSize::small);
  connect(openDashboard, &QPushButton::clicked, this, [this] { m_model.openBrowserDashboard(); });
  // The label is left out here because it depends on the model's state; sync() sets it together
  // with visibility and enabling.
  m_updateButton = new QPushButton;
  m_updateButton->setObjectName(QStringLiteral("headerUpdateButton"));
  components::styleButton(m_updateButton, components::ButtonStyle::prominent, components::ControlSize::small);
  connect(m_updateButton, &QPushButton::clicked, this, [this] { m_model.openUpdateAction(); });
  actionsLayout->addWidget(openDashboard);
  actionsLayout->addWidget(m_updateButton);

  auto* body = new QWidget;
  m_arrangement = new SettingsAdaptiveLayout(14 + 14, 12, Qt::AlignVCenter, body);
  m_arrangement->addAdaptiveWidget(identity, 360);
  m_arrangement->addAdaptiveWidget(actions, 0, SettingsAdaptiveLayout::kNaturalWidth, true);
  contentLayout()->addWidget(body);

  // The braced list has a single element type, so it can hold only signals with the same
  // signature. One with other parameters needs its own connect().
  for (auto signal : {&app::CompanionAppModel::healthChanged, &app::CompanionAppModel::errorMessageChanged,
                      &app::CompanionAppModel::runtimeChanged, &app::CompanionAppModel::releaseStatusChanged,
                      &app::CompanionAppModel::updateInstallStateChanged,
                      &app::CompanionAppModel::isCompanionAnsweringChanged})
    connect(&m_model, signal, this, &SettingsHeaderCard::sync);
  // Signals report later changes only, so the first values are pulled here. It must stay after the
  // pills and the update button are created, since sync() uses them unchecked.
  sync();
}

bool SettingsHeaderCard::isWide() const { return m_arrangement->isWide(); }

// Holds no state of its own and can be called at any time after construction; repeated calls with
// an unchanged model give the same result.
void SettingsHeaderCard::sync() {
  m_healthPill->setTitle(m_model.quickStatusTitle());
  m_healthPill->setTint(components::tintColour(m_model.healthTint()));
  m_versionPill->setTitle(texts::versionPill(shownVersion(m_model)));
  // Reads the palette again, so a colour that has changed since construction is picked up at the
  // next sync.
  m_versionPill->setTint(components::CompanionPalette::secondaryText());
  // The button already sits in the actions layout here. Showing a widget that has no parent would
  // open it as a window of its own. Text and enabling are set even while it is hidden, so it is
  // right as soon as it appears.
  m_updateButton->setVisible(offersUpdate(m_model));
  m_updateButton->setText(m_model.updateActionLabel());
  m_updateButton->setEnabled(updateButtonEnabled(m_model));
}

}  // namespace vc::macos::settings
