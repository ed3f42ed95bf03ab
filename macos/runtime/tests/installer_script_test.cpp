// The update installer script run by Debian's zsh, with stub tools in place
// of the macOS ones (disk images are folders, signatures are text files).
#include "macos/runtime/installer_script.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vc::macos::runtime {
namespace {

// Stubs read switches from the environment, never the script.
const struct {
  // File name under stubs(). SetUp hands the full path to the rendered script, so PATH plays no
  // part in which tool the script itself calls.
  const char* name;
  // The stubs share state through files. hdiutil "mounts" by copying the image's ".contents"
  // folder and noting the mount folder in "mounts", which the mount stub lists and detach
  // shortens. codesign reads a state and a team from Contents/_sig. ditto fails for destinations
  // matching STUB_DITTO_FAIL_MATCH, after leaving a "partial" folder as a half-done copy would.
  // osascript runs the script again in install-only mode with STUB_PRIVILEGED set, which lifts
  // that ditto failure the way administrator rights would.
  const char* text;
} kStubs[] = {
    {"hdiutil", R"SH(#!/bin/sh
echo "hdiutil $*" >> "$STUB_STATE/calls"
case "$1" in
  attach)
    [ -n "${STUB_ATTACH_FAIL:-}" ] && { echo "hdiutil: attach failed" >&2; exit 1; }
    image=$2; shift 2
    while [ $# -gt 0 ]; do [ "$1" = -mountpoint ] && mount_dir=$2; shift; done
    cp -a "$image.contents/." "$mount_dir/" && echo "$mount_dir" >> "$STUB_STATE/mounts" ;;
  detach)
    [ -n "${STUB_DETACH_FAIL:-}" ] && exit 1
    grep -vxF "$2" "$STUB_STATE/mounts" > "$STUB_STATE/mounts.new"; mv "$STUB_STATE/mounts.new" "$STUB_STATE/mounts" ;;
esac
)SH"},
    {"mount", R"SH(#!/bin/sh
[ -f "$STUB_STATE/mounts" ] || exit 0
while read -r d; do echo "/dev/disk9 on $d (hfs, local, nodev, nosuid)"; done < "$STUB_STATE/mounts"
)SH"},
    {"ditto", R"SH(#!/bin/sh
# Copies only from the script's own temporary folders, never into its source.
case "$1" in /tmp/VelmarinConnectUpdate*|"$STUB_ROOT"/*) ;; *) echo "ditto stub: refusing source $1" >&2; exit 1 ;; esac
case "$2" in "$1"/*) echo "ditto stub: refusing $2 inside $1" >&2; exit 1 ;; esac
if [ -n "${STUB_DITTO_FAIL_MATCH:-}" ] && [ -z "${STUB_PRIVILEGED:-}" ]; then
  case "$2" in *"$STUB_DITTO_FAIL_MATCH"*) mkdir -p "$2/partial"; echo "ditto: $2: Permission denied" >&2; exit 1 ;; esac
fi
mkdir -p "$2" && cp -a "$1/." "$2/"
)SH"},
    {"codesign", R"SH(#!/bin/sh
for last; do :; done
sig="$last/Contents/_sig"
[ -f "$sig" ] || { echo "$last: code object is not signed at all" >&2; exit 1; }
read -r state team < "$sig"
case "$1" in
  --verify) [ "$state" = valid ] ;;
  -dv) echo "Executable=$last/Contents/MacOS/app" >&2; echo "TeamIdentifier=${team:-not set}" >&2 ;;
esac
)SH"},
    {"xattr", "#!/bin/sh\nexit 0\n"},
    {"open", "#!/bin/sh\necho \"$*\" >> \"$STUB_STATE/open\"\n"},
    {"osascript", R"SH(#!/bin/sh
cat > /dev/null
shift
for a; do printf '%s\n' "$a"; done > "$STUB_STATE/osascript-args"
[ -n "${STUB_OSASCRIPT_FAIL:-}" ] && { echo "execution error: User canceled. (-128)" >&2; exit 1; }
script=$1; shift
STUB_PRIVILEGED=1 exec /bin/zsh "$script" --install-only "$@"
)SH"},
    {"sleep", "#!/bin/sh\nexec /bin/sleep 0.01\n"},
    {"mktemp", "#!/bin/sh\nd=$(/bin/mktemp \"$@\") || exit 1\necho \"$d\" >> \"$STUB_STATE/temps\"\necho \"$d\"\n"},
};

// What one run leaves behind. The result and log are the text of their files, or "<missing>" if
// the script never wrote them; output holds standard output and standard error together.
struct ScriptRun {
  int exitCode = -1;
  QString result;
  QString log;
  QString output;
};

// Gives each test a small machine in a temporary folder: an installed app "old" and an image
// holding an app "new", both validly signed by TEAM1. A test changes one piece or sets a stub
// switch, calls run, and then compares the files that are left.
class InstallerScript : public ::testing::Test {
 public:
  // Also called by the table test to rebuild a deleted tree, so it must create everything it
  // needs. isValid still holds then, because it tells only whether the folder was first created.
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    QDir().mkpath(stubs());
    QDir().mkpath(state());
    QDir().mkpath(updates());
    for (const auto& s : kStubs) write(stubs() + "/" + s.name, s.text, true);
    // The paths are filled in by position, so their order must match the declaration of ToolPaths.
    // Plain file tools are the real ones; the sleep stub cuts each pause to 10 ms, and the mktemp
    // stub records each folder it makes.
    platform::ToolPaths tools{"/bin/mkdir",         "/usr/bin/dirname",  "/bin/date",          "/usr/bin/seq",
                              "/bin/kill",          stubs() + "/sleep",  stubs() + "/mktemp",  stubs() + "/hdiutil",
                              stubs() + "/mount",   "/usr/bin/grep",     "/usr/bin/find",      "/usr/bin/basename",
                              stubs() + "/ditto",   stubs() + "/codesign", stubs() + "/xattr", "/bin/rm",
                              "/bin/mv",            stubs() + "/osascript", stubs() + "/open", "/bin/ps",
                              "/bin/zsh"};
    write(script(), renderInstallerScript(tools).toUtf8(), true);
    makeBundle(target(), "old", "valid TEAM1");
    write(image(), "disk image");
    makeBundle(contents() + "/Velmarin Connect.app", "new", "valid TEAM1");
  }

  QString stubs() const { return root.path() + "/stubs"; }
  // Where the stubs leave their records: "calls", "mounts", "temps", "open" and "osascript-args".
  QString state() const { return root.path() + "/state"; }
  QString updates() const { return root.path() + "/Updates"; }
  QString script() const { return updates() + "/install-update-2.0.0.sh"; }
  QString image() const { return updates() + "/VelmarinConnect-2.0.0.dmg"; }
  // What the stub "mounts" from the image.
  QString contents() const { return image() + ".contents"; }
  QString target() const { return root.path() + "/Applications/Velmarin Connect.app"; }
  QString backup() const { return root.path() + "/Applications/Velmarin Connect.previous.app"; }
  QString logFile() const { return updates() + "/update-installer.log"; }
  QString resultFile() const { return updates() + "/last-update-result.txt"; }

  // A failed open leaves only this helper: the test is marked as failed, but the caller goes on.
  static void write(const QString& path, const QByteArray& text, bool executable = false) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    if (executable) f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
  }
  // The marker lets a test tell a file that was never written from an empty one.
  static QString read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString("<missing>");
  }
  // The version text tells which bundle ended up installed. The signature is "state team", as in
  // "valid TEAM1"; without the second word the bundle has no team.
  static void makeBundle(const QString& path, const QByteArray& version, const QByteArray& signature) {
    write(path + "/Contents/version", version);
    write(path + "/Contents/_sig", signature);
  }

  // A process id that is gone.
  static qint64 goneProcess() {
    QProcess p;
    p.start("/bin/true");
    p.waitForFinished();
    // An id of 0 must not reach the script, since kill takes 0 to mean the caller's own process
    // group.
    return p.processId() > 0 ? p.processId() : 999999;
  }

  // Runs the script to its end while this thread's event loop reaps the "app".
  ScriptRun run(qint64 pid, const QString& label = "2.0.0", QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) {
    // Set for each run because the stubs write their records to these paths. The environment is a
    // copy, so the caller's stays unchanged.
    env.insert("STUB_STATE", state());
    env.insert("STUB_ROOT", root.path());
    QProcess zsh;
    zsh.setProcessEnvironment(env);
    zsh.setProcessChannelMode(QProcess::MergedChannels);
    // The script's own path comes last among its arguments; the privileged retry needs it to start
    // the same script again.
    zsh.start("/bin/zsh", {script(), QString::number(pid), label, image(), target(), logFile(), resultFile(), script()});
    EXPECT_TRUE(zsh.waitForStarted());
    // waitForFinished is false for a process whose end was already handled
    // inside processEvents, so the loop asks for the state instead.
    while (zsh.state() != QProcess::NotRunning) {
      // Short waits alternate with event handling. A child that has ended keeps its process id
      // until it is reaped, so without these turns the script could go on seeing the app as
      // running.
      zsh.waitForFinished(5);
      QCoreApplication::processEvents();
    }
    ScriptRun r{zsh.exitCode(), read(resultFile()), read(logFile()), QString::fromUtf8(zsh.readAll())};
    // Whatever the outcome, each folder the script got from mktemp must be gone. If none was made,
    // the name read is "<missing>", which does not exist either.
    for (const QString& temp : read(state() + "/temps").split('\n', Qt::SkipEmptyParts))
      EXPECT_FALSE(QFileInfo::exists(temp)) << "left behind: " << temp.toStdString();
    return r;
  }

  // Holds for runs labelled 2.0.0. The result is one line of three fields separated by tabs:
  // outcome, label, message. The image must survive a failure, and the installed app must still be
  // the old one.
  void expectFailure(const ScriptRun& r, const QString& message) {
    EXPECT_EQ(r.exitCode, 1) << r.output.toStdString();
    EXPECT_EQ(r.result, "failure\t2.0.0\t" + message + "\n") << r.log.toStdString();
    EXPECT_EQ(read(target() + "/Contents/version"), "old");
    EXPECT_EQ(read(state() + "/open"), "-n " + target() + "\n") << "the old app is reopened";
    EXPECT_TRUE(QFileInfo::exists(image()));
  }

  // The version says which bundle should have won. The open stub appends a line per call, so the
  // exact comparison also proves that the app was opened once only.
  void expectInstalled(const ScriptRun& r, const QString& version = "new") {
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString() << r.log.toStdString();
    EXPECT_EQ(r.result, "success\t2.0.0\tUpdated successfully.\n") << r.log.toStdString();
    EXPECT_EQ(read(target() + "/Contents/version"), version);
    EXPECT_FALSE(QFileInfo::exists(backup()));
    EXPECT_FALSE(QFileInfo::exists(image())) << "the image is deleted after an install";
    EXPECT_EQ(read(state() + "/open"), "-n " + target() + "\n");
    EXPECT_TRUE(r.log.contains("] Opening updated app at " + target() + "\n"));
  }

  // Removed with the fixture, so the tests leave no tree behind and never see each other's files.
  QTemporaryDir root;
};

TEST_F(InstallerScript, AnAppAlreadyGoneIsNotWaitedFor) {
  const ScriptRun r = run(goneProcess());
  expectInstalled(r);
  EXPECT_FALSE(r.log.contains("still running"));
  EXPECT_TRUE(r.log.contains("] Waiting for Velmarin Connect process"));
  EXPECT_TRUE(r.log.contains("] Mounting update disk image " + image() + "\n"));
  // mktemp picks the end of the folder name, so the comparison stops at the dot before it.
  EXPECT_TRUE(r.log.contains("] Installing update 2.0.0 from /tmp/VelmarinConnectUpdateApp."));
  // Log lines: "[YYYY-MM-DD HH:MM:SS] message".
  EXPECT_TRUE(QRegularExpression(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] Waiting)").match(r.log).hasMatch());
}

TEST_F(InstallerScript, AnAppThatQuitsInTimeGetsNoSignal) {
  QProcess app;
  // Long enough to be running when the script starts, short enough to end before the shortened
  // waiting runs out.
  app.start("/bin/sleep", {"0.3"});
  ASSERT_TRUE(app.waitForStarted());
  const ScriptRun r = run(app.processId());
  expectInstalled(r);
  EXPECT_FALSE(r.log.contains("SIGTERM"));
}

TEST_F(InstallerScript, AnAppIgnoringSigtermIsKilled) {
  QProcess app;
  // The short sleeps matter after the SIGKILL: it ends only the shell, and a sleep left behind
  // ends by itself within 0.05 s.
  app.start("/bin/sh", {"-c", "trap '' TERM; while :; do /bin/sleep 0.05; done"});
  ASSERT_TRUE(app.waitForStarted());
  // Kept now because QProcess no longer gives the id once the process has ended.
  const qint64 pid = app.processId();
  const ScriptRun r = run(pid);
  expectInstalled(r);
  EXPECT_TRUE(r.log.contains(QString("] Process %1 is still running, sending SIGTERM\n").arg(pid)));
  EXPECT_TRUE(r.log.contains(QString("] Process %1 ignored SIGTERM, sending SIGKILL\n").arg(pid)));
  // QProcess reports an end by signal as a crash, which confirms that the SIGKILL did it.
  EXPECT_EQ(app.exitStatus(), QProcess::CrashExit);
}

TEST_F(InstallerScript, FailuresBeforeTheInstallKeepTheOldAppAndReopenIt) {
  const struct {
    const char* name;
    // Runs after the tree is built and before the script: it breaks files through the fixture or
    // sets a stub switch in the environment.
    std::function<void(InstallerScript&, QProcessEnvironment&)> arrange;
    // Start of the expected log message, compared right after the "] " that closes the time stamp.
    const char* logLine;
    // Full message of the result line. Copy and signature failures share one text, so only the
    // case name tells them apart.
    const char* message;
  } cases[] = {
      {"mount fails", [](InstallerScript&, QProcessEnvironment& e) { e.insert("STUB_ATTACH_FAIL", "1"); },
       "Failed to mount", "Could not open the downloaded update image."},
      {"no app bundle",
       [](InstallerScript& t, QProcessEnvironment&) { QDir(t.contents() + "/Velmarin Connect.app").removeRecursively(); },
       "No app bundle found in mounted image", "The downloaded update did not contain a macOS app bundle."},
      {"copy fails", [](InstallerScript&, QProcessEnvironment& e) { e.insert("STUB_DITTO_FAIL_MATCH", "/tmp/VelmarinConnectUpdateApp"); },
       "Failed to stage update app bundle", "Could not prepare the downloaded update."},
      {"invalid signature",
       [](InstallerScript& t, QProcessEnvironment&) { write(t.contents() + "/Velmarin Connect.app/Contents/_sig", "invalid TEAM1"); },
       "Failed to stage update app bundle", "Could not prepare the downloaded update."},
      {"unsigned",
       [](InstallerScript& t, QProcessEnvironment&) { QFile::remove(t.contents() + "/Velmarin Connect.app/Contents/_sig"); },
       "Failed to stage update app bundle", "Could not prepare the downloaded update."},
      {"another team",
       [](InstallerScript& t, QProcessEnvironment&) { write(t.contents() + "/Velmarin Connect.app/Contents/_sig", "valid TEAM2"); },
       "Failed to stage update app bundle", "Could not prepare the downloaded update."},
      {"both teams empty",
       [](InstallerScript& t, QProcessEnvironment&) {
         // With no second word, the codesign stub reports the team as "not set" for both bundles.
         // Two missing teams are equal as texts but must not pass as the same signer.
         write(t.contents() + "/Velmarin Connect.app/Contents/_sig", "valid");
         write(t.target() + "/Contents/_sig", "valid");
       },
       "Failed to stage update app bundle", "Could not prepare the downloaded update."},
      {"installed app without team",
       [](InstallerScript& t, QProcessEnvironment&) { write(t.target() + "/Contents/_sig", "valid"); },
       "Failed to stage update app bundle", "Could not prepare the downloaded update."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(root.path()).removeRecursively();  // a fresh tree for each case
    // The state folder has to be new as well: the "open" record is appended to, so a line from the
    // case before would break the exact comparison.
    SetUp();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    c.arrange(*this, env);
    const ScriptRun r = run(goneProcess(), "2.0.0", env);
    expectFailure(r, c.message);
    EXPECT_TRUE(r.log.contains(QString("] ") + c.logLine)) << r.log.toStdString();
  }
}

TEST_F(InstallerScript, TwoBundlesInstallTheFirstTheFileSystemLists) {
  makeBundle(contents() + "/Another.app", "another", "valid TEAM1");
  // Which bundle comes first depends on the file system, so the expected one is taken from an
  // unsorted listing and not fixed in the test.
  const QStringList order =
      QDir(contents()).entryList({"*.app"}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
  ASSERT_EQ(order.size(), 2);
  const ScriptRun r = run(goneProcess());
  expectInstalled(r, order.front() == "Another.app" ? "another" : "new");
}

TEST_F(InstallerScript, ADetachFailureIsLoggedAndTheInstallGoesOn) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Each detach fails, before the install and at the clean-up, so both messages are expected. The
  // install can still succeed because it works from the staged copy and not from the mounted
  // image.
  env.insert("STUB_DETACH_FAIL", "1");
  const ScriptRun r = run(goneProcess(), "2.0.0", env);
  expectInstalled(r);
  EXPECT_TRUE(r.log.contains("] Could not detach update image before install; continuing with staged bundle\n"));
  EXPECT_TRUE(r.log.contains("] Could not detach update image at /tmp/VelmarinConnectUpdateMount."));
}

TEST_F(InstallerScript, AFailedReplaceRetriesWithPrivilegesAndTheValuesArriveUnchanged) {
  // Quotes, backslashes, a variable and a command after a semicolon: if any step pasted the label
  // into shell or AppleScript text instead of passing it as an argument, it would arrive changed
  // or be run.
  const QString label = R"(2.0.0 "beta" 'x' \n\ $HOME ; rm -rf /)";
  makeBundle(backup(), "leftover", "valid TEAM1");  // from an earlier run
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Fails each unprivileged copy into the Applications folder, while staging under /tmp still
  // works. That leads the script past its checks and into the privileged retry.
  env.insert("STUB_DITTO_FAIL_MATCH", root.path() + "/Applications");
  const ScriptRun r = run(goneProcess(), label, env);
  // Checked by hand because expectInstalled expects the label 2.0.0.
  EXPECT_EQ(r.exitCode, 0) << r.log.toStdString();
  EXPECT_EQ(r.result, "success\t" + label + "\tUpdated successfully.\n");
  EXPECT_EQ(read(target() + "/Contents/version"), "new");
  EXPECT_FALSE(QFileInfo::exists(backup()));
  EXPECT_TRUE(r.log.contains("] Direct install failed, requesting administrator privileges\n"));
  EXPECT_TRUE(r.log.contains("] Installed update " + label + " into " + target() + "\n"));
  const QStringList handed = read(state() + "/osascript-args").split('\n');
  // The stub writes one argument per line: script, staged bundle, target, backup, log, result
  // file, label. The size check guards the index 6 below; the staged bundle at 1 has a random
  // folder name and is not compared.
  ASSERT_GE(handed.size(), 7);
  EXPECT_EQ(handed[0], script());
  EXPECT_EQ(handed[2], target());
  EXPECT_EQ(handed[3], backup());
  EXPECT_EQ(handed[6], label);
}

TEST_F(InstallerScript, ARefusedPrivilegedRetryRestoresTheOldApp) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("STUB_DITTO_FAIL_MATCH", root.path() + "/Applications");
  // Now the retry fails too, as when the user cancels the password dialog, and the old app has to
  // come back from the backup.
  env.insert("STUB_OSASCRIPT_FAIL", "1");
  const ScriptRun r = run(goneProcess(), "2.0.0", env);
  expectFailure(r, "Velmarin Connect could not install the update.");
  EXPECT_FALSE(QFileInfo::exists(backup()));
  // The failed copy left "partial" in the target. Its absence shows that the half-written bundle
  // was removed before the old one was put back, not merged with it.
  EXPECT_FALSE(QFileInfo::exists(target() + "/partial"));
  EXPECT_TRUE(r.log.contains("] Privileged install was cancelled or failed\n"));
}

TEST_F(InstallerScript, TabsAndLineFeedsNeverBreakTheResultLine) {
  const ScriptRun r = run(goneProcess(), "2.0\t0\nrc");
  EXPECT_EQ(r.exitCode, 0);
  // A tab separates fields and a line feed ends the line, so each becomes a space in the label:
  // "2.0\t0\nrc" is written as "2.0 0 rc".
  EXPECT_EQ(r.result, "success\t2.0 0 rc\tUpdated successfully.\n");
  EXPECT_TRUE(r.log.contains("] Installing update 2.0\t0\nrc from")) << "the log keeps the label as given";
}

TEST_F(InstallerScript, InstallOnlyModeRecordsItsOwnFailure) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("STUB_STATE", state());
  env.insert("STUB_ROOT", root.path());
  // The script is started directly and not through the osascript stub, so STUB_PRIVILEGED is unset
  // and the copy fails even in install-only mode.
  env.insert("STUB_DITTO_FAIL_MATCH", root.path() + "/Applications");
  QProcess zsh;
  zsh.setProcessEnvironment(env);
  // The same argument order as the privileged retry uses. The bundle comes straight from the
  // image's contents, which the ditto stub accepts because they lie under STUB_ROOT.
  zsh.start("/bin/zsh", {script(), "--install-only", contents() + "/Velmarin Connect.app", target(), backup(), logFile(),
                         resultFile(), "2.0.0"});
  ASSERT_TRUE(zsh.waitForFinished());
  EXPECT_EQ(zsh.exitCode(), 1);
  EXPECT_EQ(read(resultFile()), "failure\t2.0.0\tCould not replace the existing app.\n");
  EXPECT_TRUE(read(logFile()).contains("] Privileged install failed for " + target() + "\n"));
  // This mode puts the old app back by itself and does not leave that to the run that started it.
  EXPECT_EQ(read(target() + "/Contents/version"), "old");
  EXPECT_EQ(read(state() + "/open"), "<missing>") << "install-only mode opens nothing";
}

TEST(InstallerScriptProduction, UsesEveryMacOSToolByItsPath) {
  const QString text = renderInstallerScript(platform::ToolPaths::macOS());
  // The quotes are part of the search: without them "/bin/mkdir" would also be found inside a
  // longer path. zsh is looked for in its AppleScript form, since the privileged command is built
  // there.
  for (const char* path : {"'/bin/mkdir'", "'/usr/bin/dirname'", "'/bin/date'", "'/usr/bin/seq'", "'/bin/kill'",
                           "'/bin/sleep'", "'/usr/bin/mktemp'", "'/usr/bin/hdiutil'", "'/sbin/mount'",
                           "'/usr/bin/grep'", "'/usr/bin/find'", "'/usr/bin/basename'", "'/usr/bin/ditto'",
                           "'/usr/bin/codesign'", "'/usr/bin/xattr'", "'/bin/rm'", "'/bin/mv'", "'/usr/bin/osascript'",
                           "'/usr/bin/open'", "'/bin/ps'", "quoted form of \"/bin/zsh\""})
    EXPECT_TRUE(text.contains(path)) << path;
  // Placeholders are capitals between two @ signs; one left over would reach the shell as a
  // literal word.
  EXPECT_FALSE(text.contains(QRegularExpression("@[A-Z]+@"))) << "a placeholder was left";
  // The interpreter line works only as the very first bytes of the file.
  EXPECT_TRUE(text.startsWith("#!/bin/zsh\n"));
  // mktemp replaces the X letters, which gives each run folders of its own.
  EXPECT_TRUE(text.contains("/tmp/VelmarinConnectUpdateMount.XXXXXX"));
  EXPECT_TRUE(text.contains("/tmp/VelmarinConnectUpdateApp.XXXXXX"));
}

}  // namespace
}  // namespace vc::macos::runtime
