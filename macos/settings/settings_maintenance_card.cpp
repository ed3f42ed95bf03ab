/*
 * Builds two panels side by side or stacked, one for updates and downloads, one for log, data and
 * restart actions, and keeps the update part in step with the model. The constructor creates the
 * widgets first, and sync() then fills in whatever depends on state. Clicks only call the model;
 * their effects come back through its signals, which all lead to sync(). The second panel holds no
 * state and is never refreshed.
 */
#include "macos/settings/settings_maintenance_card.h"

#include "macos/app/companion_app_model.h"
#include "macos/components/companion_buttons.h"
#include "macos/components/companion_palette.h"
#include "macos/components/companion_status_pill.h"
#include "macos/components/view_support.h"
#include "macos/settings/settings_adaptive_layout.h"
#include "macos/settings/settings_shown_values.h"
#include "macos/settings/settings_texts.h"

#include <QBoxLayout>
#include <QPushButton>

namespace vc::macos::settings {

using components::CompanionPalette;
using components::CompanionStatusPill;

namespace {
// The least width given to the adaptive layout for each panel, the same for both.
constexpr int kPanelFloor = 340;
// A long version from the companion is elided, not allowed to squeeze the row's texts.
constexpr int kLongestPill = 240;
}

SettingsMaintenanceCard::SettingsMaintenanceCard(app::CompanionAppModel& model, QWidget* parent)
    : SettingsSectionCard(false, parent), m_model(model) {
  setObjectName(QStringLiteral("maintenanceCard"));
  contentLayout()->addWidget(new SettingsSectionHeader(QStringLiteral("wrench.and.screwdriver"),
                                                       texts::maintenanceTitle(),
                                                       texts::maintenanceSubtitle()));
  auto* body = new QWidget;
  m_arrangement = new SettingsAdaptiveLayout(12, 12, Qt::AlignTop, body);
  // makeUpdatePanel() also sets the row, pill and button members that sync() dereferences, so it
  // has to run before the first sync().
  m_arrangement->addAdaptiveWidget(makeUpdatePanel(), kPanelFloor);
  m_arrangement->addAdaptiveWidget(makeUtilityPanel(), kPanelFloor);
  contentLayout()->addWidget(body);

  // A braced list needs elements of one type, so this loop works only for signals of the same
  // signature; one with other parameters needs its own connect.
  for (auto signal : {&app::CompanionAppModel::releaseStatusChanged, &app::CompanionAppModel::updateInstallStateChanged,
                      &app::CompanionAppModel::runtimeChanged})
    connect(&m_model, signal, this, &SettingsMaintenanceCard::sync);
  sync();
}

bool SettingsMaintenanceCard::isWide() const { return m_arrangement->isWide(); }

QWidget* SettingsMaintenanceCard::makeUpdatePanel() {
  auto* box = new SettingsGroupedBox;
  box->setObjectName(QStringLiteral("updatePanel"));

  auto* pills = new QWidget;
  auto* pillsLayout = components::vstack(pills, 6);
  // Both pills start without a title, and this one with an invalid colour; the sync() at the end
  // of the constructor fills them in before the card can be shown.
  m_summaryPill = new CompanionStatusPill(QString(), QColor());
  m_summaryPill->setObjectName(QStringLiteral("updateSummaryPill"));
  m_installedPill = new CompanionStatusPill(QString(), CompanionPalette::secondaryText());
  m_installedPill->setObjectName(QStringLiteral("installedVersionPill"));
  m_installedPill->setMaximumWidth(kLongestPill);
  pillsLayout->addWidget(m_summaryPill, 0, Qt::AlignTrailing);
  pillsLayout->addWidget(m_installedPill, 0, Qt::AlignTrailing);
  // The empty glyph and subtitle are placeholders as well, since both depend on the release
  // status.
  m_updatesRow = new SettingsValueRow(QString(), texts::updatesTitle(), QString(), pills);
  m_updatesRow->setObjectName(QStringLiteral("updatesRow"));

  auto* buttons = new QWidget;
  auto* buttonsLayout = components::hstack(buttons, 8);
  m_updateButton = new QPushButton;
  m_updateButton->setObjectName(QStringLiteral("maintenanceUpdateButton"));
  components::styleButton(m_updateButton, components::ButtonStyle::prominent, components::ControlSize::small);
  connect(m_updateButton, &QPushButton::clicked, this, [this] { m_model.openUpdateAction(); });
  auto* open = new QPushButton(texts::open());
  open->setObjectName(QStringLiteral("openDownloadsButton"));
  // The visible label is just "Open", which says little when read aloud by itself; the accessible
  // name becomes "Open: Downloads".
  open->setAccessibleName(texts::open() + QStringLiteral(": ") + texts::downloadsTitle());
  components::styleButton(open, components::ButtonStyle::standard, components::ControlSize::small);
  connect(open, &QPushButton::clicked, this, [this] { m_model.openDownloadsPage(); });
  buttonsLayout->addWidget(m_updateButton);
  buttonsLayout->addWidget(open);
  auto* downloadsRow = new SettingsValueRow(QStringLiteral("arrow.down.to.line"), texts::downloadsTitle(),
                                            texts::downloadsSubtitle(), buttons);
  downloadsRow->setObjectName(QStringLiteral("downloadsRow"));

  box->contentLayout()->addWidget(m_updatesRow);
  box->contentLayout()->addWidget(new SettingsRowDivider);
  box->contentLayout()->addWidget(downloadsRow);
  // The stretch takes up spare height, so the rows stay at the top if the panel is made taller
  // than they need.
  box->contentLayout()->addStretch();
  return box;
}

QWidget* SettingsMaintenanceCard::makeUtilityPanel() {
  auto* box = new SettingsGroupedBox;
  box->setObjectName(QStringLiteral("utilityPanel"));
  auto* logs = new SettingsActionRow(QStringLiteral("doc.text.magnifyingglass"), texts::revealLogsTitle(),
                                     texts::revealLogsSubtitle(), [this] { m_model.revealLogs(); });
  logs->setObjectName(QStringLiteral("revealLogsRow"));
  auto* data = new SettingsActionRow(QStringLiteral("folder"), texts::revealDataTitle(),
                                     texts::revealDataSubtitle(), [this] { m_model.revealDataDirectory(); });
  data->setObjectName(QStringLiteral("revealDataRow"));
  // The click handler does not wait for the restart or look at its result; this card learns of the
  // outcome only if the model emits one of the connected signals.
  auto* restart =
      new SettingsActionRow(QStringLiteral("arrow.clockwise.circle"), texts::restartTitle(),
                            texts::restartSubtitle(),
                            [this] { components::runAndForget(m_model.restartCompanion()); });
  restart->setObjectName(QStringLiteral("restartRuntimeRow"));
  box->contentLayout()->addWidget(logs);
  box->contentLayout()->addWidget(new SettingsRowDivider);
  box->contentLayout()->addWidget(data);
  box->contentLayout()->addWidget(new SettingsRowDivider);
  box->contentLayout()->addWidget(restart);
  return box;
}

// Reads everything from the model again instead of tracking which signal arrived, so it can be
// called at any time after construction. The window also calls it after a change of appearance.
void SettingsMaintenanceCard::sync() {
  const auto& release = m_model.releaseStatus();
  const bool offered = offersUpdate(m_model);
  m_updatesRow->setGlyph(offered ? QStringLiteral("arrow.down.circle") : QStringLiteral("checkmark.seal"));
  m_updatesRow->setSubtitle(
      texts::updatesSubtitle(release.headline, release.updateRequired, release.updateAvailable));
  m_summaryPill->setTitle(m_model.updateSummary());
  // Required is tested before available, so a release with both flags set is orange, not blue.
  // updatesSubtitle() tests them in the same order, which keeps colour and fallback text in
  // agreement; green is left for neither flag.
  m_summaryPill->setTint(release.updateRequired    ? CompanionPalette::systemOrange()
                         : release.updateAvailable ? CompanionPalette::systemBlue()
                                                   : CompanionPalette::systemGreen());
  m_installedPill->setTitle(texts::installedPill(shownVersion(m_model)));
  // This tint does not depend on the release, but it is set again so that a sync() after an
  // appearance change picks up the palette's current colour.
  m_installedPill->setTint(CompanionPalette::secondaryText());
  // Visibility and enabling are separate: without a waiting release the button is hidden, while
  // during a running update it stays in view but cannot be clicked. The end of the busy state
  // reaches this line through updateInstallStateChanged.
  m_updateButton->setVisible(offered);
  m_updateButton->setText(m_model.updateActionLabel());
  m_updateButton->setEnabled(updateButtonEnabled(m_model));
}

}  // namespace vc::macos::settings
