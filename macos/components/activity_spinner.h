// An indeterminate circular progress indicator at the small control size.
#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

namespace vc::macos::components {

class ActivitySpinner : public QWidget {
  Q_OBJECT

 public:
  explicit ActivitySpinner(QWidget* parent = nullptr);
  // A fixed colour (the QR well's black tint); otherwise the secondary text colour.
  void setColor(const QColor& colour);
  QSize sizeHint() const override { return {16, 16}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer* m_timer;
  QColor m_colour;
  int m_step = 0;
};

}  // namespace vc::macos::components
