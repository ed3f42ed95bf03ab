// The Linux platform layers against the real system: files, /proc, sockets.
#include "macos/testing/log_capture.h"
#include "macos/platform/app_folders.h"
#include "macos/platform/connection_probe.h"
#include "macos/platform/login_items.h"
#include "macos/platform/preferences.h"
#include "macos/platform/process_table.h"
#include "macos/platform/single_instance.h"
#include "macos/platform/system_names.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vc::macos::platform {
namespace {

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // The old value and its presence are read before the body changes the variable. Both are kept
  // because an unset variable and one set to an empty text must be restored differently.
  ScopedEnv(const char* name, const QByteArray& value) : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name)) {
    // A null array, as QByteArray() gives, removes the variable; an empty but non-null one sets it
    // to an empty text.
    if (value.isNull()) qunsetenv(name); else qputenv(name, value);
  }
  ~ScopedEnv() {
    if (m_had) qputenv(m_name, m_old); else qunsetenv(m_name);
  }

 private:
  // Only the pointer is kept, so the name must outlive the scope; string literals do.
  const char* m_name;
  QByteArray m_old;
  bool m_had;
};

TEST(JsonFilePreferences, KeepsEachValuesKindAcrossInstances) {
  QTemporaryDir dir;
  // The sub folder does not exist yet, so the store has to create it before it can write.
  const QString path = dir.path() + "/sub/preferences.json";
  {
    JsonFilePreferences prefs(path);
    EXPECT_FALSE(prefs.has("keepRunningInMenuBarWhenQuitting"));
    prefs.setBool("keepRunningInMenuBarWhenQuitting", false);
    prefs.setBool("didCompleteInitialSetup", true);
    prefs.sync();
  }
  JsonFilePreferences again(path);
  EXPECT_TRUE(again.value("keepRunningInMenuBarWhenQuitting").isBool());
  // toBool(true) falls back to true for anything that is not a bool, so only a stored false of the
  // right kind passes.
  EXPECT_FALSE(again.value("keepRunningInMenuBarWhenQuitting").toBool(true));
  EXPECT_TRUE(again.value("didCompleteInitialSetup").toBool());
  EXPECT_TRUE(again.value("other").isUndefined());
}

TEST(JsonFilePreferences, ReadsOtherKindsAndSurvivesABrokenFile) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/preferences.json";
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(R"({"a":"false","b":1,"c":null,"d":[1]})");
  f.close();
  JsonFilePreferences prefs(path);
  EXPECT_TRUE(prefs.value("a").isString());
  EXPECT_TRUE(prefs.value("b").isDouble());
  // A stored null counts as present, unlike a missing key.
  EXPECT_TRUE(prefs.has("c"));
  EXPECT_TRUE(prefs.has("d"));

  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("{not json");
  f.close();
  JsonFilePreferences broken(path);
  EXPECT_FALSE(broken.has("a"));
  broken.setBool("a", true);
  // A fresh instance reads the file back, which shows that the write replaced the broken text with
  // valid JSON.
  EXPECT_TRUE(JsonFilePreferences(path).value("a").toBool());
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  // The marker keeps a missing file apart from an empty one, which the cases below need to tell
  // apart.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// ASSERT_TRUE returns only from the function it stands in, so after a failed open the calling test
// is marked as failed but runs on. The file is closed when f goes out of scope, before the caller
// reads it.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

TEST(JsonFilePreferences, AnUnreadableFileIsKeptBesideBeforeTheFirstWrite) {
  struct Case {
    QByteArray stored;
    // Whether the stored bytes must turn up in the .unreadable file. Broken JSON, an array in
    // place of an object and bytes that are not UTF-8 are kept; an empty file and a valid object
    // are not.
    bool kept;
  } cases[] = {{"{not json", true}, {"[1,2]", true}, {"\xff\xfe{", true}, {"", false}, {R"({"a":1})", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.toStdString());
    QTemporaryDir dir;
    const QString path = dir.path() + "/preferences.json";
    writeFile(path, c.stored);
    testing::LogCapture log;
    JsonFilePreferences prefs(path);
    // Reading alone changes nothing on disk.
    EXPECT_EQ(readAll(path), c.stored);
    prefs.setBool("didCompleteInitialSetup", true);
    // Both the reading and the kept copy are reported.
    EXPECT_EQ(log.warnings("velmarin.app.platform").size(), c.kept ? 2 : 0);
    if (c.kept) {
      EXPECT_TRUE(log.warnings("velmarin.app.platform").last().contains(".unreadable"));
    }
    EXPECT_TRUE(JsonFilePreferences(path).value("didCompleteInitialSetup").toBool());
    EXPECT_EQ(readAll(path + ".unreadable"), c.kept ? c.stored : QByteArray("<missing>"));
    // Only the first write moves it aside.
    prefs.setBool("didCompleteInitialSetup", false);
    // One file is the preferences, the other the kept copy. If the second write moved the file
    // aside again, a third would appear.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), c.kept ? 2 : 1);
  }
}

TEST(JsonFilePreferences, AnEarlierKeptCopyIsNeverOverwritten) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/preferences.json";
  writeFile(path + ".unreadable", "first");
  writeFile(path, "second");
  // Each write goes through a new store that has just read the broken text, so each one has to
  // move a file aside. With .unreadable taken, "second" goes to -2 and "third" to -3.
  JsonFilePreferences(path).setBool("a", true);
  writeFile(path, "third");
  JsonFilePreferences(path).setBool("a", true);
  EXPECT_EQ(readAll(path + ".unreadable"), "first");
  EXPECT_EQ(readAll(path + ".unreadable-2"), "second");
  EXPECT_EQ(readAll(path + ".unreadable-3"), "third");
}

TEST(LinuxAppFolders, FollowXdgFoldersAndIgnoreRelativeOnes) {
  const QString home = QDir::homePath();
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/x/config");
    // The trailing slash must not be doubled: /x/data/ becomes /x/data/Velmarin Connect.
    ScopedEnv data("XDG_DATA_HOME", "/x/data/");
    LinuxAppFolders folders;
    EXPECT_EQ(folders.companionDataDirectory(), "/x/config/velmarin-connect");
    EXPECT_EQ(folders.appDirectory(), "/x/data/Velmarin Connect");
  }
  // The XDG rules call for absolute paths and have relative ones ignored, so the default under the
  // home folder applies.
  ScopedEnv config("XDG_CONFIG_HOME", "relative/config");
  // The null array unsets the variable, which covers the other way to the default.
  ScopedEnv data("XDG_DATA_HOME", QByteArray());
  LinuxAppFolders folders;
  EXPECT_EQ(folders.companionDataDirectory(), home + "/.config/velmarin-connect");
  EXPECT_EQ(folders.appDirectory(), home + "/.local/share/Velmarin Connect");
}

TEST(XdgAutostartLoginItems, RegisterWritesTheEntryAndUnregisterRemovesIt) {
  QTemporaryDir dir;
  // Points the autostart folder into the temporary one, so the test leaves the user's real login
  // items alone.
  ScopedEnv config("XDG_CONFIG_HOME", dir.path().toUtf8());
  XdgAutostartLoginItems items("/opt/Velmarin Connect/VelmarinConnect_Macos");
  EXPECT_EQ(items.status(), LoginItems::NotRegistered);
  // Both calls return an error value that is false on success, so EXPECT_FALSE here means that it
  // worked.
  EXPECT_FALSE(items.unregisterApp()) << "removing an absent entry is no failure";

  ASSERT_FALSE(items.registerApp());
  EXPECT_EQ(items.status(), LoginItems::Enabled);
  QFile entry(dir.path() + "/autostart/velmarin-connect.desktop");
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(entry.readAll());
  EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
  EXPECT_TRUE(text.contains("\nType=Application\n"));
  // The program's path contains a space, so without the quotes a desktop would split it into a
  // program and an argument.
  EXPECT_TRUE(text.contains("\nExec=\"/opt/Velmarin Connect/VelmarinConnect_Macos\"\n")) << text.toStdString();

  ASSERT_FALSE(items.unregisterApp());
  EXPECT_EQ(items.status(), LoginItems::NotRegistered);
}

TEST(XdgAutostartLoginItems, RefusalCarriesTheSystemsText) {
  QTemporaryDir dir;
  ScopedEnv config("XDG_CONFIG_HOME", dir.path().toUtf8());
  QFile blocker(dir.path() + "/autostart");  // a file where the folder belongs
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  XdgAutostartLoginItems items("/bin/true");
  const AppError error = items.registerApp();
  ASSERT_TRUE(error);
  EXPECT_FALSE(error.message().isEmpty());
  EXPECT_EQ(items.status(), LoginItems::NotRegistered);
}

// Two layers of escaping add up. Quoting puts a backslash before a reserved character, then the
// desktop file's string rules double each backslash: a quote ends up behind two backslashes, and a
// single backslash becomes four. A percent sign is doubled because it would otherwise start a
// field code.
TEST(XdgAutostartLoginItems, ExecValueQuotesReservedCharacters) {
  const struct {
    const char* program;
    const char* exec;
  } cases[] = {
      {"/usr/bin/app", R"("/usr/bin/app")"},
      {"/a b/app", R"("/a b/app")"},
      {R"(/a"b/app)", R"("/a\\"b/app")"},
      {"/a$b/`x`", R"("/a\\$b/\\`x\\`")"},
      {R"(/a\b)", R"("/a\\\\b")"},
      {"/100%/app", R"("/100%%/app")"},
  };
  for (const auto& c : cases) EXPECT_EQ(XdgAutostartLoginItems::execValue(c.program), c.exec) << c.program;
}

TEST(LinuxProcessTable, FindsProcessesByExecutableEvenAfterTheFileWasReplaced) {
  LinuxProcessTable table;
  EXPECT_EQ(table.executablePath(table.currentPid()), QCoreApplication::applicationFilePath());
  EXPECT_TRUE(table.allPids().contains(table.currentPid()));

  QTemporaryDir dir;
  const QString copy = dir.path() + "/sleeper";
  // A private copy gives the child an executable path of its own, which can be deleted without
  // harm to the system.
  ASSERT_TRUE(QFile::copy("/bin/sleep", copy));
  QProcess child;
  child.start(copy, {"30"});
  ASSERT_TRUE(child.waitForStarted());
  const qint64 pid = child.processId();
  EXPECT_EQ(table.executablePath(pid), copy);
  ASSERT_TRUE(QFile::remove(copy));  // an upgrade replaces the file under the running process
  // Once the file is gone Linux appends " (deleted)" to the process's exe link in /proc; the table
  // must still give the plain path.
  EXPECT_EQ(table.executablePath(pid), copy);
  EXPECT_TRUE(table.exists(pid));
  table.sendSignal(pid, ProcessSignal::Kill);
  // waitForFinished() also reaps the child, so the check after it sees no process at all.
  EXPECT_TRUE(child.waitForFinished(5000));
  EXPECT_FALSE(table.exists(pid));
}

TEST(LinuxProcessTable, AZombieCountsAsGone) {
  LinuxProcessTable table;
  const pid_t pid = fork();
  // _exit() ends the child without running the exit handlers or flushing the buffers it inherited
  // from the test program.
  if (pid == 0) _exit(0);
  ASSERT_GT(pid, 0);
  // Until it is reaped the ended child is a zombie; signal 0 still reaches it.
  for (int i = 0; i < 500 && table.exists(pid); ++i) usleep(2000);
  // waitpid() comes later, so the child still has its process entry here and false can only come
  // from looking at its state. The loop above allows 500 checks 2 ms apart, about one second.
  EXPECT_FALSE(table.exists(pid));
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  // To kill(), -1 means every process the caller may signal, so a plain signal 0 check would call
  // it alive.
  EXPECT_FALSE(table.exists(-1));
}

TEST(LinuxSystemNames, ReadsThePrettyNameOfMachineInfo) {
  QTemporaryDir dir;
  QFile info(dir.path() + "/machine-info");
  ASSERT_TRUE(info.open(QIODevice::WriteOnly));
  // The first line has to be skipped, and the apostrophe must survive because only a matching
  // outer pair of quotes is removed.
  info.write("CHASSIS=laptop\nPRETTY_HOSTNAME=\"Anna's Laptop\"\n");
  info.close();
  LinuxSystemNames names(info.fileName());
  EXPECT_EQ(names.computerName(), QString("Anna's Laptop"));
  EXPECT_EQ(names.localizedHostName(), std::nullopt);
  EXPECT_FALSE(names.processHostName().contains('.'));
  EXPECT_EQ(LinuxSystemNames(dir.path() + "/missing").computerName(), std::nullopt);
}

TEST(LinuxSystemNames, LocalHostNameIsTheStaticHostNameElseTheShortKernelName) {
  QTemporaryDir dir;
  // Covers the comment, the blank line, the spaces around the name and a later line that must not
  // be read.
  writeFile(dir.path() + "/hostname", "# set by the installer\n\n studio-box \nignored\n");
  EXPECT_EQ(LinuxSystemNames(dir.path() + "/missing", dir.path() + "/hostname").localHostName(), QString("studio-box"));
  const LinuxSystemNames fallback(dir.path() + "/missing", dir.path() + "/missing");
  // The kernel's name differs between machines, so the two lookups are compared with each other.
  // This needs a machine whose host name is not empty.
  EXPECT_EQ(fallback.localHostName(), fallback.processHostName());
}

using Claim = SingleInstance::Claim;

TEST(LocalSocketSingleInstance, TheFirstClaimServesAndLaterLaunchesHandOver) {
  QTemporaryDir dir;
  LocalSocketSingleInstance first(dir.path());
  int shows = 0;
  first.setShowRequestHandler([&] { ++shows; });
  ASSERT_EQ(first.claim(), Claim::First);
  // An flock() belongs to the opened file, not to the process, so a second instance in this same
  // process is refused just as another launch would be.
  EXPECT_EQ(LocalSocketSingleInstance(dir.path()).claim(), Claim::HandedOver);
  EXPECT_EQ(LocalSocketSingleInstance(dir.path()).claim(), Claim::HandedOver);
  // The first instance serves its socket in this thread, so its handler may not have run when the
  // claims return; qWaitFor() runs the event loop until both requests are counted.
  ASSERT_TRUE(QTest::qWaitFor([&] { return shows == 2; }));

  // Anything but the request is cut off unanswered, however long it runs.
  for (const QByteArray& junk : {QByteArray("hide\n"), QByteArray(64 * 1024, 'x')}) {
    QLocalSocket peer;
    peer.connectToServer(dir.path() + "/velmarin-connect-app.socket");
    ASSERT_TRUE(peer.waitForConnected(1000));
    // One input is a whole line with the wrong word, the other 65536 bytes without a line end, so
    // the server must not wait for a newline before it gives up.
    peer.write(junk);
    EXPECT_TRUE(QTest::qWaitFor([&] { return peer.state() == QLocalSocket::UnconnectedState; }));
  }
  EXPECT_EQ(shows, 2);
}

TEST(LocalSocketSingleInstance, ASocketLeftByACrashedAppDoesNotBlockTheNextOne) {
  QTemporaryDir dir;
  const QByteArray socketPath = QFile::encodeName(dir.path() + "/velmarin-connect-app.socket");
  // A bound socket whose process is gone: the file stays, nobody listens.
  const int leftover = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying one byte less than the field holds leaves the last zero of the cleared address as
  // terminator.
  std::strncpy(address.sun_path, socketPath.constData(), sizeof address.sun_path - 1);
  // Binding creates the socket file; closing the descriptor does not remove it.
  ASSERT_EQ(::bind(leftover, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(leftover);
  ASSERT_TRUE(QFile::exists(QFile::decodeName(socketPath)));

  LocalSocketSingleInstance next(dir.path());
  bool shown = false;
  next.setShowRequestHandler([&] { shown = true; });
  ASSERT_EQ(next.claim(), Claim::First);
  // Handing over works only if the new app replaced the leftover socket with one that it listens
  // on.
  EXPECT_EQ(LocalSocketSingleInstance(dir.path()).claim(), Claim::HandedOver);
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown; }));
}

TEST(LocalSocketSingleInstance, ProgramsTheAppStartsDoNotKeepTheSession) {
  QTemporaryDir dir;
  QProcess child;  // the companion outlives the app
  {
    LocalSocketSingleInstance app(dir.path());
    ASSERT_EQ(app.claim(), Claim::First);
    // The child starts while the lock is held. An flock() lasts until every copy of its descriptor
    // is closed, so a child that inherited it would keep the session after the app is gone.
    child.start("/bin/sleep", {"30"});
    ASSERT_TRUE(child.waitForStarted());
  }
  // The short limit makes a lock that is still held show up after 100 ms, not after the default
  // five seconds.
  EXPECT_EQ(LocalSocketSingleInstance(dir.path(), std::chrono::milliseconds(100)).claim(), Claim::First);
  child.kill();
  child.waitForFinished();
}

TEST(LocalSocketSingleInstance, AHolderThatNeverAnswersIsReportedAfterTheLimit) {
  QTemporaryDir dir;
  const QByteArray lockPath = QFile::encodeName(dir.path() + "/velmarin-connect-app.lock");
  const int holder = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // Takes the lock directly and opens no socket, so the session has a holder that nobody can
  // reach.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  EXPECT_EQ(LocalSocketSingleInstance(dir.path(), std::chrono::milliseconds(100)).claim(), Claim::Unreachable);
  // Once the holder is gone the session is free.
  ::close(holder);
  // Closing the only descriptor of the lock file released the lock, so the same folder can be
  // claimed again.
  EXPECT_EQ(LocalSocketSingleInstance(dir.path(), std::chrono::milliseconds(100)).claim(), Claim::First);
}

TEST(TcpConnectionProbe, ReadyOnAListeningPortFailedOnAClosedOne) {
  TcpConnectionProbe probe;
  QTcpServer server;
  // No port is named, so the system picks a free one and the test cannot clash with a running
  // service.
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  const ProbeOutcome ready = QCoro::waitFor(probe.connect("127.0.0.1", server.serverPort(), std::chrono::seconds(4)));
  EXPECT_EQ(ready.kind, ProbeOutcome::Kind::Ready);

  // Read before close(), since a server that no longer listens reports port 0.
  const quint16 closed = server.serverPort();
  server.close();
  const ProbeOutcome refused = QCoro::waitFor(probe.connect("127.0.0.1", closed, std::chrono::seconds(4)));
  EXPECT_EQ(refused.kind, ProbeOutcome::Kind::Failed);
  EXPECT_EQ(refused.detail, "Connection refused");
}

}  // namespace
}  // namespace vc::macos::platform
