// The pairing QR image, scaled without smoothing so its modules stay sharp.
// Given a smaller edge it may shrink to, it gives up the height its page lacks,
// so a page that would scroll fits the window while the code stays scannable.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

class QScrollArea;

namespace vc::macos::onboarding {

class QRImageView : public QWidget {
  Q_OBJECT

 public:
  // smallestEdge: the least edge to shrink to (0: always edge).
  QRImageView(int edge, int smallestEdge = 0, QWidget* parent = nullptr);
  void setImage(const QImage& image);
  QImage image() const { return m_image; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void scheduleFit();
  void fitToPage();

  QImage m_image;
  int m_largest;
  int m_smallest;
  QPointer<QScrollArea> m_page;
  bool m_fitScheduled = false;
};

}  // namespace vc::macos::onboarding
