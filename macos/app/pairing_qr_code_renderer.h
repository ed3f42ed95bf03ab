// The pairing link as a QR image for the pairing views.
#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace vc::macos::app {

class PairingQRCodeRenderer {
 public:
  // A dimension x dimension black-on-white QR image (correction level M) of
  // the text's UTF-8 bytes, untrimmed; nothing for a blank text or when the
  // text does not fit a QR code.
  static std::optional<QImage> image(const QString& text, int dimension);
};

}  // namespace vc::macos::app
