#include "companion/internal/pairinglink/qr_png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "companion/internal/pairinglink/links.h"

namespace vc::pairinglink {
namespace {

struct Gray {
  unsigned width = 0, height = 0;
  std::vector<unsigned char> pixels;
  unsigned char at(unsigned x, unsigned y) const { return pixels[y * width + x]; }
};

// Reads the PNG back with libpng into one grey byte per pixel.
Gray decodePng(const std::string& png) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  Gray g;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    ADD_FAILURE() << "not a PNG: " << image.message;
    return g;
  }
  image.format = PNG_FORMAT_GRAY;
  g.width = image.width;
  g.height = image.height;
  g.pixels.resize(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, g.pixels.data(), 0, nullptr)) << image.message;
  return g;
}

// The text zbarimg reads from the image, as the phone's camera would.
std::string scan(const std::string& png) {
  char path[] = "/tmp/vc-pairing-qr-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, png.data(), png.size()), static_cast<ssize_t>(png.size()));
  close(fd);
  std::string out;
  if (FILE* p = popen(("zbarimg --raw -q " + std::string(path) + " 2>/dev/null").c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  unlink(path);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(QRPNG, DecodesToTheExactWebLinkAtEverySize) {
  const std::string link = Build("abc123")->web_url;
  struct Case {
    int asked;
    unsigned want_side;
  };
  for (const Case& c : {Case{0, 320}, Case{-5, 320}, Case{320, 320}, Case{333, 333}, Case{600, 600}}) {
    SCOPED_TRACE(c.asked);
    auto png = QRPNG("abc-123", c.asked);
    ASSERT_TRUE(png.ok()) << png.error().Text();
    Gray g = decodePng(*png);
    EXPECT_EQ(g.width, c.want_side);
    EXPECT_EQ(g.height, c.want_side);
    EXPECT_EQ(scan(*png), link);
  }
}

TEST(QRPNG, DrawsDarkModulesInsideALightQuietZone) {
  auto png = QRPNG("ABC-123", 320);
  ASSERT_TRUE(png.ok());
  Gray g = decodePng(*png);
  ASSERT_EQ(g.width, 320u);
  size_t dark = 0;
  for (unsigned char v : g.pixels) {
    ASSERT_TRUE(v == 0 || v == 255) << "only two shades";
    dark += v == 0;
  }
  EXPECT_GT(dark, g.pixels.size() / 5);
  // The link needs a version-5 symbol (37 modules); with its quiet zone that
  // is 45 modules of 7 px each, so the outer 28 px are light.
  for (unsigned i = 0; i < g.width; ++i)
    for (unsigned d = 0; d < 28; ++d) {
      ASSERT_EQ(g.at(i, d), 255) << i << "," << d;
      ASSERT_EQ(g.at(d, i), 255) << d << "," << i;
      ASSERT_EQ(g.at(i, g.height - 1 - d), 255);
      ASSERT_EQ(g.at(g.width - 1 - d, i), 255);
    }
}

TEST(QRPNG, GrowsRatherThanFailsWhenTheSymbolDoesNotFit) {
  auto png = QRPNG("ABC123", 10);
  ASSERT_TRUE(png.ok()) << png.error().Text();
  Gray g = decodePng(*png);
  EXPECT_GT(g.width, 10u);
  EXPECT_EQ(g.width, g.height);
  EXPECT_EQ(scan(*png), Build("ABC123")->web_url);
}

TEST(QRPNG, ReturnsTheCodeErrorUnchanged) {
  auto png = QRPNG("abc", 320);
  ASSERT_FALSE(png.ok());
  EXPECT_EQ(png.error().Text(), "pairing code must be 6 letters or digits");
}

}  // namespace
}  // namespace vc::pairinglink
