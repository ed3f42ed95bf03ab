/*
 * Checks the companion's folder tree, update file names, installed-location rule and addresses.
 * The folder tests build CompanionPaths over fake app folders rooted in a temporary directory of
 * their own, so the real home is left alone and the tests share no state.
 */
#include "macos/runtime/companion_paths.h"

#include "macos/platform/install_location.h"

#include "macos/testing/platform_fakes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vc::macos::runtime {
namespace {

using testing::FakeAppFolders;

// The marker keeps a file that does not exist apart from an empty log, which reads as "".
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(CompanionPaths, EnsureDirectoriesBuildsTheTreeAndNeverTruncatesLogs) {
  QTemporaryDir root;
  FakeAppFolders folders(root.path());
  CompanionPaths paths(folders);
  // The returned error is true when something failed, so false means the whole tree was made.
  ASSERT_FALSE(paths.ensureDirectories());
  for (const QString& folder : {paths.dataDirectory(), paths.runtimeDirectory(), paths.logDirectory(),
                                paths.updatesDirectory()})
    EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
  EXPECT_EQ(readAll(paths.companionLog()), "");
  EXPECT_EQ(readAll(paths.installerLog()), "");
  EXPECT_EQ(paths.companionLog(), root.path() + "/data/Velmarin Connect/Logs/companion.log");
  EXPECT_EQ(paths.installedCompanion(), root.path() + "/data/Velmarin Connect/Runtime/velmarin-connect-companion");
  EXPECT_EQ(paths.versionMarker(), root.path() + "/data/Velmarin Connect/Runtime/runtime-version.txt");
  EXPECT_EQ(paths.updateResultFile(), root.path() + "/data/Velmarin Connect/Updates/last-update-result.txt");

  // A second call must find this line still there; opening the log with truncation would lose it.
  QFile log(paths.companionLog());
  ASSERT_TRUE(log.open(QIODevice::Append));
  log.write("line\n");
  log.close();
  ASSERT_FALSE(paths.ensureDirectories());
  EXPECT_EQ(readAll(paths.companionLog()), "line\n");
}

TEST(CompanionPaths, TheFirstFolderThatCannotBeMadeIsTheErrorAndStopsTheRest) {
  QTemporaryDir root;
  FakeAppFolders folders(root.path());
  CompanionPaths paths(folders);
  // The parent folder has to exist before the blocking file can be opened inside it.
  QDir().mkpath(paths.appDirectory());
  QFile blocker(paths.logDirectory());  // a file where "Logs" belongs
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const platform::AppError error = paths.ensureDirectories();
  ASSERT_TRUE(error);
  EXPECT_TRUE(error.message().contains("Logs"));
  // The updates folder is made after the logs folder, so its absence shows that the work stopped
  // at the first error.
  EXPECT_FALSE(QFileInfo::exists(paths.updatesDirectory()));
}

TEST(CompanionPaths, UpdateFileNamesCleanTheVersion) {
  QTemporaryDir root;
  FakeAppFolders folders(root.path());
  CompanionPaths paths(folders);
  // A blank version becomes "latest", outer spaces go, and a slash, colon or inner space each
  // become a dash: "1.2/3:4 5" gives "1.2-3-4-5". An inner tab stays.
  const struct {
    const char* version;
    const char* image;
  } cases[] = {
      {" 1.2.3 ", "VelmarinConnect-1.2.3.dmg"},
      {"", "VelmarinConnect-latest.dmg"},
      {" \n\t ", "VelmarinConnect-latest.dmg"},
      {"1.2/3:4 5", "VelmarinConnect-1.2-3-4-5.dmg"},
      {"1.2\t3", "VelmarinConnect-1.2\t3.dmg"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(paths.stagedUpdateDiskImage(c.version), paths.updatesDirectory() + "/" + c.image) << c.version;
  EXPECT_EQ(paths.installerScriptFile("2.0.0"), paths.updatesDirectory() + "/install-update-2.0.0.sh");
}

// Installed means where the desktop keeps programs: an Applications folder on
// macOS, an install prefix on Linux.
TEST(CompanionPaths, InstalledOnlyWhereTheDesktopKeepsPrograms) {
  using platform::Desktop;
  // The near misses fix the rule: case counts ("/applications"), whole folder names count
  // ("/usrlocal"), and ".local/bin" counts only under the home folder passed below. An
  // Applications folder means nothing on Linux.
  const struct {
    const char* path;
    Desktop desktop;
    bool installed;
  } cases[] = {
      {"/Applications/Velmarin Connect.app", Desktop::macos, true},
      {"/Users/anna/Applications/Velmarin Connect.app", Desktop::macos, true},
      {"/Users/anna/Downloads/Velmarin Connect.app", Desktop::macos, false},
      {"/Volumes/Velmarin Connect/Velmarin Connect.app", Desktop::macos, false},
      {"/applications/Velmarin Connect.app", Desktop::macos, false},
      {"/usr/bin", Desktop::linux, true},
      {"/usr/local/bin", Desktop::linux, true},
      {"/opt/velmarin-connect/bin", Desktop::linux, true},
      {"/home/anna/.local/bin", Desktop::linux, true},
      {"/home/anna/src/velmarin/build/companion/cmd/velmarin-connect-companion", Desktop::linux, false},
      {"/home/anna/Downloads/Applications/velmarin", Desktop::linux, false},
      {"/usrlocal/bin", Desktop::linux, false},
      {"/home/bob/.local/bin", Desktop::linux, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::isInstalledLocation(QString::fromUtf8(c.path), c.desktop, QStringLiteral("/home/anna")),
              c.installed)
        << c.path;

  QTemporaryDir root;
  FakeAppFolders folders(root.path());
  CompanionPaths paths(folders);
  for (const auto& c : cases) {
    // The bundle path changes after paths was built, so the answer must be worked out at each
    // call. Desktop and home are left to their defaults here, so this loop checks only that both
    // functions agree.
    folders.bundle = QString::fromUtf8(c.path);
    EXPECT_EQ(paths.isInstalledInApplications(), platform::isInstalledLocation(folders.bundle)) << c.path;
  }
}

TEST(CompanionAddresses, ProductionAddressesAndTheListenAddressAgree) {
  const CompanionAddresses a = CompanionAddresses::production();
  EXPECT_EQ(a.dashboardBaseURL().toString(), "http://127.0.0.1:46901");
  EXPECT_EQ(a.adminListenAddress(), "127.0.0.1:46901");
  EXPECT_EQ(a.manifestURL.toString(), "https://velmarin.example/connect/releases/companion.json");
  EXPECT_EQ(a.downloadsURL.toString(), "https://velmarin.example/downloads#sec-macos");
  // Changing the port in one place must move both addresses. A copy is changed, so the production
  // values stay as they were checked.
  CompanionAddresses test = a;
  test.endpoint.port = 5123;
  EXPECT_EQ(test.dashboardBaseURL().toString(), "http://127.0.0.1:5123");
  EXPECT_EQ(test.adminListenAddress(), "127.0.0.1:5123");
}

}  // namespace
}  // namespace vc::macos::runtime
