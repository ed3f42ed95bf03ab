/*
 * Turns one diagnostic event into a row whose texts are worked out once, in the constructor. There
 * is no setter, so a changed event or a later moment for the relative time needs a new card.
 * issueLevelStyle() picks symbol and tint together from the level, and the tint is stored so that
 * changeEvent() can colour the pill again.
 */
#include "macos/settings/settings_issue_card.h"

#include "macos/app/text_utils.h"
#include "macos/components/companion_palette.h"
#include "macos/components/companion_status_pill.h"
#include "macos/components/companion_text.h"
#include "macos/components/view_support.h"
#include "macos/settings/settings_components.h"
#include "macos/settings/settings_texts.h"

#include <QEvent>

namespace vc::macos::settings {

using components::CompanionText;
using components::TextStyle;
using components::TextTone;

IssueLevelStyle issueLevelStyle(const QString& level) {
  // "Critical" becomes "critical" and gets the red octagon; an empty level or "error " with a
  // trailing space matches nothing and ends as information.
  const QString word = level.toLower();
  if (word == u"error" || word == u"critical" || word == u"fatal")
    return {QStringLiteral("xmark.octagon"), app::StatusTint::Red};
  if (word == u"warn" || word == u"warning")
    return {QStringLiteral("exclamationmark.triangle"), app::StatusTint::Orange};
  return {QStringLiteral("info.circle"), app::StatusTint::Secondary};
}

// Keeps the tint as a role, not as a finished colour, so that it can be resolved again later.
SettingsIssueCard::SettingsIssueCard(const model::DiagnosticEvent& event, const QDateTime& now, QWidget* parent)
    : QWidget(parent), m_eventId(event.id), m_tint(issueLevelStyle(event.level).tint) {
  setObjectName(QStringLiteral("issueCard"));
  const IssueLevelStyle style = issueLevelStyle(event.level);
  auto* layout = components::hstack(this, 14);
  layout->setContentsMargins(12, 12, 12, 12);
  m_glyph = new SettingsGlyph(style.symbol);
  layout->addWidget(m_glyph, 0, Qt::AlignTop);

  auto* column = components::vstack(6);
  auto* topLine = components::hstack(8);
  auto* code = new CompanionText(app::readableExcerpt(event.code), TextStyle::headline);
  code->setObjectName(QStringLiteral("issueCode"));
  topLine->addWidget(code, 1, Qt::AlignBaseline);
  // Widens the gap before the time from 8 to 12: the spacer adds 12 - 8 = 4 to the layout's own
  // spacing.
  topLine->addSpacing(12 - topLine->spacing());
  m_time = new CompanionText(texts::relativeTime(event.occurredAt, now), TextStyle::caption, std::nullopt,
                             TextTone::secondary);
  m_time->setObjectName(QStringLiteral("issueTime"));
  // The time keeps its full width; in a narrow row the code beside it gives way.
  m_time->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  topLine->addWidget(m_time, 0, Qt::AlignBaseline);
  column->addLayout(topLine);
  auto* message = new CompanionText(app::readableExcerpt(event.message), TextStyle::callout, std::nullopt, TextTone::secondary,
                                    CompanionText::Mode::wrapping);
  message->setObjectName(QStringLiteral("issueMessage"));
  column->addWidget(message);
  m_pill = new components::CompanionStatusPill(texts::issueLevelTitle(event.level),
                                               components::tintColour(style.tint));
  m_pill->setObjectName(QStringLiteral("issueLevelPill"));
  // The level is the companion's word: any length is elided.
  m_pill->setMaximumWidth(240);
  column->addWidget(m_pill, 0, Qt::AlignLeft);
  layout->addLayout(column, 1);
  // Reads the texts back from the labels, so assistive technology gets the same excerpts that are
  // shown.
  setAccessibleName(code->text());
  setAccessibleDescription(message->text());
}

QString SettingsIssueCard::timeText() const { return m_time->text(); }

void SettingsIssueCard::changeEvent(QEvent* event) {
  // The level's colour follows the appearance.
  if (components::isAppearanceChange(event))
    m_pill->setTint(components::tintColour(m_tint));
  // The base class still has to see the event, whether or not the pill was recoloured.
  QWidget::changeEvent(event);
}

}  // namespace vc::macos::settings
