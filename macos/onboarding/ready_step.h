// The last guided-setup step: setup complete, four status tiles, the update
// action when one is offered, and "Open Dashboard".
#pragma once

#include <QWidget>

namespace vc::macos::app {
class CompanionAppModel;
}

namespace vc::macos::components {
class CompanionMetricTile;
}  // namespace vc::macos::components

namespace vc::macos::onboarding {

class CompanionStepFooter;

class ReadyStep : public QWidget {
  Q_OBJECT

 public:
  explicit ReadyStep(app::CompanionAppModel& model, QWidget* parent = nullptr);
  void sync();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  app::CompanionAppModel& m_model;
  components::CompanionMetricTile* m_routing = nullptr;
  components::CompanionMetricTile* m_presence = nullptr;
  components::CompanionMetricTile* m_clients = nullptr;
  components::CompanionMetricTile* m_healthy = nullptr;
  CompanionStepFooter* m_footer = nullptr;
};

}  // namespace vc::macos::onboarding
