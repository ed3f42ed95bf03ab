// The dashboard's pairing card: the pairing state in words and the one set of
// buttons that fits it (start; open the popup, open on phone or cancel; unpair).
#pragma once

#include "macos/components/companion_surfaces.h"

class QPushButton;

namespace vc::macos::app {
class CompanionAppModel;
}
namespace vc::macos::components {
class CompanionStatusPill;
class CompanionText;
}  // namespace vc::macos::components

namespace vc::macos::dashboard {

class DashboardPairingCard : public components::CompanionSurfaceCard {
  Q_OBJECT

 public:
  explicit DashboardPairingCard(app::CompanionAppModel& model, QWidget* parent = nullptr);
  void sync();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  app::CompanionAppModel& m_model;
  components::CompanionStatusPill* m_pill;
  components::CompanionText* m_description;
  components::CompanionText* m_detail;
  QWidget* m_pendingActions;
  QWidget* m_pairedActions;
  QWidget* m_unpairedActions;
  QPushButton* m_openOnPhone;
};

}  // namespace vc::macos::dashboard
