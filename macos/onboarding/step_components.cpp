/*
 * Provides the heading, the footer and the progress view that the setup steps share, driven by
 * values handed in from outside. The footer keeps the last StepFooterValues, and its buttons look
 * up their callback there when pressed. The progress view keeps labels, selection, completed count
 * and progress from setState(), and derives marks, colours and the painted bar from those fields.
 * Both apply new values to existing widgets, and the progress view rebuilds its items only when
 * the labels change.
 */
#include "macos/onboarding/step_components.h"

#include "macos/components/companion_buttons.h"
#include "macos/components/companion_palette.h"
#include "macos/components/companion_text.h"
#include "macos/onboarding/onboarding_texts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vc::macos::onboarding {

using components::ButtonStyle;
using components::companionFont;
using components::CompanionPalette;
using components::CompanionText;
using components::ControlSize;
using components::styleButton;
using components::TextStyle;
using components::TextTone;

// The three texts are created without a parent; adding them to the layout below makes this widget
// their owner.
CompanionStepHeading::CompanionStepHeading(const QString& eyebrow, const QString& title, const QString& subtitle,
                                           QWidget* parent)
    : QWidget(parent),
      m_eyebrow(new CompanionText(eyebrow, TextStyle::caption, QFont::DemiBold, TextTone::secondary)),
      m_title(new CompanionText(title, TextStyle::largeTitle, QFont::Bold, TextTone::primary,
                                CompanionText::Mode::wrapping)),
      m_subtitle(new CompanionText(subtitle, TextStyle::title3, std::nullopt, TextTone::secondary,
                                   CompanionText::Mode::wrapping)) {
  m_eyebrow->setUpperCase(true);
  m_eyebrow->setObjectName(QStringLiteral("stepEyebrow"));
  m_title->setObjectName(QStringLiteral("stepTitle"));
  m_subtitle->setObjectName(QStringLiteral("stepSubtitle"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(m_eyebrow);
  layout->addWidget(m_title);
  layout->addWidget(m_subtitle);
}

// Connects the buttons once and leaves everything variable to setValues(). With default values
// Back and the secondary button are hidden and the primary button is enabled with an empty title.
CompanionStepFooter::CompanionStepFooter(StepFooterValues values, QWidget* parent)
    : QWidget(parent),
      m_back(new QPushButton(texts::back())),
      m_secondary(new QPushButton),
      m_primary(new QPushButton) {
  m_back->setObjectName(QStringLiteral("backButton"));
  m_secondary->setObjectName(QStringLiteral("secondaryButton"));
  m_primary->setObjectName(QStringLiteral("primaryButton"));
  styleButton(m_back, ButtonStyle::standard, ControlSize::large);
  styleButton(m_secondary, ButtonStyle::standard, ControlSize::large);
  styleButton(m_primary, ButtonStyle::prominent, ControlSize::large);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(m_back);
  // The stretch holds the other two buttons at the right edge, even when Back is hidden.
  layout->addStretch(1);
  layout->addWidget(m_secondary);
  layout->addWidget(m_primary);
  // The callbacks are read at the press, so a later setValues takes effect at once.
  connect(m_back, &QPushButton::clicked, this, [this] {
    if (m_values.backAction) m_values.backAction();
  });
  // Calling an empty std::function throws, hence the check before the call here and in the other
  // two handlers.
  connect(m_secondary, &QPushButton::clicked, this, [this] {
    if (m_values.secondaryAction) m_values.secondaryAction();
  });
  connect(m_primary, &QPushButton::clicked, this, [this] {
    if (m_values.primaryAction) m_values.primaryAction();
  });
  // Comes last because setValues() touches all three buttons.
  setValues(std::move(values));
}

// Replaces the whole set and merges nothing: a field the caller leaves out goes back to its
// default, so a step must pass its callbacks again each time.
void CompanionStepFooter::setValues(StepFooterValues values) {
  m_values = std::move(values);
  m_back->setVisible(m_values.showBack);
  // The button needs a title and an action. A title without a callback would give a button that
  // does nothing, and a callback alone is how ReadyStep says that no update is offered.
  const bool secondary = m_values.secondaryActionTitle.has_value() && bool(m_values.secondaryAction);
  m_secondary->setVisible(secondary);
  // Titles are plain text: a "&" must not turn into a keyboard mnemonic.
  const auto plain = [](QString title) { return title.replace(u'&', QStringLiteral("&&")); };
  // Doubling makes Qt draw one ampersand: "Save & Go" is stored as "Save && Go" and reads "Save &
  // Go".
  if (secondary) m_secondary->setText(plain(*m_values.secondaryActionTitle));
  m_primary->setText(plain(m_values.primaryTitle));
  m_primary->setEnabled(!m_values.primaryDisabled);
}

// The step item's dot.
class CompanionOnboardingProgressView::Dot : public QWidget {
 public:
  explicit Dot(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(10, 10); }
  void setColour(const QColor& colour) {
    m_colour = colour;
    update();
  }
  QColor colour() const { return m_colour; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_colour);
    painter.drawEllipse(rect());
  }

 private:
  // Has no useful value until setState() colours the new dot, which it does in the same call that
  // creates it.
  QColor m_colour;
};

namespace {
// Used for the top margin and for painting, so the space kept free and the bar drawn there stay in
// step.
constexpr int kBarHeight = 6;
constexpr int kBarToRow = 14;
}  // namespace

// The bar is not a widget: the view paints it itself in the strip left free above the row. The row
// stays empty until setState() supplies labels.
CompanionOnboardingProgressView::CompanionOnboardingProgressView(QWidget* parent)
    : QWidget(parent), m_row(new QWidget) {
  auto* layout = new QVBoxLayout(this);
  // 6 for the bar plus 14 of gap puts the row 20 below the top edge.
  layout->setContentsMargins(0, kBarHeight + kBarToRow, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(m_row);
  auto* row = new QHBoxLayout(m_row);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Rebuilds the items if the labels differ and then restyles them all, so a mere change of step
// keeps the existing widgets.
void CompanionOnboardingProgressView::setState(const QStringList& labels, int selectedIndex, int completedSteps,
                                               qreal progressValue) {
  if (labels != m_labels) {
    // Deleting a widget also takes it out of its layout and parent. The list must be cleared right
    // after, as it would otherwise hold dangling pointers.
    qDeleteAll(m_items);
    m_items.clear();
    m_labels = labels;
    for (int i = 0; i < labels.size(); ++i) {
      auto* item = new QWidget;
      auto* column = new QVBoxLayout(item);
      column->setContentsMargins(0, 0, 0, 0);
      column->setSpacing(8);
      auto* line = new QHBoxLayout;
      line->setSpacing(8);
      auto* dot = new Dot;
      dot->setObjectName(QStringLiteral("stepDot"));
      auto* label = new CompanionText(labels.at(i), TextStyle::caption);
      label->setObjectName(QStringLiteral("stepLabel"));
      line->addWidget(dot, 0, Qt::AlignVCenter);
      line->addWidget(label, 1, Qt::AlignVCenter);
      column->addLayout(line);
      auto* mark = new CompanionText(QString(), TextStyle::caption2, std::nullopt, TextTone::secondary);
      mark->setObjectName(QStringLiteral("stepMark"));
      column->addWidget(mark);
      // Ignoring the size hint stops a long label from claiming more width than its neighbours.
      item->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      m_row->layout()->addWidget(item);
      m_items.append(item);
    }
  }
  // These fields must be set before the loop, because markAt() and dotColourAt() read them.
  m_selected = selectedIndex;
  m_completed = completedSteps;
  m_progress = progressValue;
  for (int i = 0; i < m_items.size(); ++i) {
    // Being current is separate from the mark. With selection 1 and two steps completed, item 1
    // has a bold label but is marked done with a green dot.
    const bool current = i == m_selected;
    const Mark mark = markAt(i);
    m_items[i]->findChild<Dot*>()->setColour(dotColourAt(i));
    CompanionText* label = labelAt(i);
    label->setFont(companionFont(TextStyle::caption, current ? QFont::DemiBold : QFont::Medium));
    label->setTone(current ? TextTone::primary : TextTone::secondary);
    // The enum is passed as a number, done 0, now 1, next 2, so its order has to match what
    // progressMark() expects.
    markTextAt(i)->setText(texts::progressMark(int(mark)));
    m_items[i]->setAccessibleName(labels.at(i) + QStringLiteral(", ") + texts::progressMark(int(mark)));
  }
  update();
}

// Done is tested before now, so going back to a completed step does not unmark it: with three
// completed and index 1 selected, items 0 to 2 are done and item 3 is next.
CompanionOnboardingProgressView::Mark CompanionOnboardingProgressView::markAt(int index) const {
  if (index < m_completed) return Mark::done;
  if (index == m_selected) return Mark::now;
  return Mark::next;
}

QColor CompanionOnboardingProgressView::dotColourAt(int index) const {
  switch (markAt(index)) {
    case Mark::done: return CompanionPalette::systemGreen();
    case Mark::now: return CompanionPalette::systemBlue();
    case Mark::next: break;
  }
  return CompanionPalette::withAlpha(CompanionPalette::secondaryText(), 0.35);
}

// Looks up by object name because an item holds two CompanionText children. The index must be
// within the current items.
CompanionText* CompanionOnboardingProgressView::labelAt(int index) const {
  return m_items.at(index)->findChild<CompanionText*>(QStringLiteral("stepLabel"));
}

CompanionText* CompanionOnboardingProgressView::markTextAt(int index) const {
  return m_items.at(index)->findChild<CompanionText*>(QStringLiteral("stepMark"));
}

// The floor keeps a visible stub at low progress: at width 800 and progress 0.25 the fill is 200,
// at width 80 it would be 20 and becomes 24.
qreal CompanionOnboardingProgressView::fillWidth() const { return std::max(24.0, width() * m_progress); }

void CompanionOnboardingProgressView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(CompanionPalette::quaternaryFill());
  // The track goes first and the fill is painted over it. A radius of half the height, 3, gives
  // fully round ends.
  painter.drawRoundedRect(QRectF(0, 0, width(), kBarHeight), kBarHeight / 2.0, kBarHeight / 2.0);
  painter.setBrush(CompanionPalette::accent());
  painter.drawRoundedRect(QRectF(0, 0, fillWidth(), kBarHeight), kBarHeight / 2.0, kBarHeight / 2.0);
}

}  // namespace vc::macos::onboarding
