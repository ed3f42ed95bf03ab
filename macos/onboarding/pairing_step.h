// The second guided-setup step: start pairing, then the code, its expiry time
// and the QR image while the phone approves, then the paired confirmation.
#pragma once

#include <QWidget>

class QPushButton;

namespace vc::macos::app {
class CompanionAppModel;
}

namespace vc::macos::components {
class CompanionText;
}  // namespace vc::macos::components

namespace vc::macos::onboarding {

class CompanionStepFooter;
class QRImageView;

class PairingStep : public QWidget {
  Q_OBJECT

 public:
  explicit PairingStep(app::CompanionAppModel& model, QWidget* parent = nullptr);
  void sync();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  QWidget* makeUnpairedBlock();
  QWidget* makePendingBlock();
  QWidget* makePairedBlock();

  app::CompanionAppModel& m_model;
  QWidget* m_unpaired = nullptr;
  QWidget* m_pending = nullptr;
  QWidget* m_paired = nullptr;
  components::CompanionText* m_code = nullptr;
  components::CompanionText* m_expiry = nullptr;
  QRImageView* m_qrImage = nullptr;
  components::CompanionText* m_companionId = nullptr;
  CompanionStepFooter* m_footer = nullptr;
};

}  // namespace vc::macos::onboarding
