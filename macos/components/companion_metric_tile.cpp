/*
 * Stacks a caption over a larger value on a rounded inset surface. The text widgets hold the only
 * copy of the label and value that the getters return, and each setter updates the shown text
 * together with its accessible counterpart.
 */
#include "macos/components/companion_metric_tile.h"

#include "macos/components/companion_text.h"

#include <QVBoxLayout>

namespace vc::macos::components {

// Both texts start without a parent; adding them to the tile's layout makes the tile their owner.
CompanionMetricTile::CompanionMetricTile(const QString& label, const QString& value, QWidget* parent)
    : InsetSurface(22, parent),
      m_label(new CompanionText(label, TextStyle::caption, QFont::Medium, TextTone::secondary)),
      m_value(new CompanionText(value, TextStyle::title3, QFont::DemiBold, TextTone::primary,
                               CompanionText::Mode::wrapping)) {
  m_label->setObjectName(QStringLiteral("metricLabel"));
  m_value->setObjectName(QStringLiteral("metricValue"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 18, 18, 18);
  layout->setSpacing(10);
  layout->addWidget(m_label);
  layout->addWidget(m_value);
  // A value wider than the tile wraps, and the tile grows with it: its height follows its width.
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setAccessibleName(label);
  setAccessibleDescription(value);
}

QString CompanionMetricTile::label() const { return m_label->text(); }
QString CompanionMetricTile::value() const { return m_value->text(); }

void CompanionMetricTile::setLabel(const QString& label) {
  m_label->setText(label);
  setAccessibleName(label);
}

// The value is exposed as the accessible description and the label as the name, so changing
// m_value directly would leave assistive tools with the old value.
void CompanionMetricTile::setValue(const QString& value) {
  m_value->setText(value);
  setAccessibleDescription(value);
}

}  // namespace vc::macos::components
