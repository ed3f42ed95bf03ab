// The pairing popup: a dimmed backdrop over the window and one centred card
// with the code, the QR image, numbered instructions and a live countdown to
// the code's expiry. Closing it (backdrop, close button or Escape, "Done")
// only clears the model's isPairingOverlayPresented; the pairing stays pending.
#pragma once

#include "macos/onboarding/pairing_countdown.h"
#include "macos/platform/timer.h"

#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace vc::macos::app {
class CompanionAppModel;
}

namespace vc::macos::components {
class ActivitySpinner;
class CompanionStatusPill;
class CompanionSurfaceCard;
class CompanionText;
}  // namespace vc::macos::components

namespace vc::macos::onboarding {

class QRImageView;

class CompanionPairingOverlay : public QWidget {
  Q_OBJECT

 public:
  // The countdown reads the model's clock and redraws at its countdown tick.
  CompanionPairingOverlay(app::CompanionAppModel& model, QStringList pairingInstructions, QWidget* parent = nullptr);
  // now: the wall clock the countdown reads; tick: how often it redraws (1 s).
  CompanionPairingOverlay(app::CompanionAppModel& model, QStringList pairingInstructions,
                          std::function<QDateTime()> now, std::chrono::milliseconds tick = std::chrono::seconds(1),
                          QWidget* parent = nullptr);

  void sync();
  // Sets isPairingOverlayPresented to false (nothing when it already is).
  void close();
  std::optional<PairingCountdownSnapshot> countdownSnapshot(const QDateTime& at) const;
  static std::optional<QString> trimmedValue(const std::optional<QString>& text);
  bool isCountdownRunning() const;
  components::CompanionSurfaceCard* card() const { return m_card; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QWidget* makeHeader();
  QWidget* makeStatusPanel();
  QWidget* makePairingContent();
  QWidget* makeApprovalPanel();
  QWidget* makeQRPanel();
  QWidget* makeInactiveState();
  void syncCountdown();
  void placeCard();

  app::CompanionAppModel& m_model;
  QStringList m_instructions;
  std::function<QDateTime()> m_now;
  // The countdown's tick, on the model's timers.
  std::unique_ptr<platform::Timer> m_tick;
  std::chrono::milliseconds m_tickInterval;
  components::CompanionSurfaceCard* m_card = nullptr;
  components::CompanionText* m_deviceName = nullptr;
  QWidget* m_deviceRow = nullptr;
  QPushButton* m_closeButton = nullptr;
  QWidget* m_qrMark = nullptr;
  components::CompanionStatusPill* m_statusPill = nullptr;
  QWidget* m_statusPanel = nullptr;
  components::CompanionText* m_countdown = nullptr;
  components::CompanionText* m_expiresAt = nullptr;
  components::CompanionText* m_preparingTimer = nullptr;
  QWidget* m_pairingContent = nullptr;
  QWidget* m_codeBox = nullptr;
  QLabel* m_code = nullptr;
  QPushButton* m_openOnPhone = nullptr;
  QPushButton* m_copyLink = nullptr;
  QRImageView* m_qrImage = nullptr;
  QWidget* m_qrPlaceholder = nullptr;
  QWidget* m_inactiveState = nullptr;
};

}  // namespace vc::macos::onboarding
