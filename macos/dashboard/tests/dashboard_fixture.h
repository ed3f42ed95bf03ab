// A state object on fakes, staged through its setters, records to stage, and
// the look-ups the dashboard views' tests share.
#pragma once

#include "macos/app/companion_app_model.h"
#include "macos/app/testing/app_fakes.h"
#include "macos/components/companion_palette.h"
#include "macos/testing/widget_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Failure messages show texts as texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace vc::macos::dashboard {

using vc::macos::testing::client;
using vc::macos::testing::inBothAppearances;
using vc::macos::testing::setAppearance;

class DashboardFixture : public ::testing::Test {
 protected:
  DashboardFixture();
  ~DashboardFixture() override;

  static model::RuntimeSnapshot runtimeWith(model::PairingStatus status, QList<model::ClientConfig> clients = {});
  static model::HealthSummary healthyLocalAndRelay();
  // Three clients, one of each type, one failing and one over TLS.
  static QList<model::ClientConfig> threeClients();
  // Waits until the actions buttons started have ended.
  void waitForActions();

  vc::macos::testing::FakeAppEnvironment m_env;
  std::unique_ptr<app::CompanionAppModel> m_model;
};

template <typename T>
T* shown(const QWidget* root, const char* name) {
  return vc::macos::testing::findShown<T>(root, QString::fromLatin1(name));
}

}  // namespace vc::macos::dashboard
