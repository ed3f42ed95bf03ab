// The process controller with real processes: a fake companion built by this
// project (chosen version, slow start, ignoring SIGTERM) and the real one.
#include "macos/testing/log_capture.h"
#include "macos/runtime/companion_process_controller.h"

#include "macos/testing/platform_fakes.h"
#include "macos/testing/raw_http_stub.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QDir>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <memory>

namespace vc::macos::runtime {
namespace {

const QString kFakeCompanion = QStringLiteral(VC_BINARY_DIR "/macos/testing/vc_fake_companion");
const QString kRealCompanion =
    QStringLiteral(VC_BINARY_DIR "/companion/cmd/velmarin-connect-companion/velmarin-connect-companion");

// Listens without naming a port so that the system picks an unused one; the listener closes on
// return, which leaves the number free for a companion to bind.
quint16 freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost);
  return probe.serverPort();
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  // The marker text keeps a missing file apart from an empty one in a failed comparison.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Reads a NUL-separated file such as cmdline or environ under /proc. Each entry there ends in a
// NUL, so the split leaves an empty piece at the end: "run\0-platform\0" gives "run", "-platform"
// and "". Empty pieces are dropped, and an argument that is itself empty would vanish with them.
QStringList procList(qint64 pid, const char* file) {
  const QByteArray raw = readAll(QStringLiteral("/proc/%1/%2").arg(pid).arg(file));
  QStringList items;
  for (const QByteArray& part : raw.split('\0'))
    if (!part.isEmpty()) items.append(QString::fromUtf8(part));
  return items;
}

// Sets environment variables for one scope (the controller's children inherit them).
class ScopedEnv {
 public:
  ScopedEnv& set(const char* name, const QByteArray& value) {
    // Only the pointer is stored, so the name must outlive this object, as a string literal does.
    m_names.append(name);
    qputenv(name, value);
    return *this;
  }
  ~ScopedEnv() {
    for (const char* n : m_names) qunsetenv(n);
  }

 private:
  QList<const char*> m_names;
};

// Gives each test its own folder, port and controller. SetUp chooses the port, and build() then
// creates the paths and the controller; the helpers that ask the controller, startStray() among
// them, need build() to have run. Members are destroyed in reverse order, so the controller goes
// before the objects handed to it and the temporary folder goes last.
class ProcessController : public ::testing::Test {
 protected:
  void SetUp() override {
    addresses.endpoint.port = freePort();
    bundle.shippedCompanion = kFakeCompanion;
    timings.healthPollPause = std::chrono::milliseconds(50);
  }
  void TearDown() override {
    // Stopping is awaited so that the child is gone before the temporary folder is removed. The
    // controller can be null, since one test resets it after every case.
    if (controller) QCoro::waitFor(controller->stop());
    for (auto& p : strays) {
      p->kill();
      p->waitForFinished();
    }
  }

  platform::AppError ensureRunning(const QString& version) { return QCoro::waitFor(controller->ensureRunning(version)); }
  std::optional<QString> runningVersion() { return QCoro::waitFor(controller->runningRuntimeVersion()); }
  bool healthy() { return QCoro::waitFor(controller->isHealthy()); }

  // A companion the controller did not start: from `program`, on the same port.
  QProcess* startStray(const QString& program, const QString& version, const QStringList& env = {}) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // Splits at the first equals sign only, so "A=b=c" sets A to "b=c".
    for (const QString& kv : env) e.insert(kv.section('=', 0, 0), kv.section('=', 1));
    p->setProcessEnvironment(e);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // It has a data folder of its own but the controller's admin address, which is how the
    // controller comes to meet this process.
    p->start(program, {"run", "-data-dir", root.path() + "/stray-data", "-platform", "linux_desktop", "-agent-version",
                       version, "-admin-listen", addresses.adminListenAddress()});
    EXPECT_TRUE(p->waitForStarted());
    for (int i = 0; i < 200 && !healthy(); ++i) QThread::msleep(20);
    EXPECT_TRUE(healthy()) << "stray did not answer";
    // The list takes ownership; the returned pointer stays valid when the list grows, since only
    // the unique_ptr moves.
    strays.push_back(std::move(p));
    return strays.back().get();
  }

  QTemporaryDir root;
  testing::FakeAppFolders folders{root.path()};
  CompanionAddresses addresses = CompanionAddresses::production();
  std::unique_ptr<CompanionPaths> paths;
  testing::FakeBundleInfo bundle;
  platform::LinuxProcessTable processes;
  platform::Timings timings = testing::fastTimings();
  std::unique_ptr<CompanionProcessController> controller;
  std::vector<std::unique_ptr<QProcess>> strays;

  // Built after SetUp chose the port.
  void build() {
    paths = std::make_unique<CompanionPaths>(folders, addresses);
    controller = std::make_unique<CompanionProcessController>(CompanionProcessController::Dependencies{
        *paths, bundle, processes, timings, [] { return QStringLiteral("Test Host"); }});
  }
};

TEST_F(ProcessController, NothingAnsweringInstallsAndStartsTheCompanionWithItsCommandLine) {
  build();
  ASSERT_FALSE(paths->ensureDirectories());
  QFile log(paths->companionLog());
  ASSERT_TRUE(log.open(QIODevice::WriteOnly));
  // Written before the start to show that the child's output is appended and does not truncate the
  // log.
  log.write("earlier line\n");
  log.close();

  ASSERT_FALSE(ensureRunning("1.4.0"));
  ASSERT_TRUE(controller->hasRunningChild());
  EXPECT_EQ(readAll(paths->versionMarker()), "1.4.0");
  // Qt gives each class of user one hex digit, so 0x0755 reads like octal 755. The mask drops the
  // separate owner digit, 0x7000; the three named user flags are already inside 0x0700.
  EXPECT_EQ(QFileInfo(paths->installedCompanion()).permissions() & 0x0fff, 0x0755 | QFileDevice::ReadUser |
                                                                               QFileDevice::WriteUser |
                                                                               QFileDevice::ExeUser);
  EXPECT_EQ(runningVersion(), QString("1.4.0"));

  const qint64 pid = controller->childPid();
  // Read from the kernel rather than from the controller, so this is what the child really
  // received; the first entry shows that the installed copy runs, not the shipped file.
  EXPECT_EQ(procList(pid, "cmdline"),
            (QStringList{paths->installedCompanion(), "run", "-data-dir", root.path() + "/data/velmarin-connect",
                         "-platform", "linux_desktop", "-host-name", "Test Host", "-agent-version", "1.4.0",
                         "-admin-listen", addresses.adminListenAddress()}));
  EXPECT_TRUE(procList(pid, "environ").contains("VELMARIN_CONNECT_COMMAND_NAME=velmarin-connect"));
  const QByteArray text = readAll(paths->companionLog());
  EXPECT_TRUE(text.startsWith("earlier line\n{\"level\":\"info\",\"msg\":\"fake companion listening\"")) << text.constData();

  // The same version answering: nothing new is started.
  ASSERT_FALSE(ensureRunning("1.4.0"));
  EXPECT_EQ(controller->childPid(), pid);

  QCoro::waitFor(controller->stop());
  EXPECT_FALSE(controller->hasRunningChild());
  EXPECT_FALSE(healthy());
  // The companion writes this last line on its way out, so it would be absent had it been killed
  // outright.
  EXPECT_TRUE(readAll(paths->companionLog()).endsWith("fake companion stopped\"}\n"));
}

TEST_F(ProcessController, ACompanionOfTheSameVersionOrAnUnreadableOneIsLeftRunning) {
  build();
  for (const char* reported : {"1.4.0", "  "}) {
    // The variable sets the version the fake reports, whatever -agent-version says. "x" would
    // count as another version, so the test passes only if the reported one is used.
    QProcess* stray = startStray(kFakeCompanion, "x", {QString("FAKE_COMPANION_VERSION=") + reported});
    ASSERT_FALSE(ensureRunning("1.4.0")) << reported;
    EXPECT_FALSE(controller->hasRunningChild()) << reported;
    EXPECT_FALSE(QFileInfo::exists(paths->installedCompanion())) << "nothing installed";
    EXPECT_EQ(stray->state(), QProcess::Running);
    // Frees the port, which the next round's stray binds again.
    stray->kill();
    stray->waitForFinished();
  }
}

TEST_F(ProcessController, AnotherVersionNotStartedFromTheInstalledFileCannotBeStopped) {
  build();
  timings.healthPollAttempts = 5;
  QProcess* stray = startStray(kFakeCompanion, "v1.4.0");  // "v1.4.0" is not "1.4.0"
  const platform::AppError error = ensureRunning("1.4.0");
  // The stray runs from the build folder, so the controller finds no process it may signal and the
  // address stays taken.
  EXPECT_TRUE(error.is(CompanionProcessError::domain, platform::ErrorCode::RuntimeDidNotStop));
  EXPECT_EQ(error.message(), "The older companion runtime could not be stopped before installing the new build.");
  EXPECT_EQ(stray->state(), QProcess::Running) << "only the installed file's processes are signalled";
  EXPECT_FALSE(QFileInfo::exists(paths->installedCompanion()));
}

// Another program on the admin address: start-up ends at once with one
// sentence naming the address; nothing is installed or started.
TEST_F(ProcessController, AnotherProgramOnTheAddressStartsNothingAndSaysSo) {
  // Bounds the case that accepts a connection and never answers.
  timings.apiRequestLimit = std::chrono::milliseconds(300);
  const QByteArray page = "<!DOCTYPE html>\n<html><body><h1>404 Not Found</h1>" + QByteArray(300000, 'x') + "</body></html>";
  struct Case {
    const char* name;
    QByteArray reply;
    bool holdOpen;
  };
  const Case cases[] = {
      {"an HTML 404 page", "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: " +
                               QByteArray::number(page.size()) + "\r\n\r\n" + page, false},
      {"a 200 that is not the companion's", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", false},
      {"no HTTP at all", "SSH-2.0-OpenSSH_9.2\r\n", false},
      {"accepts and never answers", QByteArray(), true},
  };
  for (const Case& c : cases) {
    testing::RawHttpStub other(c.reply, c.holdOpen);
    // The stub has a port of its own, so the address must change before build() creates the
    // controller.
    addresses.endpoint.port = other.port();
    build();
    const platform::AppError error = ensureRunning("1.4.0");
    // All four replies lead to the same error. Even a 200 is not enough: the body {} does not
    // identify a companion.
    EXPECT_TRUE(error.is(CompanionProcessError::domain, platform::ErrorCode::AddressInUse)) << c.name << ": " << error.message().toStdString();
    EXPECT_EQ(error.message(),
              QString("Another program is using 127.0.0.1:%1, so the companion cannot start there.").arg(other.port()))
        << c.name;
    EXPECT_FALSE(controller->hasRunningChild()) << c.name;
    EXPECT_FALSE(QFileInfo::exists(paths->installedCompanion())) << c.name;
    // Must go before the next round's build() replaces the paths this controller was built from.
    controller.reset();
  }
}

TEST_F(ProcessController, AnotherVersionRunningTheInstalledFileIsStoppedAndReplaced) {
  build();
  ASSERT_FALSE(paths->ensureDirectories());
  // Installs without starting, so that the stray can run from the installed path; that path is
  // what makes it stoppable.
  ASSERT_TRUE(controller->installBundledRuntime("1.3.0").ok());
  QProcess* stray = startStray(paths->installedCompanion(), "1.3.0", {"FAKE_COMPANION_IGNORE_TERM=1"});
  EXPECT_EQ(controller->detachedRuntimePIDs(), QList<qint64>{stray->processId()});

  ASSERT_FALSE(ensureRunning("1.4.0"));
  EXPECT_EQ(stray->state(), QProcess::NotRunning) << "SIGKILL followed the ignored SIGTERM";
  EXPECT_EQ(runningVersion(), QString("1.4.0"));
  EXPECT_EQ(readAll(paths->versionMarker()), "1.4.0");
  EXPECT_TRUE(controller->hasRunningChild());
}

TEST_F(ProcessController, AStrayWhoseFileWasReplacedIsStillFoundAndStopped) {
  build();
  ASSERT_FALSE(paths->ensureDirectories());
  ASSERT_TRUE(controller->installBundledRuntime("1.3.0").ok());
  QProcess* stray = startStray(paths->installedCompanion(), "1.3.0");
  // The running process keeps the old file, and Linux then shows its /proc exe link with "
  // (deleted)" after the path, so comparing that link with the installed path alone would miss it.
  ASSERT_TRUE(controller->installBundledRuntime("1.4.0").ok());  // an upgrade replaced the file
  EXPECT_EQ(controller->detachedRuntimePIDs(), QList<qint64>{stray->processId()});
  QCoro::waitFor(controller->stop());
  // waitForFinished() returns false for a process that has already ended, so the state is looked
  // at first.
  EXPECT_TRUE(stray->state() == QProcess::NotRunning || stray->waitForFinished(2000));
  EXPECT_EQ(stray->exitStatus(), QProcess::NormalExit) << "SIGTERM was enough";
}

TEST_F(ProcessController, AnOwnChildStillStartingIsWaitedForNotStartedTwice) {
  build();
  timings.healthPollAttempts = 4;  // 200 ms: shorter than the child's start
  ScopedEnv env;
  env.set("FAKE_COMPANION_DELAY_MS", "700");
  const platform::AppError early = ensureRunning("1.4.0");
  EXPECT_TRUE(early.is(CompanionProcessError::domain, platform::ErrorCode::RuntimeDidNotBecomeReady));
  EXPECT_EQ(early.message(), "The companion runtime did not become reachable on 127.0.0.1:46901.");
  // Giving up on the wait leaves the child alive; the second call has to recognise it instead of
  // launching another on the same port.
  ASSERT_TRUE(controller->hasRunningChild());
  const qint64 pid = controller->childPid();

  // 40 polls of 50 ms allow about 2 seconds, well past the 700 ms start. The controller was built
  // earlier, so it must read timings at the time of the call.
  timings.healthPollAttempts = 40;
  ASSERT_FALSE(ensureRunning("1.4.0"));
  EXPECT_EQ(controller->childPid(), pid);
}

TEST_F(ProcessController, AChildThatEndsByItselfIsForgottenAndNotRestarted) {
  build();
  ASSERT_FALSE(ensureRunning("1.4.0"));
  const qint64 pid = controller->childPid();
  int ended = 0;
  // Bound to this body: the fixture's stop() reports the next child's end after `ended` is gone.
  QObject counting;
  QObject::connect(controller.get(), &CompanionProcessController::childEnded, &counting, [&] { ++ended; });
  processes.sendSignal(pid, platform::ProcessSignal::Kill);
  // Runs the event loop while waiting; without it the end of the process would not be reported.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ended > 0; }, 5000));
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(controller->hasRunningChild());
  // No replacement appears by itself; the next ensureRunning() call starts one under a new process
  // id.
  EXPECT_FALSE(healthy());

  ASSERT_FALSE(ensureRunning("1.4.0"));
  EXPECT_NE(controller->childPid(), pid);
}

TEST_F(ProcessController, AChildIgnoringSigtermIsKilledAboutTheLastCheckLater) {
  build();
  ScopedEnv env;
  env.set("FAKE_COMPANION_IGNORE_TERM", "1");
  ASSERT_FALSE(ensureRunning("1.4.0"));
  const qint64 pid = controller->childPid();
  QElapsedTimer clock;
  clock.start();
  QCoro::waitFor(controller->stop());
  // The lower bound is the number of checks times their pause, which shows that SIGKILL is not
  // sent early; 5 ms of slack allow for timers that fire slightly ahead.
  EXPECT_GE(clock.elapsed(), timings.stopChecks * timings.stopCheckPause.count() - 5);
  EXPECT_FALSE(processes.exists(pid)) << "the stop ends once the killed child is gone";
}

TEST_F(ProcessController, InstallCopiesOnlyWhenTheMarkerOrTheFileDisagree) {
  build();
  ASSERT_FALSE(paths->ensureDirectories());
  ASSERT_TRUE(controller->installBundledRuntime("1.4.0").ok());
  QFile marker(paths->versionMarker());
  ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  // The line break must not count as a difference from "1.4.0", or the next install would copy
  // again.
  marker.write("1.4.0\n");
  marker.close();
  QFile installed(paths->installedCompanion());
  ASSERT_TRUE(installed.open(QIODevice::Append));
  // Changes the installed file without touching the marker. A new copy would wipe these bytes, so
  // their survival shows that a changed content alone does not trigger one.
  installed.write("sentinel");
  installed.close();
  ASSERT_TRUE(controller->installBundledRuntime("1.4.0").ok());
  EXPECT_TRUE(readAll(paths->installedCompanion()).endsWith("sentinel")) << "no copy was made";

  // Now the marker still agrees but the file is gone, which alone must trigger a copy.
  ASSERT_TRUE(QFile::remove(paths->installedCompanion()));
  const auto again = controller->installBundledRuntime("1.4.0");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(readAll(again.value()), readAll(kFakeCompanion));
  EXPECT_EQ(QDir(paths->runtimeDirectory()).entryList(QDir::Files).size(), 2) << "no temporary copy is left";

  bundle.shippedCompanion.reset();
  const auto missing = controller->installBundledRuntime("2.0.0");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "The bundled companion runtime was not found inside the app.");
  testing::LogCapture log;
  EXPECT_TRUE(ensureRunning("2.0.0").is(CompanionProcessError::domain, platform::ErrorCode::MissingBundledRuntime));
  // The failing step and its cause reach the log.
  ASSERT_FALSE(log.warnings("velmarin.app.runtime").isEmpty());
  EXPECT_TRUE(log.warnings("velmarin.app.runtime")
                  .last()
                  .contains("installing the shipped companion: The bundled companion runtime was not found"))
      << log.warnings("velmarin.app.runtime").join('\n').toStdString();
}

TEST_F(ProcessController, StopWithNothingRunningOnlyWalksTheProcessList) {
  testing::FakeProcessTable table;
  // Same file name in another folder: a match by name alone would signal process 77.
  table.processes[77] = {root.path() + "/elsewhere/velmarin-connect-companion"};
  paths = std::make_unique<CompanionPaths>(folders, addresses);
  // Built by hand because build() would use the real process table.
  CompanionProcessController fakeTable(
      {*paths, bundle, table, timings, [] { return QStringLiteral("Test Host"); }});
  QCoro::waitFor(fakeTable.stop());
  EXPECT_TRUE(table.signals.isEmpty());
  build();
}

// The real companion built by this repository, installed into the app folder.
TEST_F(ProcessController, TheRealCompanionIsInstalledStartedReplacedAndStopped) {
  bundle.shippedCompanion = kRealCompanion;
  // Polls often, and for as long as a loaded machine needs to start the real program.
  timings.healthPollPause = std::chrono::milliseconds(100);
  // 300 polls of 100 ms, up to about 30 seconds.
  timings.healthPollAttempts = 300;
  build();
  ASSERT_FALSE(ensureRunning("9.1.0"));
  EXPECT_EQ(runningVersion(), QString("9.1.0"));
  const qint64 first = controller->childPid();
  EXPECT_TRUE(QFileInfo(root.path() + "/data/velmarin-connect/velmarin-connect.db").isFile());
  EXPECT_TRUE(readAll(paths->companionLog()).contains("{\"")) << "its JSON log lines are appended";

  // The same database started by a newer app: the old one is stopped and replaced.
  ASSERT_FALSE(ensureRunning("9.2.0"));
  EXPECT_NE(controller->childPid(), first);
  // Both versions use the same port and database, so the first has to be gone before the second
  // can take over.
  EXPECT_FALSE(processes.exists(first));
  EXPECT_EQ(runningVersion(), QString("9.2.0"));

  QCoro::waitFor(controller->stop());
  EXPECT_FALSE(healthy());
}

}  // namespace
}  // namespace vc::macos::runtime
