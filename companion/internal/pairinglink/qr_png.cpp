#include "companion/internal/pairinglink/qr_png.h"

#include <png.h>
#include <qrencode.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "companion/internal/pairinglink/links.h"

namespace vc::pairinglink {
namespace {

using base::Error;

constexpr int kQuietZone = 4;  // modules of light border on each side
constexpr unsigned char kDark = 0x00;
constexpr unsigned char kLight = 0xff;

struct QRcodeFree {
  void operator()(QRcode* q) const { QRcode_free(q); }
};

// One grey byte per pixel: each module drawn `scale` pixels wide, the
// symbol and its quiet zone centred in a square of `side` pixels.
std::vector<unsigned char> render(const QRcode& qr, size_t side, size_t scale) {
  const size_t modules = static_cast<size_t>(qr.width);
  const size_t total = modules + 2 * kQuietZone;
  const size_t offset = (side - total * scale) / 2;
  std::vector<unsigned char> pixels(side * side, kLight);
  for (size_t my = 0; my < modules; ++my) {
    for (size_t mx = 0; mx < modules; ++mx) {
      if (!(qr.data[my * modules + mx] & 1)) continue;  // bit 0: dark module
      const size_t top = offset + (my + kQuietZone) * scale;
      const size_t left = offset + (mx + kQuietZone) * scale;
      for (size_t y = top; y < top + scale; ++y) std::fill_n(pixels.begin() + y * side + left, scale, kDark);
    }
  }
  return pixels;
}

base::Result<std::string> writePng(const std::vector<unsigned char>& pixels, size_t side) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(side);
  image.height = static_cast<png_uint_32>(side);
  image.format = PNG_FORMAT_GRAY;
  png_alloc_size_t bytes = 0;
  const auto stride = static_cast<png_int_32>(side);
  if (!png_image_write_to_memory(&image, nullptr, &bytes, 0, pixels.data(), stride, nullptr))
    return Error::New(image.message[0] ? image.message : "png encoding failed");
  std::string out(bytes, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &bytes, 0, pixels.data(), stride, nullptr))
    return Error::New(image.message[0] ? image.message : "png encoding failed");
  out.resize(bytes);
  return out;
}

}  // namespace

base::Result<std::string> QRPNG(std::string_view code, int size) {
  auto links = Build(code);
  if (!links.ok()) return links.error();
  if (size <= 0) size = kDefaultQRSize;

  // Byte mode keeps the link's case; the string API would upper-case it
  // unless asked not to.
  const std::string& url = links->web_url;
  errno = 0;
  std::unique_ptr<QRcode, QRcodeFree> qr(
      QRcode_encodeData(static_cast<int>(url.size()), reinterpret_cast<const unsigned char*>(url.data()), 0,
                        QR_ECLEVEL_M));
  if (!qr) return Error::Wrap("encode pairing qr", Error::New(errno ? std::strerror(errno) : "qr encoding failed"));

  const size_t total = static_cast<size_t>(qr->width) + 2 * kQuietZone;
  const size_t side = std::max(static_cast<size_t>(size), total);
  const size_t scale = std::max<size_t>(1, side / total);
  try {
    auto png = writePng(render(*qr, side, scale), side);
    if (!png.ok()) return Error::Wrap("encode pairing qr", png.error());
    return png;
  } catch (const std::bad_alloc&) {
    return Error::Wrap("encode pairing qr", Error::New("image too large"));
  }
}

}  // namespace vc::pairinglink
