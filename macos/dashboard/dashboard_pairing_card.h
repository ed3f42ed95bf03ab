// The dashboard's pairing card: the pairing state in words and the one set of
// buttons that fits it (start; open the popup, open on phone or cancel; unpair).
#pragma once

#include "macos/components/companion_surfaces.h"

class QPushButton;

namespace vc::macos::app {
class CompanionAppModel;
}
namespace vc::macos::onboarding {
class CompanionStatusPill;
class CompanionText;
}  // namespace vc::macos::onboarding

namespace vc::macos::windows {

class DashboardPairingCard : public onboarding::CompanionSurfaceCard {
  Q_OBJECT

 public:
  explicit DashboardPairingCard(app::CompanionAppModel& model, QWidget* parent = nullptr);
  void sync();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  app::CompanionAppModel& m_model;
  onboarding::CompanionStatusPill* m_pill;
  onboarding::CompanionText* m_description;
  onboarding::CompanionText* m_detail;
  QWidget* m_pendingActions;
  QWidget* m_pairedActions;
  QWidget* m_unpairedActions;
  QPushButton* m_openOnPhone;
};

}  // namespace vc::macos::windows
