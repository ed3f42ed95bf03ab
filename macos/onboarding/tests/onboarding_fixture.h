// A state object on fakes, staged through its setters, and records to stage.
#pragma once

#include "macos/app/companion_app_model.h"
#include "macos/app/testing/app_fakes.h"
#include "macos/onboarding/companion_palette.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <memory>

namespace vc::macos::onboarding {

class OnboardingFixture : public ::testing::Test {
 protected:
  OnboardingFixture();
  ~OnboardingFixture() override;

  static model::RuntimeSnapshot runtimeWith(model::PairingStatus status, std::optional<QString> code = std::nullopt,
                                            std::optional<QDateTime> expiresAt = std::nullopt);
  static model::ClientConfig client(const QString& id, const QString& label, model::ClientType type,
                                    const QString& host, qint64 port, bool useTls = false,
                                    const QString& authState = QStringLiteral("unknown"),
                                    std::optional<QString> lastError = std::nullopt);
  static QImage qrImage();
  // Both appearances, for screenshots; restores light afterwards.
  template <typename F>
  void inBothAppearances(F&& paint) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
      setAppearance(appearance);
      paint(appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"));
    }
    setAppearance(Appearance::light);
  }
  static void setAppearance(Appearance appearance);

  vc::macos::testing::FakeAppEnvironment m_env;
  std::unique_ptr<app::CompanionAppModel> m_model;
};

}  // namespace vc::macos::onboarding
