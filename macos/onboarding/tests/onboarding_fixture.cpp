/*
 * Gives each test a model built on a fake environment in the light appearance, and on teardown
 * waits for that model to go idle. Two static helpers make the runtime record and the image that
 * tests stage into it.
 */
#include "onboarding_fixture.h"

#include <QApplication>
#include <QPainter>
#include <QTest>

namespace vc::macos::onboarding {

using components::Appearance;
using components::CompanionPalette;

OnboardingFixture::OnboardingFixture() : m_model(m_env.makeModel()) { setAppearance(Appearance::light); }

OnboardingFixture::~OnboardingFixture() {
  // Actions a button started run to their end, so each test leaves nothing running.
  EXPECT_TRUE(QTest::qWaitFor([this] { return !m_model->isBusy() && !m_model->isCompletingOnboarding(); }, 10000))
      << "the test ended with the model still busy";
  // The override is set on the palette class, not on the fixture, so it would carry over into the
  // next test.
  CompanionPalette::setAppearanceOverride(std::nullopt);
}

model::RuntimeSnapshot OnboardingFixture::runtimeWith(model::PairingStatus status, std::optional<QString> code,
                                                      std::optional<QDateTime> expiresAt) {
  model::RuntimeSnapshot runtime;
  runtime.state = QStringLiteral("running");
  runtime.identity.displayName = QStringLiteral("Studio Mac");
  runtime.identity.agentVersion = QStringLiteral("1.4.0");
  runtime.identity.pairing.status = status;
  runtime.identity.pairing.code = std::move(code);
  runtime.identity.pairing.expiresAt = std::move(expiresAt);
  // The status is held in two places, which must agree.
  runtime.backendStatus.pairingStatus = status;
  return runtime;
}

QImage OnboardingFixture::qrImage() {
  // A checkerboard of 25 modules stands in for a rendered code.
  QImage image(25, 25, QImage::Format_RGB32);
  // Row 0 repeats black, white, white, black, white; row 1 starts at 3 % 5, so its first pixel is
  // white.
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 25; ++x) image.setPixel(x, y, ((x * 7 + y * 3) % 5 < 2) ? 0xff000000 : 0xffffffff);
  return image;
}

}  // namespace vc::macos::onboarding
