// The pairing QR image, scaled without smoothing so its modules stay sharp.
#pragma once

#include <QImage>
#include <QWidget>

namespace vc::macos::onboarding {

class QRImageView : public QWidget {
  Q_OBJECT

 public:
  QRImageView(int edge, QWidget* parent = nullptr);
  void setImage(const QImage& image);
  QImage image() const { return m_image; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage m_image;
};

}  // namespace vc::macos::onboarding
