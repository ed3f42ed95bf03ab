// The companion program run as a user runs it: exact screens, errors and exit
// statuses, persisted overrides, signals, and the client prompts on a
// pseudo-terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "companion/cmd/velmarin-connect-companion/tests/program_runner.h"
#include "companion/internal/base/context.h"
#include "companion/internal/base/json.h"
#include "companion/internal/config/store.h"
#include "companion/internal/platform/platform.h"
#include "companion/testing/hosted_service/hosted_double.h"

namespace vc::cmd {
namespace {

namespace fs = std::filesystem;
using testing::Env;
using testing::Program;
using testing::ProgramResult;
using testing::PtyProgram;
using testing::RunProgram;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs the built companion as a separate process and checks its screens, exit statuses and stored
// settings. Each test gets a fresh temporary directory, and commands find their data folder
// through DataEnv or an explicit flag. One-shot commands go through RunProgram, long-running ones
// through Program, and prompts and colours through PtyProgram. Successive commands in a test share
// state only through the database in that folder, so their order matters; StoredConfig reads the
// database back in the test process. For long-running programs the order is to start, wait for a
// known output, signal, and then collect the result.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated suffix over the X characters, so this has to be a writable
    // array and not a pointer to a string literal.
    char tmpl[] = "/tmp/vc-cli-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    // Only the path is chosen here. The folder is left for the program to create, which lets the
    // config test check the mode it is created with.
    data_ = dir_ + "/data";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Every command runs with the data folder in the environment.
  Env DataEnv(Env extra = {}) {
    // emplace keeps an existing key, so a test that puts its own VELMARIN_CONNECT_DATA_DIR in
    // extra overrides the default.
    extra.emplace("VELMARIN_CONNECT_DATA_DIR", data_);
    return extra;
  }
  ProgramResult Run(const std::vector<std::string>& args, Env extra = {}, const std::string& input = "") {
    return RunProgram(args, DataEnv(std::move(extra)), input);
  }
  // The indented JSON document on standard output (log lines are compact
  // and may come before and after it).
  static base::OrderedJson LastJson(const std::string& out) {
    // Looks for the last brace standing alone on an unindented line. Nested objects are indented
    // or follow a key, so they cannot match, and neither can a compact log line.
    size_t start = out.rfind("\n{\n");
    // A match points at the newline before the brace, hence the + 1: in "log\n{\n" the match is at
    // 3 and the document starts at 4. With no match the document may still open the output, and
    // rfind with position 0 tests just that offset.
    start = start == std::string::npos ? (out.rfind("{\n", 0) == 0 ? 0 : std::string::npos) : start + 1;
    if (start == std::string::npos) return {};
    auto parsed = base::ParseFirstJson(out.substr(start));
    // Missing or unparsable JSON gives a default-constructed value and no test failure here, so
    // the caller's own expectations have to catch it.
    return parsed.ok() ? *parsed : base::OrderedJson();
  }
  // Reads the settings through the store rather than from the program's output, so a test can tell
  // what was saved from what was merely printed.
  config::Config StoredConfig() {
    auto store = config::Store::Open(data_ + "/velmarin-connect.db", [] { return config::Config{}; });
    EXPECT_TRUE(store.ok()) << store.error().Text();
    auto cfg = (*store)->Load(base::Context::Background());
    EXPECT_TRUE(cfg.ok()) << cfg.error().Text();
    (*store)->Close();
    // gtest's ASSERT macros return without a value and cannot be used in this function, so a
    // failed load is recorded by the EXPECT above and the caller goes on with an empty Config.
    return cfg.ok() ? *cfg : config::Config{};
  }

  // dir_ is the root that TearDown deletes. Tests that need a second data folder, a fake home or a
  // blocking file put them in dir_ beside data_, so that nothing is left behind.
  std::string dir_, data_;
};

// Compared for equality with the whole of standard output, so spacing and the blank lines at the
// end count too. The command name in it is the one the test environment sets, not the name of the
// binary.
const char kUsage[] =
    "Velmarin Connect Companion\n\n"
    "Usage:\n"
    "  velmarin-connect run [options]\n"
    "  velmarin-connect pair [options]\n"
    "  velmarin-connect pair-once [options]\n"
    "  velmarin-connect status [options]\n"
    "  velmarin-connect health [options]\n"
    "  velmarin-connect config [options]\n"
    "  velmarin-connect unpair [options]\n"
    "  velmarin-connect probe [options]\n"
    "  velmarin-connect client <subcommand> [options]\n\n"
    "Examples:\n"
    "  velmarin-connect pair\n"
    "  velmarin-connect status\n"
    "  velmarin-connect probe --client-id qbittorrent-home\n"
    "  velmarin-connect client add --type qbittorrent --host localhost --username <user>\n\n"
    "Setup flow\n"
    "  1. Open http://localhost:46901 on this machine or http://<server-ip>:46901 from another device on your LAN "
    "or run velmarin-connect pair to start pairing.\n"
    "  2. In Velmarin on Android, open Connect and approve the 6-character code, or scan the QR code from the "
    "companion dashboard to open Velmarin directly.\n"
    "  3. Back in the companion dashboard, or over SSH with velmarin-connect client add, add qBittorrent, "
    "Transmission, or Deluge with the same Web UI credentials they already use.\n"
    "  4. After testing the client there, return to Velmarin on Android > Connect and tap Add to Velmarin.\n\n"
    "Tips:\n"
    "  Add --verbose to print raw JSON for automation or debugging.\n"
    "  Headless Linux installs expose the companion dashboard on port 46901.\n"
    "  Use localhost on the server itself or <server-ip> from another device on your LAN.\n\n"
    "  SSH-only setup is supported through velmarin-connect client help.\n\n"
    "Legacy flags still work:\n"
    "  velmarin-connect -begin-pairing\n"
    "  velmarin-connect -print-status\n\n";

// Also compared as a whole, so a change to a default port or to a subcommand's wording in the
// program has to be repeated here.
const char kClientUsage[] =
    "Velmarin Connect Client Management\n\n"
    "Usage:\n"
    "  velmarin-connect client list [options]\n"
    "  velmarin-connect client add [options]\n"
    "  velmarin-connect client probe [options]\n"
    "  velmarin-connect client remove --client-id <id> [options]\n\n"
    "Examples\n"
    "  velmarin-connect client add --type qbittorrent --label \"Home qBittorrent\" --host 192.168.0.201 --username "
    "mediauser\n"
    "  velmarin-connect client add --type transmission --host localhost --username mediauser\n"
    "  velmarin-connect client add --type deluge --label \"Seedbox Deluge\" --host 192.168.0.232\n"
    "  velmarin-connect client list\n"
    "  velmarin-connect client probe --client-id qbittorrent-home\n"
    "  velmarin-connect client remove --client-id qbittorrent-home\n\n"
    "Defaults\n"
    "  If you omit --host for a same-machine client, the CLI uses localhost.\n"
    "  If you omit --port, the CLI uses qBittorrent 8080, Transmission 9091, or Deluge 8112.\n"
    "  If you omit --password, the CLI prompts securely instead of echoing it into your shell history.\n"
    "  After a client tests successfully, open Velmarin on Android > Connect and tap Add to Velmarin.\n\n";

TEST_F(ProgramTest, UsageScreens) {
  // Help works where every other command fails: an unknown system, no home folder.
  const Env broken{{"GOOS_OVERRIDE", "plan9"}, {"HOME", std::nullopt}, {"XDG_CONFIG_HOME", "relative"}};
  // The cases cover the word, the short flag and the long flag. "-nope" after help is not reported
  // as an unknown flag, and "-help=false" still shows the screen, so the flag's presence counts
  // and not its value.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"help"}, {"help", "-nope"}, {"-h"}, {"status", "--help"}, {"config", "-help=false"}}) {
    // Only the cases that begin with the word help get the broken environment. The flag forms,
    // such as "status --help", run in the normal one.
    ProgramResult r = RunProgram(args, args[0] == "help" ? broken : Env{});
    EXPECT_EQ(r.status, 0) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, kUsage) << ::testing::PrintToString(args);
    EXPECT_EQ(r.err, "");
  }
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"client"}, {"clients", "help", "x"}, {"client", "-h"}, {"client", "add", "-h"}}) {
    // The size picks the environment: {"client"} and {"client", "-h"} have one and two words and
    // run in the broken one, while {"clients", "help", "x"} and {"client", "add", "-h"} have three
    // and run in the normal one.
    ProgramResult r = RunProgram(args, args.size() == 3 ? Env{} : broken);
    EXPECT_EQ(r.status, 0) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, kClientUsage) << ::testing::PrintToString(args);
  }
  EXPECT_FALSE(fs::exists(data_));
}

TEST_F(ProgramTest, RefusalsEndWithTheErrorLineAndStatusOne) {
  // Each message is the part after the "Error velmarin-connect: " prefix. Top-level commands are
  // case-sensitive, so "Status" is unknown, while a client subcommand is lowercased first and
  // "FOO" is reported as "foo". Flags are named with one dash even when typed with two. The
  // twenty-digit port is a number too large for 64 bits, so it gives a range error where "eighty"
  // gives a parse error. A display name may have 256 characters, which makes 257 the shortest
  // refused.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"Status"}, "unknown command \"Status\""},
      {{"config", "-nope"}, "flag provided but not defined: -nope"},
      {{"config", "--db"}, "flag needs an argument: -db"},
      {{"config", "---db"}, "bad flag syntax: ---db"},
      {{"status", "-verbose=yes"}, "invalid boolean value \"yes\" for -verbose: parse error"},
      {{"client", "add", "-port", "eighty"}, "invalid value \"eighty\" for flag -port: parse error"},
      {{"client", "add", "-port", "99999999999999999999"},
       "invalid value \"99999999999999999999\" for flag -port: value out of range"},
      {{"client", "FOO"}, "unknown client subcommand \"foo\""},
      {{"client", "remove"}, "client-id is required"},
      {{"probe", "-client-id", "nope"}, "client nope is not configured"},
      {{"config", "-backend-api-base", "example.com"},
       "invalid -backend-api-base: parse \"example.com\": invalid URI for request"},
      {{"config", "-host-name", std::string(257, 'h')},
       "invalid -host-name: display name is longer than 256 characters"},
      {{"pair", "-display-name", std::string(1000, 'n')}, "display name is longer than 256 characters"},
  };
  for (const auto& [args, message] : cases) {
    ProgramResult r = Run(args);
    EXPECT_EQ(r.status, 1) << ::testing::PrintToString(args);
    // Equality also proves that nothing else, such as a log line, reaches standard error when a
    // command is refused.
    EXPECT_EQ(r.err, "Error velmarin-connect: " + message + "\n") << ::testing::PrintToString(args);
  }
  // None of them wrote a configuration, but for the api-base refusal (which
  // loads the configuration first and saves nothing).
  EXPECT_EQ(StoredConfig().backend.api_base_url, "https://api.velmarin.example");

  // The data folder is given both by flag and by environment, yet the unsupported platform is
  // still refused.
  ProgramResult platform = Run({"config", "-data-dir", data_}, {{"GOOS_OVERRIDE", "plan9"}});
  EXPECT_EQ(platform.err, "Error velmarin-connect: unsupported runtime platform \"plan9\"\n");
  // In the same way a relative $XDG_CONFIG_HOME is an error even though the folder it would lead
  // to is not needed here.
  ProgramResult relative = Run({"client", "list", "-data-dir", data_}, {{"XDG_CONFIG_HOME", "rel/dir"}});
  EXPECT_EQ(relative.err, "Error velmarin-connect: resolve user config dir: path in $XDG_CONFIG_HOME is relative\n");
  EXPECT_EQ(relative.status, 1);

  // The command name falls back to the program's file name.
  ProgramResult named = Run({"Status"}, {{"VELMARIN_CONNECT_COMMAND_NAME", "   "}});
  // The name set for this run is three spaces, which counts as no name at all.
  EXPECT_EQ(named.err, "Error velmarin-connect-companion: unknown command \"Status\"\n");
}

// The runs build on each other: the first creates the configuration, the second changes parts of
// it, and the third has to leave the second's values in place.
TEST_F(ProgramTest, ConfigScreenCreatesOnceAndPersistsOverrides) {
  // The spaces around the name are there to be trimmed; the screen and the stored value both show
  // "Test Box".
  ProgramResult first = Run({"config", "-platform", "docker", "-host-name", " Test Box "});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string wild =
      "http://localhost:46901 on this machine or http://<server-ip>:46901 from another device on your LAN";
  EXPECT_EQ(first.out,
            "\nVelmarin Connect Config\n\n"
            "  No saved config existed yet, so a default one was created.\n\n"
            "  Command       velmarin-connect\n"
            "  Data dir      " + data_ + "\n"
            "  Database      " + data_ + "/velmarin-connect.db\n"
            "  Platform      Docker\n"
            "  Name          Test Box\n"
            "  Pairing       unpaired\n"
            "  Admin UI      " + wild + "\n"
            "  Backend       https://api.velmarin.example\n"
            "  STUN          stun.velmarin.example:3478\n\n"
            "Configured torrent clients\n"
            "  No torrent clients are configured yet.\n"
            "  Client hostnames, ports, and passwords are managed on the companion side, not in the Android pairing "
            "form.\n\n"
            "Next steps\n"
            "  Open " + wild + " and add your torrent clients on the companion side.\n"
            "  If you only have SSH access, use velmarin-connect client help instead of the dashboard.\n"
            "  Use the same Web UI or RPC username and password you already use in qBittorrent, Transmission, or "
            "Deluge.\n"
            "  Common defaults: qBittorrent 8080, Transmission 9091, Deluge WebUI 8112.\n"
            "  Back in Velmarin on Android > Connect, tap Add to Velmarin for each client you want inside the app.\n\n\n");
  struct stat st {};
  ASSERT_EQ(::stat(data_.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: 0700 lets only the owner into
  // the folder, which holds the client passwords.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Later runs keep the name and platform and say nothing was created.
  ProgramResult second = Run({"config", "-verbose", "-platform", "macos", "-host-name", "Other",
                              "-backend-api-base", " https://svc.test:8443/api ", "-admin-listen", "127.0.0.1:46950"});
  ASSERT_EQ(second.status, 0) << second.err;
  // The log line shares standard output with the JSON document, which is why the document is
  // picked out with LastJson and not parsed from the start.
  EXPECT_THAT(second.out, HasSubstr("\"msg\":\"companion config saved\""));
  base::OrderedJson j = LastJson(second.out);
  EXPECT_EQ(j["created_default"], false);
  EXPECT_EQ(j["config"]["identity"]["display_name"], "Test Box");
  EXPECT_EQ(j["config"]["identity"]["platform"], "docker");
  config::Config stored = StoredConfig();
  EXPECT_EQ(stored.backend.api_base_url, "https://svc.test:8443/api");
  // The other service addresses are derived from the API base. The presence address swaps https
  // for wss, keeps the host and port and replaces the path /api with its own; the key address also
  // starts at the host's root. The token issuer below keeps the whole trimmed base, path included.
  EXPECT_EQ(stored.backend.presence_url, "wss://svc.test:8443/v1/presence/ws");
  EXPECT_EQ(stored.backend.jwks_url, "https://svc.test:8443/.well-known/jwks.json");
  EXPECT_EQ(stored.backend.jwt_issuer, "https://svc.test:8443/api");
  EXPECT_EQ(stored.admin.listen_address, "127.0.0.1:46950");

  // A refused override saves nothing, not even the valid ones beside it.
  ProgramResult refused = Run({"config", "-admin-listen", "127.0.0.1:46951", "-backend-api-base", "nohost"});
  EXPECT_EQ(refused.status, 1);
  // The refused command carried the valid address ending in 46951, so finding 46950 here shows
  // that no part of it was saved.
  EXPECT_EQ(StoredConfig().admin.listen_address, "127.0.0.1:46950");
}

// Each call of the lambda is a new process on the same database, so an expected value may come
// from an earlier call. Reordering the checks changes their results.
TEST_F(ProgramTest, AgentVersionRules) {
  auto version = [&](std::vector<std::string> args, Env env = {}) {
    // Puts the command and -verbose in front of the case's own flags, as the version is read from
    // the JSON document.
    args.insert(args.begin(), {"config", "-verbose"});
    ProgramResult r = Run(args, std::move(env));
    EXPECT_EQ(r.status, 0) << r.err;
    return LastJson(r.out)["config"]["identity"]["agent_version"].get<std::string>();
  };
  // With no flag, no variable and nothing stored yet, the program's built-in version is recorded.
  // This literal has to follow that default.
  EXPECT_EQ(version({}), "1.2.25");
  EXPECT_EQ(version({"-agent-version", " 2.0.0 "}), "2.0.0");
  // "dev" and "latest" are placeholders and not versions: the stored 2.0.0 stays. The next check
  // shows that they are recognised after trimming and in any letter case.
  EXPECT_EQ(version({"-agent-version", "dev"}), "2.0.0");
  EXPECT_EQ(version({"-agent-version", " LATEST "}), "2.0.0");
  // A version in the environment replaces the stored one, trimmed like the flag's value.
  EXPECT_EQ(version({}, {{"VELMARIN_CONNECT_AGENT_VERSION", " 3.1.0 "}}), "3.1.0");
  // When both are given, the flag wins over the environment.
  EXPECT_EQ(version({"-agent-version", "3.2.0"}, {{"VELMARIN_CONNECT_AGENT_VERSION", "9.9.9"}}), "3.2.0");
}

// Most runs here use RunProgram directly, because Run would set VELMARIN_CONNECT_DATA_DIR and the
// default folder would never be worked out.
TEST_F(ProgramTest, DefaultDataFolderAndUnusableFolders) {
  // Without VELMARIN_CONNECT_DATA_DIR the folder is under $XDG_CONFIG_HOME, else ~/.config.
  ProgramResult xdg = RunProgram({"config"}, {{"XDG_CONFIG_HOME", dir_ + "/xdg"}});
  ASSERT_EQ(xdg.status, 0) << xdg.err;
  EXPECT_TRUE(fs::exists(dir_ + "/xdg/velmarin-connect/velmarin-connect.db"));
  // An empty $XDG_CONFIG_HOME counts as unset, so the folder falls back to .config below $HOME; a
  // relative one is an error instead.
  ProgramResult home = RunProgram({"config"}, {{"XDG_CONFIG_HOME", ""}, {"HOME", dir_ + "/home"}});
  ASSERT_EQ(home.status, 0) << home.err;
  EXPECT_TRUE(fs::exists(dir_ + "/home/.config/velmarin-connect/velmarin-connect.db"));
  ProgramResult none = RunProgram({"config"}, {{"XDG_CONFIG_HOME", std::nullopt}, {"HOME", std::nullopt}});
  EXPECT_EQ(none.err,
            "Error velmarin-connect: resolve user config dir: neither $XDG_CONFIG_HOME nor $HOME are defined\n");

  // A data folder below a regular file cannot be made.
  std::ofstream(dir_ + "/file") << "x";
  // A regular file in the middle of a path stops directory creation even for root, which
  // permission bits would not do. The temporary stream above is closed at the end of its own
  // statement, so the file is there before the program starts.
  ProgramResult blocked = Run({"status", "-data-dir", dir_ + "/file/data"});
  EXPECT_EQ(blocked.status, 1);
  EXPECT_THAT(blocked.err, ::testing::StartsWith("Error velmarin-connect: "));
  // The message has to name the path in the way; the rest of its wording is left open.
  EXPECT_THAT(blocked.err, HasSubstr(dir_ + "/file"));
  // Reaches the same obstacle through -db and a client command, which names the database file and
  // not its folder.
  ProgramResult client_blocked = Run({"client", "list", "-db", dir_ + "/file/x.db"});
  EXPECT_EQ(client_blocked.status, 1);
}

TEST_F(ProgramTest, LockedDatabaseFailsWithoutDamage) {
  // Creates the database and gives it a client whose password can be checked after the failed
  // write. Skipping the probe means that no torrent client has to be running.
  ASSERT_EQ(Run({"client", "add", "-type", "deluge", "-password", "pw", "-skip-probe"}).status, 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((data_ + "/velmarin-connect.db").c_str(), &db), SQLITE_OK);
  // The lock is held by the test process, so the program meets it as it would meet another program
  // in the middle of a write.
  ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  ProgramResult locked = Run({"config", "-admin-listen", "127.0.0.1:46960"});
  EXPECT_EQ(locked.status, 1);
  EXPECT_THAT(locked.err, ::testing::StartsWith("Error velmarin-connect: "));
  EXPECT_THAT(locked.err, HasSubstr("locked"));
  // The lock has to be released before StoredConfig opens the same file.
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  config::Config after = StoredConfig();
  // The refused write must leave the earlier client and its password whole, and the new listen
  // address must not have been saved.
  ASSERT_EQ(after.clients.size(), 1u);
  EXPECT_EQ(after.clients[0].password, "pw");
  EXPECT_NE(after.admin.listen_address, "127.0.0.1:46960");
}

// The first companion keeps the port while others try to use it, then has to give it up when it
// stops.
TEST_F(ProgramTest, ServeUntilSignalledAndRefuseASecondOnThePort) {
  const int port = testing::FreePort();
  const std::string listen = "127.0.0.1:" + std::to_string(port);
  Program serving = Program::Start({"run", "-data-dir", data_, "-platform", "macos", "-host-name", "Mac",
                                    "-agent-version", "1.2.26", "-admin-listen", listen},
                                   {{"VELMARIN_CONNECT_COMMAND_NAME", "velmarin-connect"}});
  // The port is asked only after this log line; asking earlier would race with the program's
  // start.
  ASSERT_TRUE(serving.WaitForOutput("companion runtime started")) ;
  EXPECT_TRUE(testing::HealthzAnswers(port));
  // Reads the database while the companion is still serving, so the overrides given to run have to
  // be saved at its start and not at its exit.
  EXPECT_EQ(StoredConfig().identity.agent_version, "1.2.26");

  // A second companion on the same address fails in its start; so does status.
  ProgramResult second = RunProgram({"run", "-data-dir", dir_ + "/other", "-admin-listen", listen});
  // The second companion has a data folder of its own, so the port is the only thing the two can
  // clash over.
  EXPECT_EQ(second.status, 1);
  EXPECT_THAT(second.err, ::testing::StartsWith("Error velmarin-connect: "));
  EXPECT_THAT(second.err, HasSubstr("in use"));
  ProgramResult status = Run({"status", "-data-dir", data_});
  // status starts the runtime itself, so it needs the listen address too. It was given no address
  // here, which shows that the one passed to run was stored.
  EXPECT_EQ(status.status, 1);
  EXPECT_THAT(status.err, HasSubstr("in use"));
  // Neither refused start may disturb the companion that was there first.
  EXPECT_TRUE(testing::HealthzAnswers(port));

  serving.Signal(SIGTERM);
  ProgramResult done = serving.Wait();
  // SIGTERM is handled as an orderly stop and gives 0; a program killed by it would be reported as
  // 128 + 15 = 143.
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.err, "");
  EXPECT_THAT(done.out, HasSubstr("companion runtime stopped"));
  EXPECT_FALSE(testing::HealthzAnswers(port));

  // SIGINT works the same way.
  Program again = Program::Start({"-data-dir", data_});
  // No command word is given, only a flag, and the program serves as it does for run. The listen
  // address comes from what the first run stored.
  ASSERT_TRUE(again.WaitForOutput("companion runtime started"));
  again.Signal(SIGINT);
  EXPECT_EQ(again.Wait().status, 0);
}

TEST_F(ProgramTest, StatusAndHealthStartAndStop) {
  // With port 0 the system picks a free port at each start, so status and health cannot clash with
  // another program on the default one. It is also why the expected Admin UI line below stops
  // before the port number.
  ASSERT_EQ(Run({"config", "-admin-listen", "127.0.0.1:0", "-platform", "linux_desktop", "-host-name", "Desk"}).status, 0);
  // The text screen is expected although -verbose is given, because the flag stands after a plain
  // word. The health command below has it first and prints JSON.
  ProgramResult status = Run({"status", "ignored-word", "-verbose"});
  ASSERT_EQ(status.status, 0) << status.err;
  EXPECT_THAT(status.out, HasSubstr("\nVelmarin Connect Status\n\n  Runtime       Running\n  Platform      Linux Desktop\n"));
  EXPECT_THAT(status.out, HasSubstr("  Name          Desk\n  Pairing       unpaired\n  Admin UI      http://127.0.0.1:"));
  EXPECT_THAT(status.out, HasSubstr("Connectivity\n  Mode: Setup Required\n"));

  ProgramResult health = Run({"health", "-verbose"});
  ASSERT_EQ(health.status, 0) << health.err;
  base::OrderedJson h = LastJson(health.out);
  EXPECT_EQ(h["status"], "setup_required");
  EXPECT_TRUE(h["recent_errors"].is_array());

  // The flag alone, with no command word, selects the health screen.
  ProgramResult health_text = Run({"-print-health"});
  EXPECT_THAT(health_text.out, HasSubstr("\nVelmarin Connect Health\n\n  Overall       setup_required\n"));
  EXPECT_THAT(health_text.out, HasSubstr("Client details\n  No torrent clients are configured yet.\n\n"));
  // print-status comes before print-health.
  ProgramResult both = Run({"health", "-print-status"});
  EXPECT_THAT(both.out, HasSubstr("Velmarin Connect Status"));
}

TEST_F(ProgramTest, ClientSubcommands) {
  // No host, port or username is given: the first two are filled in and explained on the screen,
  // and for Deluge the missing username is not asked for. The macos platform decides the dashboard
  // address in the last line.
  ProgramResult added = Run({"client", "add", "--type", "deluge", "--password", "p", "--skip-probe", "-platform", "macos"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out,
            "\nTorrent Client Saved\n\n"
            "  Client ID     deluge\n"
            "  Label         Deluge\n"
            "  Type          Deluge\n"
            "  Location      same machine as the companion\n"
            "  Endpoint      http://localhost:8112\n\n"
            "  Used localhost because this client was added as running on the same machine as the companion.\n"
            "  Used the standard Deluge port 8112.\n"
            "  Verification was skipped. Run velmarin-connect client probe --client-id deluge when you are ready to "
            "test it.\n"
            "  This client will appear in Velmarin on Android > Connect, where you can tap Add to Velmarin.\n"
            "  Need to change it later? Run velmarin-connect client list or open http://127.0.0.1:46901.\n\n");

  // "clients" and "ADD" reach the same code as client add, as the subcommand's letter case does
  // not matter.
  ProgramResult verbose = Run({"clients", "ADD", "-type", "deluge", "-password", "secret-pw", "-skip-probe",
                               "-verbose", "-host-kind", "lan", "-host", "192.168.0.232", "-username", "u"});
  ASSERT_EQ(verbose.status, 0) << verbose.err;
  // Covers the whole output, so the password may not appear in a log line either.
  EXPECT_THAT(verbose.out, Not(HasSubstr("secret-pw")));
  base::OrderedJson j = LastJson(verbose.out);
  EXPECT_EQ(j["probe_status"], "skipped");
  EXPECT_EQ(j["saved"]["id"], "deluge-192-168-0-232");
  EXPECT_EQ(j["saved"]["label"], "Deluge 192.168.0.232");
  // The key itself has to be absent; an empty or masked value would fail this check.
  EXPECT_FALSE(j["saved"].contains("password"));
  EXPECT_FALSE(j["saved"].contains("api_key"));

  // Two clients are stored by now, so the exact screen also proves that -client-id filters the
  // list.
  ProgramResult list = Run({"client", "ls", "-client-id", "deluge"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out,
            "\nConfigured Torrent Clients\n\n"
            "  - Deluge (Deluge)\n"
            "    ID: deluge\n"
            "    http://localhost:8112\n"
            "    Location: same machine as the companion\n"
            "    Health: unknown\n\n"
            "  Need to re-test everything? Run velmarin-connect client probe.\n\n");
  // list takes the id exactly as typed, so a leading space makes it unknown; it shows as the
  // second space in the message. remove, just below, trims the id and accepts " deluge ".
  EXPECT_EQ(Run({"client", "list", "-client-id", " deluge"}).err,
            "Error velmarin-connect: client  deluge is not configured\n");

  ProgramResult removed = Run({"client", "rm", "--client-id", " deluge "});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.out,
            "\nTorrent Client Removed\n\n"
            "  Client ID     deluge\n"
            "  Label         Deluge\n\n"
            "  The client was removed from the companion.\n"
            "  To add it again later, run velmarin-connect client add --type deluge.\n\n");
  // Removing a client that is already gone is an error, not a silent success.
  EXPECT_EQ(Run({"client", "delete", "-client-id", "deluge", "-verbose"}).err,
            "Error velmarin-connect: client deluge not found\n");
  // With -verbose the document is the entire output here. This also removes the last client, which
  // the empty screens below depend on.
  ASSERT_EQ(Run({"client", "remove", "-client-id", "deluge-192-168-0-232", "-verbose"}).out,
            "{\n  \"deleted\": \"deluge-192-168-0-232\"\n}\n");

  ProgramResult empty = Run({"client", "list"});
  EXPECT_EQ(empty.out,
            "\nConfigured Torrent Clients\n\n"
            "  No torrent clients are configured yet.\n"
            "  Add one from SSH with velmarin-connect client add --type qbittorrent --username <user>.\n"
            "  If you prefer a browser, open http://127.0.0.1:46901.\n\n");
  // "test" is another word for probe. With no client stored there is nothing to contact, and the
  // screen says so.
  ProgramResult probe = Run({"client", "test"});
  EXPECT_EQ(probe.out, "\nTorrent Client Probe\n\n  No configured torrent clients matched this probe.\n\n");
}

// Processes that write at the same time keep each other's writes, and a
// running companion sees what the command line changed.
TEST_F(ProgramTest, ParallelWritersKeepEachOthersClients) {
  const int port = testing::FreePort();
  Program serving = Program::Start({"run", "-data-dir", data_, "-admin-listen", "127.0.0.1:" + std::to_string(port)});
  // The companion is up before the adds start, so the database already exists and the adds compete
  // only over their own changes.
  ASSERT_TRUE(serving.WaitForOutput("companion runtime started"));

  std::vector<Program> adds;
  // All eight are started before any is waited for, which makes their writes overlap. Explicit
  // ids, deluge-0 to deluge-7, keep them from competing for one derived id.
  for (int i = 0; i < 8; ++i)
    adds.push_back(Program::Start({"client", "add", "-data-dir", data_, "--type", "deluge", "--client-id",
                                   "deluge-" + std::to_string(i), "--password", "p", "--skip-probe"}));
  for (auto& p : adds) {
    ProgramResult r = p.Wait();
    EXPECT_EQ(r.status, 0) << r.err;
  }
  std::vector<std::string> ids;
  for (const auto& c : StoredConfig().clients) ids.push_back(c.id);
  // If one process saved a list it had read before another's write, that other client would be
  // missing and the count would fall below 8.
  EXPECT_EQ(ids.size(), 8u) << ::testing::PrintToString(ids);

  // The running companion's API shows them within a second or so.
  auto listed = [&] {
    std::string reply = testing::HttpGet(port, "/v1/runtime");
    int n = 0;
    // Counts the quoted strings that begin with deluge-. Searching on from at + 1 steps past the
    // last match, and an empty reply, when nothing answers, counts as 0.
    for (size_t at = reply.find("\"deluge-"); at != std::string::npos; at = reply.find("\"deluge-", at + 1)) ++n;
    return n;
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // Polls because the companion picks up the change some time after the adds have ended. The loop
  // stops at the eighth client, so the three seconds are spent only when something is wrong.
  while (listed() < 8 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Asks again rather than trusting the loop, which also ends on the deadline. At least 8 is
  // enough, since the reply may mention an id more than once.
  EXPECT_GE(listed(), 8);
  ASSERT_EQ(Run({"client", "remove", "-client-id", "deluge-3"}).status, 0);
  // The removal gets a deadline of its own, as the earlier one may have been partly or fully used.
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (testing::HttpGet(port, "/v1/runtime").find("deluge-3") != std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(testing::HttpGet(port, "/v1/runtime").find("deluge-3"), std::string::npos);

  serving.Signal(SIGTERM);
  EXPECT_EQ(serving.Wait().status, 0);
  // 8 added less 1 removed. The count is read after the companion has stopped, so its shutdown
  // must not write back an older list.
  EXPECT_EQ(StoredConfig().clients.size(), 7u);
}

TEST_F(ProgramTest, ClientAddCredentialsAndProbeProblems) {
  // No terminal: prompting is refused with a hint.
  ProgramResult no_tty = Run({"client", "add", "-type", "qbittorrent"});
  // The runner starts the program in a new session without a controlling terminal, so there is
  // nowhere to ask. The username is asked for first; the next case supplies it and gets the
  // password's hint instead.
  EXPECT_EQ(no_tty.err,
            "Error velmarin-connect: no interactive terminal is available; pass the value explicitly to avoid "
            "prompting\n");
  ProgramResult no_tty_pw = Run({"client", "add", "-type", "transmission", "-username", "u"});
  EXPECT_EQ(no_tty_pw.err,
            "Error velmarin-connect: no interactive terminal is available; pass --password or --password-stdin to "
            "avoid prompting\n");
  // The input is only white space, which trims to an empty password and is refused.
  EXPECT_EQ(Run({"client", "add", "-type", "deluge", "-password-stdin"}, {}, "  \n").err,
            "Error velmarin-connect: stdin did not provide a password\n");
  EXPECT_EQ(Run({"client", "add", "-type", "deluge", "-password", "x", "-password-stdin"}).err,
            "Error velmarin-connect: use either --password or --password-stdin, not both\n");
  EXPECT_EQ(Run({"client", "add", "-password", "x"}).err,
            "Error velmarin-connect: unsupported client type \"\" (expected qbittorrent, transmission, or deluge)\n");
  // 70000 is a valid number, so flag parsing accepts it and the later range check refuses it, with
  // a different message from "eighty".
  EXPECT_EQ(Run({"client", "add", "-type", "deluge", "-password", "x", "-port", "70000"}).err,
            "Error velmarin-connect: port 70000 is invalid\n");

  // "qb" is a short form of qbittorrent, and the full name is what the stored id uses.
  ProgramResult piped = Run({"client", "add", "-type", "qb", "-username", "admin", "-password-stdin", "-skip-probe"},
                            {}, "  pass word \n");
  ASSERT_EQ(piped.status, 0) << piped.err;
  config::Config stored = StoredConfig();
  // The count of one also shows that none of the refused commands above saved a client.
  ASSERT_EQ(stored.clients.size(), 1u);
  EXPECT_EQ(stored.clients[0].id, "qbittorrent");
  // White space around the piped password is dropped, but the space inside it belongs to the
  // password and stays.
  EXPECT_EQ(stored.clients[0].password, "pass word");

  // A probe that finds nothing listening saves the client, shows the problem and fails.
  const int closed = testing::FreePort();
  // The port was free a moment ago, so the connection is refused at once and the test does not
  // wait for a timeout.
  ProgramResult probed = Run({"client", "add", "-type", "transmission", "-host", "127.0.0.1", "-port",
                              std::to_string(closed), "-username", "u", "-password", "p", "-label", "Box"});
  // The status is 1 even though the client was saved, so a script notices the failed probe.
  EXPECT_EQ(probed.status, 1);
  EXPECT_THAT(probed.out, HasSubstr("  The client was saved, but the verification probe needs attention.\n"));
  // The id joins the type and the label "Box". Only the start is compared, as the text after it
  // depends on how the connection failed.
  EXPECT_THAT(probed.err, ::testing::StartsWith(
                              "Error velmarin-connect: client transmission-box was saved but the verification probe "
                              "needs attention: "));
  EXPECT_EQ(StoredConfig().clients.size(), 2u);
}

TEST_F(ProgramTest, SignalDuringProbeEndsAtOnce) {
  // A listener that never answers keeps the probe waiting.
  int fd = vc::platform::OpenStreamSocket(AF_INET, false);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port was left at 0, so bind picks a free one and getsockname reads it back into the
  // structure for the command below.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Nothing ever accepts here, but the system completes connections into the backlog. The probe
  // therefore connects and then waits for an answer, unlike with a closed port.
  ASSERT_EQ(::listen(fd, 8), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  // The probe is skipped here because it would hang on the silent listener. The port is in network
  // byte order and has to be converted before it is printed.
  ASSERT_EQ(Run({"client", "add", "-type", "deluge", "-host", "127.0.0.1", "-port", std::to_string(ntohs(a.sin_port)),
                 "-password", "p", "-skip-probe"})
                .status,
            0);
  Program probing = Program::Start({"probe"}, DataEnv());
  // Gives the program time to reach the waiting probe before the signal is sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  probing.Signal(SIGTERM);
  // The probe alone would wait 15 s for the silent listener.
  ProgramResult r = probing.Wait(std::chrono::seconds(10));
  // 128 + 15 = 143 means that the signal ended the program. The 10 second limit is shorter than
  // the probe's own 15, so a probe that simply ran out of time cannot pass.
  EXPECT_EQ(r.status, 128 + SIGTERM);
  ::close(fd);
  EXPECT_EQ(StoredConfig().clients.size(), 1u);
}

TEST_F(ProgramTest, PromptsOnTheTerminal) {
  // The password is left out and the username too, so both prompts appear in turn. Each answer is
  // sent only after its prompt is on the screen.
  PtyProgram p = PtyProgram::Start({"client", "add", "-type", "qbittorrent", "-skip-probe"}, DataEnv());
  ASSERT_TRUE(p.WaitFor("Torrent client username: ")) << p.Screen();
  p.Send("alice\n");
  ASSERT_TRUE(p.WaitFor("Torrent client password: ")) << p.Screen();
  // Seeing the prompt is not enough, since the program turns the echo off only after writing it.
  ASSERT_TRUE(p.WaitForEcho(false)) << "typed before the echo went off, the password would show";
  // The byte 0x7f is the delete key and removes the X; the outer spaces are trimmed. What is left
  // is the stored password s3cr3t.
  p.Send(" s3cr3tX\x7f \n");
  ProgramResult r = p.Wait();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("alice"));         // the username echoes
  EXPECT_THAT(r.out, Not(HasSubstr("s3cr3t")));   // the password does not
  EXPECT_THAT(r.out, HasSubstr("Torrent Client Saved"));
  config::Config stored = StoredConfig();
  ASSERT_EQ(stored.clients.size(), 1u);
  EXPECT_EQ(stored.clients[0].username, "alice");
  EXPECT_EQ(stored.clients[0].password, "s3cr3t");

  // An empty password is refused.
  PtyProgram empty = PtyProgram::Start({"client", "add", "-type", "deluge", "-skip-probe"}, DataEnv());
  ASSERT_TRUE(empty.WaitFor("Torrent client password: "));
  // Three spaces trim to nothing. They are sent without waiting for the echo to go off, as there
  // is no secret to show.
  empty.Send("   \n");
  ProgramResult refused = empty.Wait();
  EXPECT_EQ(refused.status, 1);
  // A terminal carries both output streams, so the error line is found in out here and not in err.
  EXPECT_THAT(refused.out, HasSubstr("Error velmarin-connect: password cannot be empty"));

  // Ctrl-C at the password prompt leaves the terminal echoing.
  PtyProgram interrupted = PtyProgram::Start({"client", "add", "-type", "deluge", "-skip-probe"}, DataEnv());
  ASSERT_TRUE(interrupted.WaitFor("Torrent client password: "));
  // Echo goes off right after the prompt is written.
  EXPECT_TRUE(interrupted.WaitForEcho(false));
  // The terminal turns this byte into SIGINT for the program, so the password prompt must leave
  // signal keys working while the echo is off.
  interrupted.Send("\x03");
  EXPECT_EQ(interrupted.Wait().status, 128 + SIGINT);
  // Read after the program has ended: it has to restore the echo before the signal finishes it, or
  // the user's shell would be left typing blind.
  EXPECT_TRUE(interrupted.EchoOn());
}

TEST_F(ProgramTest, ColoursLinksAndNoColorOnATerminal) {
  // The runner sets NO_COLOR=1 by default, so the variable has to be removed explicitly for
  // colours to appear.
  PtyProgram coloured = PtyProgram::Start({"config", "-platform", "docker"}, DataEnv({{"NO_COLOR", std::nullopt}}));
  ProgramResult c = coloured.Wait();
  EXPECT_EQ(c.status, 0);
  // \33 is the escape byte; 1;35 selects bold magenta and 0 resets it.
  EXPECT_THAT(c.out, HasSubstr("\33[1;35mVelmarin Connect Config\33[0m"));
  // A terminal hyperlink: the first sequence carries the target, then comes the visible text, and
  // the same sequence with an empty target closes the link.
  EXPECT_THAT(c.out, HasSubstr("\33]8;;http://localhost:46901\ahttp://localhost:46901\33]8;;\a"));
  EXPECT_THAT(c.out, HasSubstr("\33[33mNo saved config existed yet, so a default one was created.\33[0m"));

  // A blank NO_COLOR counts as unset, so colours stay. TERM is compared without regard to letter
  // case, and a dumb terminal loses only the hyperlinks.
  PtyProgram dumb = PtyProgram::Start({"config"}, DataEnv({{"NO_COLOR", " "}, {"TERM", "DUMB"}}));
  ProgramResult d = dumb.Wait();
  EXPECT_THAT(d.out, HasSubstr("\33[1;35mVelmarin Connect Config\33[0m"));
  EXPECT_THAT(d.out, Not(HasSubstr("\33]8;;")));

  PtyProgram plain = PtyProgram::Start({"config"}, DataEnv({{"NO_COLOR", "1"}}));
  // With NO_COLOR set there may be no escape byte at all, which rules out hyperlinks as well as
  // colours.
  EXPECT_THAT(plain.Wait().out, Not(HasSubstr("\33")));

  PtyProgram error = PtyProgram::Start({"Status"}, DataEnv({{"NO_COLOR", std::nullopt}}));
  // Only the word Error is red; the rest of the line stays plain.
  EXPECT_THAT(error.Wait().out, HasSubstr("\33[31mError\33[0m velmarin-connect: unknown command \"Status\""));
}

// Follows one companion through its life: pairing started, withdrawn, started again, approved,
// served and removed. Each step needs the state stored by the one before it.
TEST_F(ProgramTest, PairingAgainstTheHostedDouble) {
  // Stands in for the hosted service. It has to live until the end of the test, since the commands
  // go on using it.
  auto dbl = vc::testing::HostedDouble::Start();
  ASSERT_TRUE(dbl.ok()) << dbl.error().Text();
  const std::string base = (*dbl)->BaseUrl();
  // status and health below start the admin server on the stored address:
  // any free port, never the default one another program may hold.
  ASSERT_EQ(Run({"config", "-admin-listen", "127.0.0.1:0"}).status, 0);

  // The service address is saved with this command, so the later ones reach the double without
  // repeating the flag.
  ProgramResult begun = Run({"pair", "-verbose", "-backend-api-base", base, "-display-name", " Lab "});
  ASSERT_EQ(begun.status, 0) << begun.err;
  base::OrderedJson state = LastJson(begun.out);
  EXPECT_EQ(state["status"], "pending");
  // The verbose state is meant for scripts and logs, so the private key and the access token have
  // to be left out of it.
  EXPECT_FALSE(state.contains("private_key_pem"));
  EXPECT_FALSE(state.contains("access_token"));
  std::string code = state["code"].get<std::string>();
  EXPECT_EQ(StoredConfig().identity.display_name, "Lab");

  // The wait ends on Ctrl-C with "Pairing canceled." and status 0.
  Program waiting = Program::Start({"pair"}, DataEnv());
  // pair finds the pending request and waits on it; the screen check below expects the code of the
  // first command and not a new one.
  ASSERT_TRUE(waiting.WaitForOutput("Waiting for app...")) ;
  waiting.Signal(SIGINT);
  ProgramResult canceled = waiting.Wait();
  // Ending this wait by Ctrl-C is a normal way out and gives 0, whereas the password prompt and
  // the probe report the signal.
  EXPECT_EQ(canceled.status, 0) << canceled.err;
  EXPECT_THAT(canceled.out, HasSubstr("  Status        pending\n  Pairing code  " + code + "\n"));
  // The carriage return moves back to the start of the line, so that the progress mark is redrawn
  // in place.
  EXPECT_THAT(canceled.out, HasSubstr("\nWaiting for confirmation from the Velmarin app...\n\r[-] Waiting for app..."));
  EXPECT_THAT(canceled.out, ::testing::EndsWith("Pairing canceled.\n"));

  // Canceled means withdrawn: the code no longer completes a pairing here.
  ProgramResult withdrawn = Run({"-poll-pairing"});
  EXPECT_THAT(withdrawn.out, HasSubstr("  Status        unpaired\n"));
  ProgramResult begun_again = Run({"pair-once", "-verbose"});
  ASSERT_EQ(begun_again.status, 0) << begun_again.err;
  // The first code was withdrawn, so the approval below has to use this new one.
  code = LastJson(begun_again.out)["code"].get<std::string>();
  ProgramResult pending = Run({"-poll-pairing"});
  EXPECT_THAT(pending.out, HasSubstr("  Status        pending\n"));

  // Plays the part of the user approving the code in the app. The companion learns of it only at
  // its next poll.
  auto approved = (*dbl)->Post("/_fake/pairing/" + code, {{"mode", "completed"}});
  ASSERT_TRUE(approved.ok()) << approved.error().Text();
  ProgramResult paired = Run({"-poll-pairing"});
  ASSERT_EQ(paired.status, 0) << paired.err;
  EXPECT_THAT(paired.out, HasSubstr("  Status        paired\n"
                                    "  This companion is paired and ready to be used from Velmarin Connect.\n\n"
                                    "Next steps\n"));
  // Encoded JSON tokens normally start with these letters, since they are the base64 form of an
  // opening brace and quote.
  EXPECT_THAT(paired.out, Not(HasSubstr("eyJ")));  // no token in the output

  // A one-shot look at the state asks the service nothing and opens no
  // presence session (its stop would cut a token refresh short).
  {
    auto store = config::Store::Open(data_ + "/velmarin-connect.db", [] { return config::Config{}; });
    ASSERT_TRUE(store.ok());
    config::Config cfg = *(*store)->Load(base::Context::Background());
    // Makes a refresh due, so that the unchanged request count below means something: a command
    // that did contact the service would have a reason to do it now.
    cfg.identity.pairing.access_token_expires_at = base::SystemNow();  // due for a refresh
    // Save returns an error value, so false means that it succeeded. The store goes out of scope
    // right after, before the next command opens the database.
    ASSERT_FALSE((*store)->Save(base::Context::Background(), cfg));
  }
  const size_t requests_before = (*dbl)->Requests().size();
  // (On a port of its own: 46901 may be taken by whatever else runs here.)
  ASSERT_EQ(Run({"status", "-admin-listen", "127.0.0.1:0"}).status, 0);
  ASSERT_EQ(Run({"health"}).status, 0);
  // The count was taken after the expiry was changed, so a refresh by either command would show up
  // as a difference.
  EXPECT_EQ((*dbl)->Requests().size(), requests_before);
  auto none = (*dbl)->Get("/_fake/presence/connections");
  ASSERT_TRUE(none.ok()) << none.error().Text();
  EXPECT_TRUE((*none)["connections"].empty());

  // Serving while paired holds the presence session; SIGTERM ends it with a
  // close from the companion and status 0.
  const int port = testing::FreePort();
  Program serving = Program::Start({"run", "-admin-listen", "127.0.0.1:" + std::to_string(port)}, DataEnv());
  // Waits up to 15 seconds at the double for one presence connection.
  auto conns = (*dbl)->Get("/_fake/presence/connections?min=1&timeout_ms=15000");
  ASSERT_TRUE(conns.ok()) << conns.error().Text();
  ASSERT_FALSE((*conns)["connections"].empty());
  bool connected = false;
  // The double can see the connection before the companion reports it, so the companion's own
  // state is polled as well, for at least 500 times 20 ms, or 10 seconds.
  for (int i = 0; i < 500 && !connected; ++i) {
    connected = testing::HttpGet(port, "/v1/runtime").find("\"presence_state\":\"connected\"") != std::string::npos;
    if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(connected);
  serving.Signal(SIGTERM);
  ProgramResult stopped = serving.Wait();
  EXPECT_EQ(stopped.status, 0) << stopped.err;
  auto bye = (*dbl)->Get("/_fake/presence/frames?kind=presence.bye&timeout_ms=5000");
  ASSERT_TRUE(bye.ok()) << bye.error().Text();
  // Exactly one farewell frame: an orderly stop announces itself once and does not just drop the
  // connection.
  EXPECT_EQ((*bye)["frames"].size(), 1u);
  auto after = (*dbl)->Get("/_fake/presence/connections?min=1");
  ASSERT_TRUE(after.ok());
  // The double still lists a closed connection, so the test looks at its open flag and not for an
  // empty list.
  EXPECT_EQ((*after)["connections"][0]["open"], false);

  // A paired companion refuses to pair again, so the pairing has to be removed first, as the next
  // command does.
  ProgramResult again = Run({"pair"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "Error velmarin-connect: companion is already paired\n");

  ProgramResult removed = Run({"unpair"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_THAT(removed.out, HasSubstr("Pairing was removed.\n\nVelmarin Connect Pairing\n\n  Status        unpaired\n"));
}

TEST_F(ProgramTest, ListenAddressesOutsideThePortRangeAreRefused) {
  // Stores a valid address first, so that the last check can tell a refusal that saved nothing
  // from one that changed the setting.
  ASSERT_EQ(Run({"config", "-admin-listen", "127.0.0.1:46970"}).status, 0);
  // 65536 is the first number above the range, service names such as http are not looked up, and
  // an empty port is not given a default. Port 0 is not among the cases, as other tests pass it
  // and it is accepted.
  const struct {
    std::string address, why;
  } cases[] = {
      {"127.0.0.1:99999", "port 99999 is out of range (1 to 65535)"},
      {"127.0.0.1:65536", "port 65536 is out of range (1 to 65535)"},
      {"0.0.0.0:http", "port \"http\" is not a number (1 to 65535)"},
      {"127.0.0.1:", "missing port number (1 to 65535)"},
  };
  for (const auto& c : cases) {
    // run has to refuse as config does, before it starts to serve; otherwise it would not end by
    // itself.
    for (const char* command : {"config", "run"}) {
      ProgramResult r = Run({command, "-admin-listen", c.address});
      EXPECT_EQ(r.status, 1) << command << " " << c.address;
      EXPECT_EQ(r.err, "Error velmarin-connect: admin.listen_address is invalid: address " + c.address + ": " +
                           c.why + "\n");
    }
  }
  EXPECT_EQ(StoredConfig().admin.listen_address, "127.0.0.1:46970");
}

// An address an older build stored and today's rules refuse: the commands
// names the flag that mends it, and that flag does.
TEST_F(ProgramTest, StoredAddressOutsideThePortRangeIsRepairedByTheFlag) {
  ASSERT_EQ(Run({"config", "-admin-listen", "127.0.0.1:46970"}).status, 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((data_ + "/velmarin-connect.db").c_str(), &db), SQLITE_OK);
  // Writes the row directly, because the program would refuse the value. The config command above
  // has to come first: UPDATE changes nothing when the row does not exist.
  ASSERT_EQ(sqlite3_exec(db, "UPDATE config_kv SET value = '127.0.0.1:70000' WHERE key = 'admin.listen_address'",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  for (const char* command : {"config", "run"}) {
    ProgramResult r = Run({command});
    EXPECT_EQ(r.status, 1) << command;
    // Here the bad address comes from the database and not from a flag, so the message ends with a
    // hint that the refusals in the previous test do not have.
    EXPECT_EQ(r.err,
              "Error velmarin-connect: admin.listen_address is invalid: address 127.0.0.1:70000: port 70000 is out of "
              "range (1 to 65535) (give -admin-listen to repair it)\n")
        << command;
  }
  // The stored value is still invalid at this point, so the flag's address has to take its place
  // before the check, or the repair itself would be refused.
  ProgramResult repaired = Run({"config", "-admin-listen", "127.0.0.1:46971"});
  ASSERT_EQ(repaired.status, 0) << repaired.err;
  EXPECT_EQ(StoredConfig().admin.listen_address, "127.0.0.1:46971");
}

TEST_F(ProgramTest, RunLogSaysWhetherItCreatedTheConfig) {
  // Both rounds use the same data folder, so true has to come first: the first run creates the
  // configuration and the second finds it.
  for (bool fresh : {true, false}) {
    const int port = testing::FreePort();
    Program serving = Program::Start({"run", "-admin-listen", "127.0.0.1:" + std::to_string(port)}, DataEnv());
    ASSERT_TRUE(serving.WaitForOutput("companion runtime started"));
    serving.Signal(SIGTERM);
    ProgramResult done = serving.Wait();
    ASSERT_EQ(done.status, 0) << done.err;
    // The key and value are matched as compact JSON, without a space after the colon, which is how
    // log lines are written.
    const std::string want = std::string("\"default_config_created\":") + (fresh ? "true" : "false");
    EXPECT_THAT(done.out, HasSubstr(want)) << done.out;
  }
}

}  // namespace
}  // namespace vc::cmd
