/*
 * Checks how a display name is chosen from the system's name readings, how names are reduced for
 * comparison, and when a stored name should give way to the computer name. The last decision
 * builds on the reduced form, so a change to canonicalize() also changes which stored names are
 * replaced.
 */
#include "macos/app/mac_device_name.h"

#include <gtest/gtest.h>

namespace vc::macos::app {
namespace {

// The order is computer, localized, host, local host, process; an empty pair of braces is a
// reading the system did not give.
SystemNameReadings names(std::optional<QString> computer, std::optional<QString> localized,
                         std::optional<QString> host, std::optional<QString> localHost, QString process) {
  return {std::move(computer), std::move(localized), std::move(host), std::move(localHost), std::move(process)};
}

TEST(MacDeviceName, ComputerNameTakesTheFirstNonBlankReadingTrimmed) {
  struct Case {
    SystemNameReadings readings;
    QString expected;
  } cases[] = {
      {names(" Studio Mac ", "Other", "h", {}, "p"), "Studio Mac"},
      {names("   ", "Anna's Mac", "h", {}, "p"), "Anna's Mac"},
      {names({}, {}, "\thost.example\n", {}, "p"), "host.example"},
      {names({}, " ", {}, "local-only", "proc"), "proc"},  // the local host name is no candidate
      {names({}, {}, {}, {}, "  "), "My Mac"},
  };
  for (const auto& c : cases) EXPECT_EQ(MacDeviceName::computerName(c.readings), c.expected) << c.expected.toStdString();
}

// Only a ".local" at the very start is cut, in either case: ".LOCALbox" gives "box", but
// "box.local" loses just its dot and gives "boxlocal".
TEST(MacDeviceName, CanonicalFormDropsALeadingLocalAndEverythingButLettersAndDigits) {
  struct Case {
    std::optional<QString> in;
    QString out;
  } cases[] = {
      {std::nullopt, ""},
      {QString("  MacBook-Pro.local "), "macbookprolocal"},
      {QString(".LOCALbox"), "box"},
      {QString("box.local"), "boxlocal"},
      {QString("Anna's MacBook Pro"), "annasmacbookpro"},
      {QString("---"), ""},
      {QString("Émile’s Mac 2"), "émilesmac2"},
      {QString("Caf\u0065\u0301"), "caf\u0065\u0301"},  // combining marks stay
  };
  for (const auto& c : cases) EXPECT_EQ(MacDeviceName::canonicalize(c.in), c.out) << c.out.toStdString();
}

TEST(MacDeviceName, PrefersTheComputerNameOverPlaceholdersAndHostNames) {
  const auto host = names("Studio", "Annas MacBook-Pro", "MacBook-Pro.local", "MacBook-Pro", "proc-host");
  EXPECT_TRUE(MacDeviceName::shouldPreferComputerName("", host));
  EXPECT_TRUE(MacDeviceName::shouldPreferComputerName("  \n", host));
  EXPECT_TRUE(MacDeviceName::shouldPreferComputerName("My Mac", host));
  EXPECT_TRUE(MacDeviceName::shouldPreferComputerName(" My Mac ", host));
  EXPECT_FALSE(MacDeviceName::shouldPreferComputerName("my mac", host));  // not the placeholder, no host name
  EXPECT_TRUE(MacDeviceName::shouldPreferComputerName("MacBook-Pro.local", host));
  EXPECT_TRUE(MacDeviceName::shouldPreferComputerName("MacBook-Pro", host));
  EXPECT_TRUE(MacDeviceName::shouldPreferComputerName("Anna's MacBook Pro", host));
  // Both sides are reduced before comparing: "PROC host" and the process reading "proc-host" each
  // become "prochost".
  EXPECT_TRUE(MacDeviceName::shouldPreferComputerName("PROC host", host));
  EXPECT_FALSE(MacDeviceName::shouldPreferComputerName("Studio", host));  // the computer name is not compared
  EXPECT_FALSE(MacDeviceName::shouldPreferComputerName("Living Room", host));

  // Punctuation only matches exactly when a host name has no letters or digits.
  EXPECT_FALSE(MacDeviceName::shouldPreferComputerName("---", host));
  // The localized and local host readings are absent here and reduce to an empty string, as "---"
  // does, so they match.
  EXPECT_TRUE(MacDeviceName::shouldPreferComputerName("---", names({}, {}, "h", {}, "p")));
}

}  // namespace
}  // namespace vc::macos::app
