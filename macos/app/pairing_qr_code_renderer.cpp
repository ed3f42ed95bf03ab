#include "macos/app/pairing_qr_code_renderer.h"

#include <qrencode.h>

#include <memory>

namespace vc::macos::app {
namespace {

// Four light modules around the symbol, so scanners find it on any background.
constexpr int kQuietZone = 4;

struct QRcodeDeleter {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

std::optional<QImage> PairingQRCodeRenderer::image(const QString& text, int dimension) {
  if (text.trimmed().isEmpty() || dimension < 1) return std::nullopt;
  const QByteArray bytes = text.toUtf8();
  std::unique_ptr<QRcode, QRcodeDeleter> code(
      QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M));
  if (!code) return std::nullopt;

  const int modules = code->width;
  const int side = modules + 2 * kQuietZone;
  QImage symbol(side, side, QImage::Format_Grayscale8);
  symbol.fill(255);
  for (int y = 0; y < modules; ++y) {
    uchar* line = symbol.scanLine(y + kQuietZone);
    for (int x = 0; x < modules; ++x)
      if (code->data[y * modules + x] & 1) line[x + kQuietZone] = 0;
  }
  // Nearest-neighbour scaling keeps the module edges sharp.
  return symbol.scaled(dimension, dimension, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

}  // namespace vc::macos::app
