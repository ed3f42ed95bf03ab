// One diagnostic event as a row of the settings window: a glyph and a pill
// coloured by the event's level, its code, when it happened, and its message.
#pragma once

#include "macos/app/status_tint.h"
#include "macos/model/health_records.h"

#include <QDateTime>
#include <QWidget>

namespace vc::macos::components {
class CompanionStatusPill;
class CompanionText;
}  // namespace vc::macos::components

namespace vc::macos::settings {

class SettingsGlyph;

struct IssueLevelStyle {
  QString symbol;
  app::StatusTint tint;
};
// The level lower-cased (not trimmed): errors red, warnings orange, anything else information.
IssueLevelStyle issueLevelStyle(const QString& level);

class SettingsIssueCard : public QWidget {
  Q_OBJECT

 public:
  // now: the moment the relative time is worked out against.
  SettingsIssueCard(const model::DiagnosticEvent& event, const QDateTime& now, QWidget* parent = nullptr);

  QString eventId() const { return m_eventId; }
  SettingsGlyph* glyph() const { return m_glyph; }
  components::CompanionStatusPill* levelPill() const { return m_pill; }
  QString timeText() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  QString m_eventId;
  app::StatusTint m_tint;
  SettingsGlyph* m_glyph;
  components::CompanionText* m_time;
  components::CompanionStatusPill* m_pill;
};

}  // namespace vc::macos::settings
