// The start-up screen: one large card with a spinner and two lines, shown
// until the companion first answers or an error arrives.
#pragma once

#include <QWidget>

namespace vc::macos::dashboard {

class CompanionBootstrapView : public QWidget {
  Q_OBJECT

 public:
  explicit CompanionBootstrapView(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace vc::macos::dashboard
