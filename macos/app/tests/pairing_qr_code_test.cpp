/*
 * Renders links to QR images and reads them back with the external zbarimg program, so the tests
 * check what a scanner would get and not just that an image came out. The round trips need that
 * program on the PATH and are skipped without it.
 */
#include "macos/app/pairing_qr_code_renderer.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vc::macos::app {
namespace {

// zbarimg's raw reading of a PNG, or an empty text when it found nothing.
QByteArray decode(const QImage& image) {
  QTemporaryDir dir;
  const QString path = dir.filePath("qr.png");
  if (!image.save(path)) return {};
  QProcess zbar;
  // With -Sbinary the payload bytes come out as they are, with no newline added. The tests rely on
  // this because they compare the whole output, down to a link's own final newline.
  zbar.start("zbarimg", {"--raw", "-q", "-Sbinary", path});
  zbar.waitForFinished(20000);
  return zbar.readAllStandardOutput();
}

TEST(PairingQRCode, DecodesBackToTheLinkAtTheAskedSize) {
  if (QStandardPaths::findExecutable("zbarimg").isEmpty()) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
  const QString links[] = {
      "https://velmarin.example/pair?code=ABC-123&source=macos_app",
      "https://velmarin.example/pair?code=XYZ-987&source=macos_app&name=Caf%C3%A9%20Mac&padding=" + QString(180, 'x'),
  };
  for (const QString& link : links) {
    const auto image = PairingQRCodeRenderer::image(link, 220);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(220, 220));
    EXPECT_EQ(QString::fromUtf8(decode(*image)), link);
  }
}

TEST(PairingQRCode, EncodesTheUntrimmedTextAndRefusesBlankOnes) {
  EXPECT_FALSE(PairingQRCodeRenderer::image("", 220));
  EXPECT_FALSE(PairingQRCodeRenderer::image(" \n\t", 220));
  EXPECT_FALSE(PairingQRCodeRenderer::image(QString(8000, 'x'), 220));  // more than a QR code holds

  // The refusals above need no decoder, so they come before the skip and run on each machine.
  if (QStandardPaths::findExecutable("zbarimg").isEmpty()) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
  const auto image = PairingQRCodeRenderer::image("https://velmarin.example/pair?code=A\n", 220);
  ASSERT_TRUE(image);
  EXPECT_EQ(decode(*image), QByteArray("https://velmarin.example/pair?code=A\n"));
}

}  // namespace
}  // namespace vc::macos::app
