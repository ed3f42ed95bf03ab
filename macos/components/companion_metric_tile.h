// A label above a value on an inset surface, stretched to its cell's width;
// a value too long for one line wraps rather than being cut.
#pragma once

#include "macos/components/companion_surfaces.h"

namespace vc::macos::components {

class CompanionText;

class CompanionMetricTile : public InsetSurface {
  Q_OBJECT

 public:
  CompanionMetricTile(const QString& label, const QString& value, QWidget* parent = nullptr);

  QString label() const;
  QString value() const;
  void setLabel(const QString& label);
  void setValue(const QString& value);

 private:
  CompanionText* m_label;
  CompanionText* m_value;
};

}  // namespace vc::macos::components
