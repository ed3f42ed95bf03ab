// Update downloads from a loopback stub, the installer script file and the launch.
#include "macos/runtime/companion_update_installer.h"

#include "companion/testing/daemons/stub_http_server.h"
#include "macos/testing/platform_fakes.h"
#include "macos/testing/raw_http_stub.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace vc::macos::runtime {
namespace {

using ::vc::testing::StubHttpServer;
using ::vc::testing::StubReply;
using ::vc::testing::StubRequest;

// The marker keeps a file that cannot be opened apart from an empty one, so a failed comparison
// shows which of the two it was.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class UpdateInstaller : public ::testing::Test {
 protected:
  // ensureDirectories() returns an error that tests true when something failed, so false means
  // success. The installer's calls below follow the same convention.
  void SetUp() override { ASSERT_FALSE(paths.ensureDirectories()); }

  platform::Result<QString> download(const QUrl& url) {
    // waitFor() runs the download to its end before returning, so the tests can look at the file
    // and the clock right afterwards.
    return QCoro::waitFor(installer.downloadDiskImage(url, image));
  }
  static QUrl at(quint16 port) { return QUrl(QString("http://127.0.0.1:%1/VelmarinConnect.dmg").arg(port)); }

  // The order of these members matters: each is built from earlier ones, with folders taking the
  // root's path, paths taking folders, and the installer and image path taking paths. Destruction
  // runs in reverse, so the temporary directory goes last, after everything that refers to files
  // in it.
  QTemporaryDir root;
  testing::FakeAppFolders folders{root.path()};
  CompanionPaths paths{folders};
  testing::FakeDetachedLauncher launcher;
  platform::Timings timings = testing::fastTimings();
  CompanionUpdateInstaller installer{{paths, launcher, timings}};
  QString image = paths.stagedUpdateDiskImage("2.0.0");
};

TEST_F(UpdateInstaller, AnySuccessStatusStoresTheBodyReplacingTheOldImage) {
  // Unlike the release feed, which takes only 200, a download also accepts 206.
  for (int status : {200, 206}) {
    QFile old(image);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // The old content is longer than the nine bytes that replace it. Writing over it without
    // truncating would leave its tail behind and fail the comparison below.
    old.write("an earlier, longer download");
    old.close();
    auto server = StubHttpServer::Start([status](const StubRequest&) { return StubReply{status, {}, "DMG-BYTES"}; });
    ASSERT_TRUE(server.ok());
    const auto result = download(at((*server)->port()));
    ASSERT_TRUE(result.ok()) << status << ": " << result.error().message().toStdString();
    EXPECT_EQ(result.value(), image);
    EXPECT_EQ(readAll(image), "DMG-BYTES");
  }
}

TEST_F(UpdateInstaller, OtherStatusesFailAndLeaveNoImage) {
  for (int status : {304, 404, 500}) {
    // These replies carry a body on purpose: an error page must not end up under the image's name.
    auto server = StubHttpServer::Start([status](const StubRequest&) { return StubReply{status, {}, "not an image"}; });
    ASSERT_TRUE(server.ok());
    const auto result = download(at((*server)->port()));
    ASSERT_FALSE(result.ok()) << status;
    EXPECT_TRUE(result.error().is(CompanionUpdateInstallerError::domain, platform::ErrorCode::DownloadFailed)) << status;
    EXPECT_EQ(result.error().message(), "The update download could not be completed.");
    EXPECT_FALSE(QFileInfo::exists(image));
  }
}

TEST_F(UpdateInstaller, ABodyCutShortFailsWithTheTransportsText) {
  // The header promises 100000 bytes, 13 arrive, and the connection closes. That has to count as a
  // failure, although the status was 200 and the body simply seems to end.
  testing::RawHttpStub cut("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nonly a little", /*holdOpen=*/false);
  const auto result = download(at(cut.port()));
  ASSERT_FALSE(result.ok());
  // The transport's own error comes through here, in contrast to the DownloadFailed given for a
  // bad status or a limit.
  EXPECT_EQ(result.error().domain(), platform::ErrorDomain::System);
  EXPECT_FALSE(result.error().message().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(image));
}

TEST_F(UpdateInstaller, AStalledDownloadFailsAfterTheIdleLimit) {
  // With the connection held open after the first bytes, there is no close to notice; only the
  // idle limit can end the wait.
  testing::RawHttpStub stalled("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nfirst bytes", /*holdOpen=*/true);
  QElapsedTimer clock;
  clock.start();
  const auto result = download(at(stalled.port()));
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().is(CompanionUpdateInstallerError::domain, platform::ErrorCode::DownloadFailed));
  // The 20 ms of slack allow for a timer that fires slightly early.
  EXPECT_GE(clock.elapsed(), timings.downloadIdleLimit.count() - 20);
  EXPECT_FALSE(QFileInfo::exists(image));
}

TEST_F(UpdateInstaller, ADownloadThatNeverEndsFailsAtTheTotalLimit) {
  // One byte every 50 ms: never idle for long, never done.
  testing::EndlessHttpStub trickle("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", "x",
                                   std::chrono::milliseconds(50));
  // At 50 ms a byte, the promised 100000 bytes would take 5000 seconds, so the total limit is what
  // ends the download. Each byte restarts the idle wait, which is why that limit alone would not
  // be enough.
  QElapsedTimer clock;
  clock.start();
  const auto result = download(at(trickle.port()));
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().is(CompanionUpdateInstallerError::domain, platform::ErrorCode::DownloadFailed));
  EXPECT_GE(clock.elapsed(), timings.downloadTotalLimit.count() * 9 / 10);  // a coarse timer may fire 5% early
  EXPECT_FALSE(QFileInfo::exists(image));
}

TEST_F(UpdateInstaller, ABodyOverTheSizeLimitFailsAndLeavesNoImage) {
  // The last value lowers the size limit to 256 KiB. Sixteen chunks of 16 KiB reach it and the
  // next one exceeds it, so the test needs little data; the values before it only fill the earlier
  // fields.
  CompanionUpdateInstaller small{{paths, launcher, timings, platform::ToolPaths::macOS(), "/bin/zsh", 256 * 1024}};
  for (const testing::HugeReplyHead& c : testing::hugeReplyHeads()) {
    testing::EndlessHttpStub huge(c.head, QByteArray(16 * 1024, 'D'));
    const auto result = QCoro::waitFor(small.downloadDiskImage(at(huge.port()), image));
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_TRUE(result.error().is(CompanionUpdateInstallerError::domain, platform::ErrorCode::DownloadFailed)) << c.name;
    EXPECT_FALSE(QFileInfo::exists(image)) << c.name;
    // Much more than the limit may leave the stub, since socket buffers fill before the client
    // stops. The bound only shows that it did stop.
    EXPECT_LT(huge.sent(), 8 * 1024 * 1024) << c.name;
  }
}

TEST_F(UpdateInstaller, AnAnswerThatIsNotHttpFails) {
  QFile local(root.path() + "/local.dmg");
  ASSERT_TRUE(local.open(QIODevice::WriteOnly));
  local.write("local");
  local.close();
  // The file exists and can be read, so the transfer itself could succeed. It must fail because a
  // local file gives no HTTP status to judge.
  const auto result = download(QUrl::fromLocalFile(local.fileName()));
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().is(CompanionUpdateInstallerError::domain, platform::ErrorCode::DownloadFailed));
}

TEST_F(UpdateInstaller, OnlyHttpsAddressesWithAHostAreTakenForAnInAppDownload) {
  EXPECT_TRUE(CompanionUpdateInstaller::isAcceptableDownloadURL(QUrl("https://velmarin.example/a.dmg")));
  // The rows cover other schemes, an https address whose host is empty, and a relative address
  // with no scheme at all.
  for (const char* url : {"http://velmarin.example/a.dmg", "file:///tmp/a.dmg", "https:///a.dmg", "ftp://x/a", "a.dmg"})
    EXPECT_FALSE(CompanionUpdateInstaller::isAcceptableDownloadURL(QUrl(url))) << url;
#ifndef Q_OS_MACOS
  EXPECT_FALSE(CompanionUpdateInstaller::supportsInAppInstall());
#endif
}

TEST_F(UpdateInstaller, WritesTheScriptExecutableAndStartsZshWithEightArguments) {
  const QString script = paths.installerScriptFile("2.0.0");
  ASSERT_FALSE(installer.writeInstallerScript(script));
  EXPECT_TRUE(readAll(script).startsWith("#!/bin/zsh\n"));
  // The mask keeps Qt's four permission groups, and the expected flags make 0x7755: everything for
  // owner and current user, read and execute for group and others. This matches Unix mode 0755,
  // without which the script could not be run directly.
  EXPECT_EQ(QFileInfo(script).permissions() & 0x7777,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser |
                QFileDevice::WriteUser | QFileDevice::ExeUser | QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                QFileDevice::ReadOther | QFileDevice::ExeOther);

  ASSERT_FALSE(installer.launchInstaller(script, 4242, "2.0.0", image, "/Applications/Velmarin Connect.app"));
  ASSERT_EQ(launcher.launches.size(), 1);
  const auto& launch = launcher.launches.front();
  EXPECT_EQ(launch.program, "/bin/zsh");
  // The order is a contract with the script. The shell takes the first argument as the script to
  // run, so inside it the process number is $1, the version $2, the image $3, the app $4, the log
  // $5, the result file $6 and the script's own path $7.
  EXPECT_EQ(launch.arguments, (QStringList{script, "4242", "2.0.0", image, "/Applications/Velmarin Connect.app",
                                           paths.installerLog(), paths.updateResultFile(), script}));
  EXPECT_EQ(launch.outputFile, paths.installerLog());
}

TEST_F(UpdateInstaller, AMissingLogStartsNothing) {
  // The removal has to succeed, which shows that the log already exists once the fixture is set
  // up. Launching relies on that and does not create the file itself.
  ASSERT_TRUE(QFile::remove(paths.installerLog()));
  const platform::AppError error = installer.launchInstaller("/x.sh", 1, "2.0.0", image, "/A.app");
  EXPECT_TRUE(error);
  // The error alone would not be enough: the missing log must be noticed before the launcher is
  // called.
  EXPECT_TRUE(launcher.launches.isEmpty());
}

TEST_F(UpdateInstaller, TheRealLauncherAppendsTheProgramsOutputToTheLog) {
  QFile log(paths.installerLog());
  ASSERT_TRUE(log.open(QIODevice::WriteOnly));
  log.write("earlier\n");
  log.close();
  platform::QProcessDetachedLauncher real;
  // Using /bin/sh lets the test run a real program on systems without zsh.
  CompanionUpdateInstaller withReal({paths, real, timings, platform::ToolPaths::macOS(), "/bin/sh"});
  QFile script(root.path() + "/print.sh");
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  // One line goes to each output stream, so both must reach the log. Printing $2 and $6 also
  // checks that the version and the result file arrive in their places.
  script.write("echo \"out $2\"; echo \"err $6\" >&2\n");
  script.close();
  ASSERT_FALSE(withReal.launchInstaller(script.fileName(), 1, "2.0.0", image, "/A.app"));
  // Detached: it is not our child, so wait for its lines to land.
  for (int i = 0; i < 200 && !readAll(paths.installerLog()).contains("err"); ++i) QThread::msleep(10);
  // The wait lasts at most 200 rounds of 10 ms, about two seconds. The script writes its "err"
  // line last, so once that is seen the "out" line is there too.
  const QByteArray text = readAll(paths.installerLog());
  // The earlier line must still come first, which proves that the log is appended to and not
  // truncated.
  EXPECT_TRUE(text.startsWith("earlier\n")) << text.constData();
  EXPECT_TRUE(text.contains("out 2.0.0\n")) << text.constData();
  EXPECT_TRUE(text.contains("err " + paths.updateResultFile().toUtf8())) << text.constData();
}

}  // namespace
}  // namespace vc::macos::runtime
