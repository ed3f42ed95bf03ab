// A state object on fakes, staged through its setters, records to stage, and
// the look-ups the dashboard views' tests share.
#pragma once

#include "macos/app/companion_app_model.h"
#include "macos/app/testing/app_fakes.h"
#include "macos/onboarding/companion_palette.h"
#include "macos/testing/widget_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Failure messages show texts as texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace vc::macos::windows {

class DashboardFixture : public ::testing::Test {
 protected:
  DashboardFixture();
  ~DashboardFixture() override;

  static model::RuntimeSnapshot runtimeWith(model::PairingStatus status, QList<model::ClientConfig> clients = {});
  static model::ClientConfig client(const QString& id, const QString& label, model::ClientType type,
                                    const QString& host, qint64 port, bool useTls = false,
                                    const QString& authState = QStringLiteral("unknown"),
                                    std::optional<QString> lastError = std::nullopt);
  static model::HealthSummary healthyLocalAndRelay();
  // Three clients, one of each type, one failing and one over TLS.
  static QList<model::ClientConfig> threeClients();
  static void setAppearance(onboarding::Appearance appearance);
  // Both appearances, for screenshots; light again afterwards.
  template <typename F>
  void inBothAppearances(F&& paint) {
    for (const onboarding::Appearance appearance : {onboarding::Appearance::light, onboarding::Appearance::dark}) {
      setAppearance(appearance);
      paint(appearance == onboarding::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"));
    }
    setAppearance(onboarding::Appearance::light);
  }
  // Waits until the actions buttons started have ended.
  void waitForActions();

  vc::macos::testing::FakeAppEnvironment m_env;
  std::unique_ptr<app::CompanionAppModel> m_model;
};

template <typename T>
T* shown(const QWidget* root, const char* name) {
  return vc::macos::testing::findShown<T>(root, QString::fromLatin1(name));
}

}  // namespace vc::macos::windows
