// Real launches of the app in one private session, offscreen, against a
// scripted companion on a loopback port: a later launch hands over to the
// running app and ends before it shows a window or reads the companion; an
// app killed outright leaves nothing that keeps the next launch from serving.
#include "macos/app/tests/model_stub_companion.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace vc::macos::shell {
namespace {

class AppLaunches : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_home.isValid());
    const QString runtime = m_home.path() + "/runtime";
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The companion that answers reports the app's own version, so the app
    // neither installs nor starts one.
    QJsonObject state = testing::runtimeJson("unpaired", QString(), {});
    QJsonObject identity = state["identity"].toObject();
    identity["agent_version"] = QStringLiteral(VC_APP_VERSION);
    state["identity"] = identity;
    m_companion.setRuntime(state);

    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert("HOME", m_home.path());
    m_env.insert("XDG_CONFIG_HOME", m_home.path() + "/.config");
    m_env.insert("XDG_DATA_HOME", m_home.path() + "/.local/share");
    m_env.insert("XDG_CACHE_HOME", m_home.path() + "/.cache");
    m_env.insert("XDG_RUNTIME_DIR", runtime);
    m_env.insert("QT_QPA_PLATFORM", "offscreen");
    m_env.insert("VC_APP_TEST_PORT", QString::number(m_companion.url().port()));
  }

  void TearDown() override {
    for (const auto& app : m_apps) {
      app->kill();
      app->waitForFinished(5000);
    }
  }

  QProcess& launch() {
    auto app = std::make_unique<QProcess>();
    app->setProcessEnvironment(m_env);
    app->start(QStringLiteral(VC_APP_PROGRAM), {QStringLiteral("--report-shown")});
    m_apps.push_back(std::move(app));
    return *m_apps.back();
  }

  // Waits until the app's standard output (or error) holds `text`.
  static bool waitFor(QProcess& app, QProcess::ProcessChannel channel, const QByteArray& text, QByteArray& seen) {
    return QTest::qWaitFor(
        [&] {
          app.setReadChannel(channel);
          seen += app.readAll();
          return seen.contains(text);
        },
        30000);
  }

  static bool endsWithZero(QProcess& app) {
    return app.waitForFinished(30000) && app.exitStatus() == QProcess::NormalExit && app.exitCode() == 0;
  }

  QTemporaryDir m_home;
  testing::StubCompanion m_companion;
  QProcessEnvironment m_env;
  std::vector<std::unique_ptr<QProcess>> m_apps;
};

TEST_F(AppLaunches, ALaterLaunchHandsOverToTheRunningApp) {
  QProcess& first = launch();
  QByteArray firstOut, firstErr;
  ASSERT_TRUE(waitFor(first, QProcess::StandardOutput, "shown ", firstOut)) << first.readAllStandardError().data();
  ASSERT_TRUE(QTest::qWaitFor([&] { return m_companion.count("/v1/runtime") > 0; }, 30000));

  QProcess& second = launch();
  ASSERT_TRUE(endsWithZero(second)) << second.readAllStandardError().data();
  EXPECT_FALSE(second.readAllStandardOutput().contains("shown"));
  ASSERT_TRUE(waitFor(first, QProcess::StandardError, "bringing the dashboard forward", firstErr));
  EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(AppLaunches, AnAppKilledOutrightLeavesTheSessionToTheNextLaunch) {
  QProcess& crashed = launch();
  QByteArray out, err;
  ASSERT_TRUE(waitFor(crashed, QProcess::StandardOutput, "shown ", out));
  crashed.kill();
  ASSERT_TRUE(crashed.waitForFinished(5000));
  ASSERT_TRUE(QFile::exists(m_env.value("XDG_RUNTIME_DIR") + "/velmarin-connect-app.socket"));

  QProcess& next = launch();
  out.clear();
  ASSERT_TRUE(waitFor(next, QProcess::StandardOutput, "shown ", out)) << next.readAllStandardError().data();
  QProcess& later = launch();
  ASSERT_TRUE(endsWithZero(later)) << later.readAllStandardError().data();
  ASSERT_TRUE(waitFor(next, QProcess::StandardError, "bringing the dashboard forward", err));
}

}  // namespace
}  // namespace vc::macos::shell
