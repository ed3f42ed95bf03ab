// A state object on fakes, staged through its setters, and records to stage.
#pragma once

#include "macos/app/companion_app_model.h"
#include "macos/app/testing/app_fakes.h"
#include "macos/components/companion_palette.h"
#include "macos/testing/widget_test_support.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <memory>

namespace vc::macos::onboarding {

using vc::macos::testing::client;
using vc::macos::testing::inBothAppearances;
using vc::macos::testing::setAppearance;

class OnboardingFixture : public ::testing::Test {
 protected:
  OnboardingFixture();
  ~OnboardingFixture() override;

  // Code and expiry are left unset by default, which stages a pairing whose details have not
  // arrived yet.
  static model::RuntimeSnapshot runtimeWith(model::PairingStatus status, std::optional<QString> code = std::nullopt,
                                            std::optional<QDateTime> expiresAt = std::nullopt);
  static QImage qrImage();

  // Must stay declared before m_model: the constructor calls makeModel() on it, and members are
  // built in declaration order and destroyed in reverse, so the model goes before its environment.
  vc::macos::testing::FakeAppEnvironment m_env;
  std::unique_ptr<app::CompanionAppModel> m_model;
};

}  // namespace vc::macos::onboarding
