/*
 * Shows two start-up settings as toggles and sums them up in two pills below. A user's click goes
 * to the model, and the model's signals lead back to sync(), which writes its values into the
 * toggles and pills. The login setting is changed by an asynchronous call, so its row is refreshed
 * both before and after the attempt. The widgets must all exist before the first sync(), which
 * uses each of them without a check.
 */
#include "macos/settings/settings_startup_card.h"

#include "macos/app/companion_app_model.h"
#include "macos/components/companion_palette.h"
#include "macos/components/companion_status_pill.h"
#include "macos/components/view_support.h"
#include "macos/settings/settings_texts.h"

#include <QBoxLayout>
#include <QCheckBox>

#include <qcoro/qcorotask.h>

namespace vc::macos::settings {

using components::CompanionPalette;
using components::CompanionStatusPill;

SettingsStartupCard::SettingsStartupCard(app::CompanionAppModel& model, QWidget* parent)
    : SettingsSectionCard(false, parent), m_model(model) {
  setObjectName(QStringLiteral("startupCard"));
  contentLayout()->addWidget(new SettingsSectionHeader(
      QStringLiteral("power.circle"), texts::startupTitle(), texts::startupSubtitle()));

  auto* box = new SettingsGroupedBox;
  box->setObjectName(QStringLiteral("startupToggles"));
  // The subtitle is left empty here because sync() fills it with the model's status text.
  m_loginToggle =
      new SettingsToggleCard(QStringLiteral("bolt.badge.clock"), texts::startAtLoginTitle(), QString());
  m_loginToggle->setObjectName(QStringLiteral("launchAtLoginRow"));
  // The toggle shows the system's state, not the request: it is set back to
  // the model's value at once and again when the attempt is over.
  connect(m_loginToggle, &SettingsToggleCard::toggledByUser, this, [this](bool on) {
    sync();
    // The callback runs when the task has finished. An attempt that changes nothing may emit no
    // signal, so the row is refreshed here in any case. Passing this as context ties the callback
    // to the card's lifetime.
    QCoro::connect(m_model.setLaunchAtLogin(on), this, [this] { sync(); });
  });
  m_keepRunningToggle = new SettingsToggleCard(QStringLiteral("menubar.rectangle"), texts::keepRunningTitle(),
                                               texts::keepRunningSubtitle());
  m_keepRunningToggle->setObjectName(QStringLiteral("keepRunningRow"));
  // This setter is not awaited and no refresh follows here; the pill is brought up to date through
  // the signal connected below.
  connect(m_keepRunningToggle, &SettingsToggleCard::toggledByUser, this,
          [this](bool on) { m_model.setKeepRunningInMenuBarWhenQuitting(on); });
  box->contentLayout()->addWidget(m_loginToggle);
  box->contentLayout()->addWidget(new SettingsRowDivider);
  box->contentLayout()->addWidget(m_keepRunningToggle);
  contentLayout()->addWidget(box);

  auto* pills = components::hstack(8);
  m_loginPill = new CompanionStatusPill(QString(), QColor());
  m_loginPill->setObjectName(QStringLiteral("launchAtLoginPill"));
  m_keepRunningPill = new CompanionStatusPill(QString(), QColor());
  m_keepRunningPill->setObjectName(QStringLiteral("keepRunningPill"));
  pills->addWidget(m_loginPill);
  pills->addWidget(m_keepRunningPill);
  pills->addStretch();
  contentLayout()->addLayout(pills);
  // Spare height goes below the pills, so the content stays at the top when the card is stretched
  // beside a taller neighbour.
  contentLayout()->addStretch();

  // Any one of these signals rewrites both settings, so sync() need not know which one changed.
  for (auto signal : {&app::CompanionAppModel::launchAtLoginEnabledChanged,
                      &app::CompanionAppModel::launchAtLoginStatusChanged,
                      &app::CompanionAppModel::keepRunningInMenuBarWhenQuittingChanged})
    connect(&m_model, signal, this, &SettingsStartupCard::sync);
  sync();
}

void SettingsStartupCard::sync() {
  const bool atLogin = m_model.launchAtLoginEnabled();
  const bool keepRunning = m_model.keepRunningInMenuBarWhenQuitting();
  m_loginToggle->setOn(atLogin);
  m_loginToggle->setSubtitle(m_model.launchAtLoginStatus());
  m_keepRunningToggle->setOn(keepRunning);
  // Title and tint are chosen from the same local value, so they cannot disagree: false gives
  // "Manual launch" in the secondary colour, true gives "Starts automatically" in green.
  m_loginPill->setTitle(atLogin ? texts::startsAutomatically() : texts::manualLaunch());
  m_loginPill->setTint(atLogin ? CompanionPalette::systemGreen() : CompanionPalette::secondaryText());
  m_keepRunningPill->setTitle(keepRunning ? texts::menuBarStaysActive() : texts::cmdQFullyQuits());
  m_keepRunningPill->setTint(keepRunning ? CompanionPalette::systemBlue() : CompanionPalette::secondaryText());
}

}  // namespace vc::macos::settings
