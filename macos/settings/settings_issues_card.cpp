/*
 * Shows recent diagnostic events as rows in a box, and empties and refills that box whenever the
 * model reports a change. The constructor connects the signal and then calls sync() itself,
 * because events already held announce nothing. The card keeps no copy of the events.
 */
#include "macos/settings/settings_issues_card.h"

#include "macos/app/companion_app_model.h"
#include "macos/platform/timings.h"
#include "macos/settings/settings_issue_card.h"
#include "macos/settings/settings_texts.h"

#include <QBoxLayout>

namespace vc::macos::settings {

SettingsIssuesCard::SettingsIssuesCard(app::CompanionAppModel& model, QWidget* parent)
    : SettingsSectionCard(false, parent), m_model(model), m_list(new SettingsGroupedBox) {
  setObjectName(QStringLiteral("issuesCard"));
  contentLayout()->addWidget(new SettingsSectionHeader(QStringLiteral("exclamationmark.triangle"),
                                                       texts::issuesTitle(),
                                                       texts::issuesSubtitle()));
  m_list->setObjectName(QStringLiteral("issuesList"));
  contentLayout()->addWidget(m_list);
  connect(&m_model, &app::CompanionAppModel::diagnosticsChanged, this, &SettingsIssuesCard::sync);
  sync();
}

void SettingsIssuesCard::sync() {
  // Rebuilt on every change, so the relative times are worked out afresh.
  QLayout* rows = m_list->contentLayout();
  // A layout item does not own its widget, so both are deleted; dividers go this way too.
  while (QLayoutItem* item = rows->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const auto& events = m_model.diagnostics();
  const QDateTime now = m_model.clock().now();
  // Six events give rows 0 to 3 with three dividers between them; no events leave the box empty.
  for (qsizetype i = 0; i < std::min<qsizetype>(events.size(), kShownEvents); ++i) {
    if (i > 0) rows->addWidget(new SettingsRowDivider);
    rows->addWidget(new SettingsIssueCard(events.at(i), now));
  }
}

}  // namespace vc::macos::settings
