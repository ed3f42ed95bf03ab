/*
 * Builds the widgets that the settings cards are assembled from, arranging them with Qt box
 * layouts and painting the card, glyph tile and divider by hand. A row's constructor lays out
 * glyph, texts and an optional trailing widget in one horizontal layout; the toggle and action
 * rows pass null for the last and append their own control to that same layout afterwards. Cards
 * and grouped boxes hand out their layout, so callers fill them after construction. A user's press
 * leaves through a signal or a stored callback, while new values come in through setters that
 * write to the child widgets.
 */
#include "macos/settings/settings_components.h"

#include "macos/components/companion_buttons.h"
#include "macos/components/companion_palette.h"
#include "macos/components/companion_text.h"
#include "macos/components/surface_painting.h"
#include "macos/components/symbol_icon.h"
#include "macos/components/view_support.h"
#include "macos/settings/settings_symbols.h"
#include "macos/settings/settings_texts.h"

#include <QCheckBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace vc::macos::settings {

using components::CompanionPalette;
using components::CompanionText;
using components::TextStyle;
using components::TextTone;

SettingsSectionCard::SettingsSectionCard(bool emphasized, QWidget* parent) : QWidget(parent), m_emphasized(emphasized) {
  auto* layout = new QVBoxLayout(this);
  // Shadow room and padding add up: 4 + 16 = 20 at the left and right, 2 + 16 = 18 at the top, 6 +
  // 16 = 22 at the bottom. The body therefore sits 16 inside the painted shape, not 16 inside the
  // widget.
  layout->setContentsMargins(shadowMargins() + QMargins(kPadding, kPadding, kPadding, kPadding));
  layout->setSpacing(12);
}

// The cast is unchecked. It holds because the constructor installs a QVBoxLayout, so the card's
// layout must not be swapped for one that is no box layout.
QBoxLayout* SettingsSectionCard::contentLayout() const { return static_cast<QBoxLayout*>(layout()); }

// The order is left, top, right, bottom; the bottom is deepest because both shadows are offset
// downwards. The constructor and paintEvent() both use these margins, which keeps the body aligned
// with the painted shape.
QMargins SettingsSectionCard::shadowMargins() { return {4, 2, 4, 6}; }

void SettingsSectionCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The shape is smaller than the widget so that the shadow has somewhere to fall: a widget of 200
  // by 100 gets a shape of 192 by 92 at (4, 2).
  const QRectF shape = QRectF(rect()).marginsRemoved(shadowMargins());
  // Each number of the emphasized shadow is twice the plain one: 10 against 5, an offset of 4
  // against 2, an alpha of 10 against 5 out of 255.
  if (m_emphasized)
    components::paintRoundedShadow(painter, shape, kCornerRadius, 10, {0, 4}, QColor(0, 0, 0, 10));
  else
    components::paintRoundedShadow(painter, shape, kCornerRadius, 5, {0, 2}, QColor(0, 0, 0, 5));
  // The surface is painted after the shadow, so it covers the part that lies under the card.
  components::paintRoundedSurface(painter, shape, kCornerRadius, CompanionPalette::card(),
                                  m_emphasized ? CompanionPalette::emphasisBorder() : CompanionPalette::border(),
                                  borderWidth());
}

SettingsGroupedBox::SettingsGroupedBox(QWidget* parent) : InsetSurface(kCornerRadius, parent) {
  // With no spacing, rows and dividers touch, and the gaps seen come from the rows' own margins.
  components::vstack(this, 0);
}

QBoxLayout* SettingsGroupedBox::contentLayout() const { return static_cast<QBoxLayout*>(layout()); }

SettingsGlyph::SettingsGlyph(const QString& symbol, QWidget* parent) : QWidget(parent), m_symbol(symbol) {
  setFixedSize(kSize, kSize);
}

void SettingsGlyph::setSymbolName(const QString& symbol) {
  // Owners may set the same name on every refresh; returning early spares a repaint when nothing
  // changed.
  if (m_symbol == symbol) return;
  m_symbol = symbol;
  update();
}

void SettingsGlyph::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath tile;
  tile.addRoundedRect(QRectF(rect()), 9, 9);
  painter.fillPath(tile, CompanionPalette::inset());
  // A 13-point symbol, semibold, never tinted.
  const qreal edge = 15;
  // Centres the symbol in the tile: (28 - 15) / 2 = 6.5, so it spans 6.5 to 21.5 both ways.
  const QRectF box((width() - edge) / 2.0, (height() - edge) / 2.0, edge, edge);
  // The settings window's own symbols are tried first; a false result hands the same name, box and
  // colour to the shared symbol set.
  if (!paintSettingsSymbol(painter, m_symbol, box, CompanionPalette::secondaryText(), 1.3))
    components::SymbolIcon::paintSymbol(painter, m_symbol, box, CompanionPalette::secondaryText(), 1.3);
}

namespace {

// Title above a subtitle that wraps onto the lines it needs.
// The texts in a widget of their own, added top-aligned: a taller trailing
// element then leaves room below the texts, not between them.
QWidget* textBlock(QVBoxLayout* column) {
  // The block has no parent yet; the layout it is added to gives it one. setLayout() takes over
  // the column and makes its labels children of the block.
  auto* block = new QWidget;
  block->setLayout(column);
  return block;
}

// Creates both labels and returns them through the reference parameters, so that callers can
// rename or keep them. The returned column belongs to no widget, so a caller has to place it in
// one, as textBlock() does, for the labels to get an owner.
QVBoxLayout* titleColumn(CompanionText*& title, CompanionText*& subtitle, const QString& titleText,
                         const QString& subtitleText) {
  auto* column = components::vstack(4);
  title = new CompanionText(titleText, TextStyle::headline, std::nullopt, TextTone::primary,
                            CompanionText::Mode::wrapping);
  title->setObjectName(QStringLiteral("rowTitle"));
  subtitle = new CompanionText(subtitleText, TextStyle::callout, std::nullopt, TextTone::secondary,
                               CompanionText::Mode::wrapping);
  subtitle->setObjectName(QStringLiteral("rowSubtitle"));
  column->addWidget(title);
  column->addWidget(subtitle);
  return column;
}

}  // namespace

SettingsSectionHeader::SettingsSectionHeader(const QString& icon, const QString& title, const QString& subtitle,
                                             QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("sectionHeader"));
  auto* layout = components::hstack(this, 12);
  layout->addWidget(new SettingsGlyph(icon), 0, Qt::AlignTop);
  CompanionText* titleText = nullptr;
  CompanionText* subtitleText = nullptr;
  auto* column = titleColumn(titleText, subtitleText, title, subtitle);
  // These names replace the row names that titleColumn() gave the labels, so a lookup by object
  // name can tell a section's texts from a row's.
  titleText->setObjectName(QStringLiteral("sectionTitle"));
  subtitleText->setObjectName(QStringLiteral("sectionSubtitle"));
  layout->addWidget(textBlock(column), 1, Qt::AlignTop);
  setAccessibleName(title);
}

SettingsRow::SettingsRow(const QString& glyph, const QString& title, const QString& subtitle, QWidget* trailing,
                         QWidget* parent)
    : QWidget(parent), m_glyph(new SettingsGlyph(glyph)) {
  auto* layout = components::hstack(this, 14);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addWidget(m_glyph, 0, Qt::AlignTop);
  auto* column = titleColumn(m_title, m_subtitle, title, subtitle);
  // The text column keeps room for a few words before the trailing element squeezes it.
  m_title->setMinimumWidth(120);
  layout->addWidget(textBlock(column), 1, Qt::AlignTop);
  // A box layout counts its own spacing once across a spacer, so 16 - 14 = 2 here plus the usual
  // 14 gives a gap of 16 before the trailing element. It is added even when trailing is null, so a
  // control that a subclass appends later gets the same gap.
  layout->addSpacing(16 - layout->spacing());
  // Null means no trailing element. Otherwise the layout reparents the widget, and the row owns it
  // from then on.
  if (trailing) layout->addWidget(trailing, 0, Qt::AlignTop);
  setAccessibleName(title);
}

void SettingsRow::setGlyph(const QString& symbol) { m_glyph->setSymbolName(symbol); }
void SettingsRow::setSubtitle(const QString& subtitle) { m_subtitle->setText(subtitle); }
QString SettingsRow::title() const { return m_title->text(); }
QString SettingsRow::subtitle() const { return m_subtitle->text(); }

SettingsValueRow::SettingsValueRow(const QString& glyph, const QString& title, const QString& subtitle,
                                   QWidget* trailing, QWidget* parent)
    : SettingsRow(glyph, title, subtitle, trailing, parent) {}

namespace {

QCheckBox* makeToggle(const QString& title) {
  auto* toggle = new QCheckBox;
  toggle->setObjectName(QStringLiteral("rowToggle"));
  // The row's title names the toggle for assistive technology.
  toggle->setAccessibleName(title);
  return toggle;
}

QPushButton* makeOpenButton(const QString& title) {
  auto* button = new QPushButton(texts::open());
  button->setObjectName(QStringLiteral("rowOpenButton"));
  // The visible word is the same on each such button, so the row's title is added to tell them
  // apart when read aloud.
  button->setAccessibleName(texts::open() + QStringLiteral(": ") + title);
  components::styleButton(button, components::ButtonStyle::standard, components::ControlSize::small);
  return button;
}

}  // namespace

// The base row is built with a null trailing widget because m_toggle does not exist until the base
// constructor is done; the body then appends it to the row's layout.
SettingsToggleCard::SettingsToggleCard(const QString& glyph, const QString& title, const QString& subtitle,
                                       QWidget* parent)
    : SettingsRow(glyph, title, subtitle, nullptr, parent), m_toggle(makeToggle(title)) {
  static_cast<QBoxLayout*>(layout())->addWidget(m_toggle, 0, Qt::AlignTop);
  // clicked() is emitted for a press but not for setChecked(), so setOn() never comes back as a
  // user's change. The box has already flipped when the signal goes out; an owner that refuses the
  // change has to call setOn() with the old state.
  connect(m_toggle, &QCheckBox::clicked, this, &SettingsToggleCard::toggledByUser);
}

bool SettingsToggleCard::isOn() const { return m_toggle->isChecked(); }

void SettingsToggleCard::setOn(bool on) {
  // Blocks toggled() as well, for code that connects to the checkbox through toggle().
  const QSignalBlocker blocker(m_toggle);
  m_toggle->setChecked(on);
}

SettingsActionRow::SettingsActionRow(const QString& glyph, const QString& title, const QString& subtitle,
                                     std::function<void()> action, QWidget* parent)
    : SettingsRow(glyph, title, subtitle, nullptr, parent), m_button(makeOpenButton(title)) {
  static_cast<QBoxLayout*>(layout())->addWidget(m_button, 0, Qt::AlignTop);
  // The callback lives in the connection, which ends with the row. An empty std::function would
  // throw when called, hence the check.
  connect(m_button, &QPushButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

SettingsMetricTile::SettingsMetricTile(const QString& label, const QString& value, QWidget* parent)
    : InsetSurface(kCornerRadius, parent),
      m_label(new CompanionText(label, TextStyle::caption, QFont::Medium, TextTone::secondary)),
      m_value(new CompanionText(value, TextStyle::callout, QFont::DemiBold)) {
  m_label->setObjectName(QStringLiteral("metricLabel"));
  m_value->setObjectName(QStringLiteral("metricValue"));
  auto* layout = components::vstack(this, 5);
  layout->setContentsMargins(11, 10, 11, 10);
  layout->addWidget(m_label);
  layout->addWidget(m_value);
  // The tile grows in width only, so spare height in its container does not stretch it.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(label);
  setAccessibleDescription(value);
}

QString SettingsMetricTile::label() const { return m_label->text(); }
QString SettingsMetricTile::value() const { return m_value->text(); }

// The value is both shown and exposed as the accessible description; both must change together.
void SettingsMetricTile::setValue(const QString& value) {
  m_value->setText(value);
  setAccessibleDescription(value);
}

SettingsRowDivider::SettingsRowDivider(QWidget* parent) : QWidget(parent) {
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsRowDivider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The inset of 54 is the row's left margin, glyph and spacing: 12 + 28 + 14. A widget narrower
  // than that gets a width of zero instead of a negative one.
  painter.fillRect(QRect(kLeadingInset, 0, std::max(0, width() - kLeadingInset), 1),
                   CompanionPalette::withAlpha(CompanionPalette::secondaryText(), 0.25));
}

}  // namespace vc::macos::settings
