#include "macos/windows/settings_window_view.h"

#include "macos/app/companion_app_model.h"

namespace vc::macos::windows {

SettingsWindowView::SettingsWindowView(app::CompanionAppModel& model, QWidget* parent) : QWidget(parent), m_model(model) {}

void SettingsWindowView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the model's first start does anything; every show asks.
  m_model.startIfNeeded();
}

}  // namespace vc::macos::windows
