// The settings window's own building blocks: the section card, the grouped
// box, the glyph tile, the section header, the three rows that share one
// layout (value, toggle, action), the metric tile and the indented divider.
// They take plain values and callbacks and read no model.
#pragma once

#include "macos/components/companion_surfaces.h"

#include <QWidget>

#include <functional>

class QBoxLayout;
class QCheckBox;
class QPushButton;

namespace vc::macos::components {
class CompanionText;
}

namespace vc::macos::settings {

class SettingsSectionCard : public QWidget {
  Q_OBJECT
  Q_PROPERTY(bool emphasized READ emphasized)

 public:
  static constexpr int kPadding = 16;
  static constexpr qreal kCornerRadius = 22;

  explicit SettingsSectionCard(bool emphasized, QWidget* parent = nullptr);
  bool emphasized() const { return m_emphasized; }
  // The card's body: a column with the given spacing, inside the padding.
  QBoxLayout* contentLayout() const;
  // Room around the card's shape for its shadow.
  static QMargins shadowMargins();
  qreal borderWidth() const { return m_emphasized ? 1.1 : 0.8; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool m_emphasized;
};

// An inset box around rows; the rows bring their own padding.
class SettingsGroupedBox : public components::InsetSurface {
  Q_OBJECT

 public:
  static constexpr qreal kCornerRadius = 16;
  explicit SettingsGroupedBox(QWidget* parent = nullptr);
  QBoxLayout* contentLayout() const;
};

class SettingsGlyph : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString symbolName READ symbolName)

 public:
  static constexpr int kSize = 28;
  explicit SettingsGlyph(const QString& symbol, QWidget* parent = nullptr);
  QString symbolName() const { return m_symbol; }
  void setSymbolName(const QString& symbol);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_symbol;
};

class SettingsSectionHeader : public QWidget {
  Q_OBJECT

 public:
  SettingsSectionHeader(const QString& icon, const QString& title, const QString& subtitle, QWidget* parent = nullptr);
};

// The layout the three rows share: glyph, title above a wrapping subtitle,
// then the trailing element at the row's trailing edge.
class SettingsRow : public QWidget {
  Q_OBJECT

 public:
  SettingsRow(const QString& glyph, const QString& title, const QString& subtitle, QWidget* trailing,
              QWidget* parent = nullptr);
  SettingsGlyph* glyph() const { return m_glyph; }
  void setGlyph(const QString& symbol);
  void setSubtitle(const QString& subtitle);
  QString title() const;
  QString subtitle() const;

 private:
  SettingsGlyph* m_glyph;
  components::CompanionText* m_title;
  components::CompanionText* m_subtitle;
};

class SettingsValueRow : public SettingsRow {
  Q_OBJECT

 public:
  SettingsValueRow(const QString& glyph, const QString& title, const QString& subtitle, QWidget* trailing,
                   QWidget* parent = nullptr);
};

// A row with a toggle. It shows what it is told (setOn) and reports the
// user's change (toggledByUser); the owner decides what the toggle shows next.
class SettingsToggleCard : public SettingsRow {
  Q_OBJECT

 public:
  SettingsToggleCard(const QString& glyph, const QString& title, const QString& subtitle, QWidget* parent = nullptr);
  QCheckBox* toggle() const { return m_toggle; }
  bool isOn() const;
  void setOn(bool on);

 Q_SIGNALS:
  void toggledByUser(bool on);

 private:
  QCheckBox* m_toggle;
};

// A row with an "Open" button that runs the action once per press.
class SettingsActionRow : public SettingsRow {
  Q_OBJECT

 public:
  SettingsActionRow(const QString& glyph, const QString& title, const QString& subtitle,
                    std::function<void()> action, QWidget* parent = nullptr);
  QPushButton* button() const { return m_button; }

 private:
  QPushButton* m_button;
};

class SettingsMetricTile : public components::InsetSurface {
  Q_OBJECT

 public:
  static constexpr qreal kCornerRadius = 14;
  SettingsMetricTile(const QString& label, const QString& value, QWidget* parent = nullptr);
  QString label() const;
  QString value() const;
  void setValue(const QString& value);
  components::CompanionText* valueText() const { return m_value; }

 private:
  components::CompanionText* m_label;
  components::CompanionText* m_value;
};

// A hairline that starts under the rows' text column.
class SettingsRowDivider : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kLeadingInset = 54;
  explicit SettingsRowDivider(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace vc::macos::settings
