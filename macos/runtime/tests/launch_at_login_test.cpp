/*
 * Checks how the login-item manager turns a status number into a flag and a sentence, passes on a
 * refused change and works over a real autostart entry. Two tests steer a fake through its public
 * fields and read back the calls it recorded; the third goes through the file system, so its steps
 * must run in order.
 */
#include "macos/runtime/launch_at_login_manager.h"

#include "macos/testing/platform_fakes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vc::macos::runtime {
namespace {

TEST(LaunchAtLoginManager, StatusGivesTheFlagAndTheSentence) {
  // Only 1 sets the flag. 4 and -1 lie on either side of the known range 0 to 3 and must give the
  // fallback sentence.
  const struct {
    int status;
    bool enabled;
    const char* text;
  } cases[] = {
      {0, false, "The app will stay manual until you enable start at login."},
      {1, true, "Velmarin Connect launches automatically when you log in."},
      {2, false, "macOS still needs you to approve this app in Login Items."},
      {3, false, "Move the app into Applications before enabling start at login."},
      {4, false, "Start at login availability is unknown."},
      {-1, false, "Start at login availability is unknown."},
  };
  testing::FakeLoginItems items;
  LaunchAtLoginManager manager(items);
  for (const auto& c : cases) {
    // The manager outlives each change of status, so both getters have to ask the item again on
    // every call.
    items.statusValue = c.status;
    EXPECT_EQ(manager.isEnabled(), c.enabled) << c.status;
    EXPECT_EQ(manager.statusText(), c.text) << c.status;
  }
}

TEST(LaunchAtLoginManager, ARefusalCarriesTheSystemsSentenceUnchanged) {
  testing::FakeLoginItems items;
  LaunchAtLoginManager manager(items);
  items.failure = platform::AppError::system("Operation not permitted");
  const platform::AppError error = manager.setEnabled(false);
  EXPECT_TRUE(error.is(LaunchAtLoginError::domain, platform::ErrorCode::OperationFailed));
  EXPECT_EQ(error.message(), "Operation not permitted");
  EXPECT_EQ(items.calls, QStringList{"unregister"});

  // An empty error converts to false, so EXPECT_FALSE means success here. The call list is not
  // cleared in between and shows one call per request.
  items.failure = {};
  EXPECT_FALSE(manager.setEnabled(true));
  EXPECT_EQ(items.calls, (QStringList{"unregister", "register"}));
  EXPECT_EQ(LaunchAtLoginError::unsupportedOS().message(), "Start at login needs macOS 13 or newer.");
}

TEST(LaunchAtLoginManager, OverTheXdgAutostartEntry) {
  // The test main gives this program a private XDG_CONFIG_HOME.
  platform::XdgAutostartLoginItems items("/usr/bin/velmarin");
  LaunchAtLoginManager manager(items);
  EXPECT_FALSE(manager.isEnabled());
  ASSERT_FALSE(manager.setEnabled(true));
  EXPECT_TRUE(manager.isEnabled());
  EXPECT_TRUE(QFile::exists(QDir::homePath() + "/.config/autostart/velmarin-connect.desktop"));
  ASSERT_FALSE(manager.setEnabled(false));
  EXPECT_EQ(manager.statusText(), "The app will stay manual until you enable start at login.");
}

}  // namespace
}  // namespace vc::macos::runtime
