// Command words, defaults, overrides and the client record rules.
#include <gtest/gtest.h>

#include <cstdlib>

#include "companion/cmd/velmarin-connect-companion/client_command.h"
#include "companion/cmd/velmarin-connect-companion/defaults.h"
#include "companion/cmd/velmarin-connect-companion/host_name.h"
#include "companion/cmd/velmarin-connect-companion/overrides.h"
#include "companion/cmd/velmarin-connect-companion/run_road.h"

namespace vc::cmd {
namespace {

// A missing word, a blank one or a leading flag all mean run. In the last two cases the whole
// argument list stays in rest, so the first argument is not lost; a recognised word is taken out
// of it.
TEST(CommandWordTest, Words) {
  auto word = [](std::vector<std::string> args) { return ParseCLICommand(args); };
  EXPECT_EQ(word({})->command, Command::kRun);
  EXPECT_EQ(word({" status "})->command, Command::kStatus);
  EXPECT_EQ(word({"reset"})->command, Command::kUnpair);
  EXPECT_EQ(word({"probe-clients", "-verbose"})->rest, std::vector<std::string>{"-verbose"});
  EXPECT_EQ(word({"clients"})->command, Command::kClient);
  auto flag_first = word({"-print-status", "x"});
  EXPECT_EQ(flag_first->command, Command::kRun);
  EXPECT_EQ(flag_first->rest.size(), 2u);
  EXPECT_EQ(word({"  ", "-print-config"})->rest.size(), 2u);
  // Command words are trimmed but must match in case, while the subcommands below are lower-cased
  // first: " LS " is accepted and "FOO" is reported as "foo". The message escapes control
  // characters, so an inner tab shows as \t.
  EXPECT_EQ(word({"Status"}).error().Text(), "unknown command \"Status\"");
  EXPECT_EQ(word({" st\tat "}).error().Text(), "unknown command \"st\\tat\"");

  EXPECT_EQ(ParseClientSubcommand({})->sub, ClientSubcommand::kHelp);
  EXPECT_EQ(ParseClientSubcommand({" LS "})->sub, ClientSubcommand::kList);
  EXPECT_EQ(ParseClientSubcommand({"test"})->sub, ClientSubcommand::kProbe);
  EXPECT_EQ(ParseClientSubcommand({"--help"})->sub, ClientSubcommand::kHelp);
  EXPECT_EQ(ParseClientSubcommand({"FOO"}).error().Text(), "unknown client subcommand \"foo\"");
}

TEST(DefaultsTest, PathsAndNames) {
  // Doubled slashes, "." and the last slash disappear, and "c/.." cancels out. A leading ".." in a
  // relative path has nothing to cancel and stays, whereas above the root it is dropped.
  EXPECT_EQ(CleanPath("/a//b/./c/../d/"), "/a/b/d");
  EXPECT_EQ(CleanPath("../x/.."), "..");
  EXPECT_EQ(CleanPath("/.."), "/");
  EXPECT_EQ(JoinPath("", "velmarin-connect.db"), "velmarin-connect.db");
  EXPECT_EQ(JoinPath("data/", "velmarin-connect.db"), "data/velmarin-connect.db");

  ::setenv("VELMARIN_CONNECT_COMMAND_NAME", "   ", 1);
  // With the variable blank, the name is the last part of the program path. An empty path and "/"
  // have no such part and give the fixed name.
  SetProgramPath("/usr/local/bin/velmarin-connect-companion");
  EXPECT_EQ(ExecutableName(), "velmarin-connect-companion");
  SetProgramPath("");
  EXPECT_EQ(ExecutableName(), "velmarin-connect");
  SetProgramPath("/");
  EXPECT_EQ(ExecutableName(), "velmarin-connect");
  ::setenv("VELMARIN_CONNECT_COMMAND_NAME", " vc ", 1);
  // The program path is still "/" here, so the result can only come from the variable, trimmed.
  EXPECT_EQ(ExecutableName(), "vc");
  ::unsetenv("VELMARIN_CONNECT_COMMAND_NAME");
}

// The Mac name is used only when the platform is exactly "macos" and the name is not blank;
// otherwise the trimmed host name is taken. The trailing space in "macos " is enough to miss the
// match. A failed lookup is passed on with a prefix that says what was being resolved.
TEST(DefaultsTest, HostNameRule) {
  auto host = [] { return base::Result<std::string>(std::string(" box \n")); };
  auto failing = [] { return base::Result<std::string>(base::Error::New("no name")); };
  auto mac = [] { return std::string(" Anna's Mac "); };
  auto blank = [] { return std::string("  "); };
  EXPECT_EQ(*DefaultCompanionHostNameWith("macos", host, mac), "Anna's Mac");
  EXPECT_EQ(*DefaultCompanionHostNameWith("macos", host, blank), "box");
  EXPECT_EQ(*DefaultCompanionHostNameWith("macos ", host, mac), "box");
  EXPECT_EQ(DefaultCompanionHostNameWith("linux_headless", failing, mac).error().Text(), "resolve hostname: no name");
}

config::Config StoredConfig() { return config::Default("linux_headless", "box", "1.2.25"); }

TEST(OverridesTest, ApiBaseRewritesDerivedAddresses) {
  config::Config cfg = StoredConfig();
  auto changed = ApplyCLIOverrides(cfg, {.api_base = " https://svc.test:8443/api?x=1#f "});
  ASSERT_TRUE(changed.ok()) << changed.error().Text();
  EXPECT_TRUE(*changed);
  // The base is stored trimmed but otherwise as typed, and the issuer copies it whole. The two
  // derived addresses keep only host and port: "/api", the query and the fragment give way to
  // their own paths, and the presence address changes to "wss".
  EXPECT_EQ(cfg.backend.api_base_url, "https://svc.test:8443/api?x=1#f");
  EXPECT_EQ(cfg.backend.presence_url, "wss://svc.test:8443/v1/presence/ws");
  EXPECT_EQ(cfg.backend.jwks_url, "https://svc.test:8443/.well-known/jwks.json");
  EXPECT_EQ(cfg.backend.jwt_issuer, "https://svc.test:8443/api?x=1#f");

  // The same base again changes nothing.
  EXPECT_FALSE(*ApplyCLIOverrides(cfg, {.api_base = "https://svc.test:8443/api?x=1#f"}));
  // Explicit values win over the derived ones.
  EXPECT_TRUE(*ApplyCLIOverrides(cfg, {.api_base = "http://u@h:1", .presence_url = "ws://p/ws", .jwt_audience = "aud"}));
  // An explicit presence address replaces the derived one alone. The key address still follows the
  // new base, including its "u@" user part.
  EXPECT_EQ(cfg.backend.presence_url, "ws://p/ws");
  EXPECT_EQ(cfg.backend.jwks_url, "http://u@h:1/.well-known/jwks.json");
  EXPECT_EQ(cfg.backend.jwt_audience, "aud");

  // The last argument asks for a WebSocket scheme. Without it "WSS" becomes "https", matched in
  // any letter case; an unknown scheme such as "ftp" is kept without it and becomes "ws" with it.
  EXPECT_EQ(*DeriveFromAPIBaseURL("WSS://h/x", "/y", false), "https://h/y");
  EXPECT_EQ(*DeriveFromAPIBaseURL("ftp://h/x", "/y", true), "ws://h/y");
  EXPECT_EQ(*DeriveFromAPIBaseURL("ftp://h/x", "/y", false), "ftp://h/y");
}

TEST(OverridesTest, RefusalsLeaveTheCallerToSaveNothing) {
  // Each refusal gets a fresh config because the call edits its argument in place, so a reused one
  // could carry values over from the case before.
  config::Config cfg = StoredConfig();
  auto bad = ApplyCLIOverrides(cfg, {.api_base = "example.com"});
  EXPECT_EQ(bad.error().Text(), "invalid -backend-api-base: parse \"example.com\": invalid URI for request");
  config::Config cfg2 = StoredConfig();
  auto invalid = ApplyCLIOverrides(cfg2, {.admin_listen = "not an address"});
  ASSERT_FALSE(invalid.ok());
  // rfind from position 0 is a prefix test: the message must begin with the field name, and its
  // remaining words are left open.
  EXPECT_EQ(invalid.error().Text().rfind("admin.listen_address", 0), 0u) << invalid.error().Text();
  config::Config cfg3 = StoredConfig();
  // The trimmed address equals the one already stored, so no change is reported; surrounding
  // spaces alone do not count as an edit.
  EXPECT_FALSE(*ApplyCLIOverrides(cfg3, {.admin_listen = " 0.0.0.0:46901 "}));
  EXPECT_TRUE(*ApplyCLIOverrides(cfg3, {.admin_listen = "127.0.0.1:46902"}));
  EXPECT_EQ(cfg3.admin.listen_address, "127.0.0.1:46902");
}

TEST(ClientRulesTest, TypesKindsLabelsAndIds) {
  EXPECT_EQ(*ParseClientType(" QBit "), "qbittorrent");
  EXPECT_EQ(*ParseClientType("transmission-rpc"), "transmission");
  EXPECT_EQ(ParseClientType("").error().Text(),
            "unsupported client type \"\" (expected qbittorrent, transmission, or deluge)");
  // The refusal quotes the type as typed, with its spaces and capitals, although matching trims it
  // and ignores case.
  EXPECT_EQ(ParseClientType(" uTorrent ").error().Text(),
            "unsupported client type \" uTorrent \" (expected qbittorrent, transmission, or deluge)");
  EXPECT_EQ(*ParseClientHostKind(""), "local");
  EXPECT_EQ(*ParseClientHostKind("Remote_LAN"), "lan");
  EXPECT_EQ(ParseClientHostKind("cloud").error().Text(), "unsupported host kind \"cloud\" (expected local or lan)");

  // A local host adds nothing to the label, whatever its case or spacing; another host is appended
  // to tell clients apart.
  EXPECT_EQ(DefaultClientLabel("qbittorrent", " LOCALHOST "), "qBittorrent");
  EXPECT_EQ(DefaultClientLabel("deluge", "192.168.0.232"), "Deluge 192.168.0.232");
  // A run of spaces, dashes or underscores becomes one dash, dashes at the ends go, and "!" is
  // dropped. Letters outside ASCII are kept and lower-cased. Input made only of separators gives
  // an empty result.
  EXPECT_EQ(Slugify("  Ünïcode -- Box_2! "), "ünïcode-box-2");
  EXPECT_EQ(Slugify("--"), "");

  std::vector<config::ClientConfig> clients;
  // The id is the type followed by the slug of the label. The type is not repeated when the slug
  // already starts with it, as in "qbittorrent-box", but "Seedbox Deluge" has it at the end and
  // still gets the prefix.
  EXPECT_EQ(DeriveReadableClientID(clients, "qbittorrent", "Home"), "qbittorrent-home");
  EXPECT_EQ(DeriveReadableClientID(clients, "deluge", "Seedbox Deluge"), "deluge-seedbox-deluge");
  EXPECT_EQ(DeriveReadableClientID(clients, "qbittorrent", ""), "qbittorrent");
  EXPECT_EQ(DeriveReadableClientID(clients, "qbittorrent", "qBittorrent Box"), "qbittorrent-box");
  clients.resize(2);
  clients[0].id = " qbittorrent ";
  clients[1].id = "qbittorrent-2";
  // Stored ids are compared trimmed, so " qbittorrent " takes the plain name. "-2" is taken as
  // well, which leaves 3 as the first free number.
  EXPECT_EQ(DeriveReadableClientID(clients, "qbittorrent", ""), "qbittorrent-3");
}

// Stands in for the standard input and the two prompts, and records the order in which they are
// asked. An empty stdin_text or secret is an error, but an empty line is a valid empty answer. The
// functions from Get hold a pointer to this object, so it must outlive them.
struct FakeSources {
  std::vector<std::string> asked;
  std::string stdin_text = "", line = "", secret = "";
  CredentialSources Get() {
    return {[this]() -> base::Result<std::string> {
              asked.push_back("stdin");
              if (stdin_text.empty()) return base::Error::New("stdin did not provide a password");
              return stdin_text;
            },
            [this](const std::string& p) -> base::Result<std::string> {
              asked.push_back(p);
              return line;
            },
            [this](const std::string& p) -> base::Result<std::string> {
              asked.push_back(p);
              if (secret.empty()) return base::Error::New("no interactive terminal is available; pass --password or --password-stdin to avoid prompting");
              return secret;
            }};
  }
};

TEST(ClientRulesTest, ResolveAddRecord) {
  FakeSources src;
  ClientAddOptions deluge{.type = "deluge", .password = " pw "};
  auto r = ResolveClientAddConfig({}, deluge, src.Get());
  ASSERT_TRUE(r.ok()) << r.error().Text();
  // A password given as an option means no source is consulted, and Deluge does not ask for a
  // username.
  EXPECT_TRUE(src.asked.empty());
  EXPECT_EQ(r->client.id, "deluge");
  EXPECT_EQ(r->client.label, "Deluge");
  // Host and port were not given, so they are filled in and flagged as defaulted. That lets a
  // caller tell them from typed values.
  EXPECT_EQ(r->client.host, "localhost");
  EXPECT_EQ(r->client.port, 8112);
  EXPECT_EQ(r->client.password, "pw");
  EXPECT_TRUE(r->host_defaulted);
  EXPECT_TRUE(r->port_defaulted);

  // A qBittorrent client without a username asks for it, and fails when the answer is empty.
  FakeSources ask;
  ask.secret = "s";
  auto no_user = ResolveClientAddConfig({}, {.type = "qb"}, ask.Get());
  EXPECT_EQ(no_user.error().Text(), "qBittorrent requires a username");
  // Both prompts appear although the username was already empty: the record is refused only after
  // the password has been asked for.
  EXPECT_EQ(ask.asked, (std::vector<std::string>{"Torrent client username: ", "Torrent client password: "}));

  const std::pair<ClientAddOptions, std::string> refusals[] = {
      {{.type = "deluge", .password = "p", .password_stdin = true}, "use either --password or --password-stdin, not both"},
      {{.type = "deluge", .password_stdin = true}, "stdin did not provide a password"},
      {{.type = "transmission", .host_kind = "lan", .username = "u", .password = "p"}, "host is required for LAN clients"},
      {{.type = "deluge", .port = 70000, .password = "p"}, "port 70000 is invalid"},
      {{.type = "deluge", .port = -1, .password = "p"}, "port -1 is invalid"},
      {{.type = "deluge", .password = "p", .ca_cert_file = "/nonexistent/ca.pem"},
       "read ca cert file: open /nonexistent/ca.pem: no such file or directory"},
      {{.type = "", .password = "p"}, "unsupported client type \"\" (expected qbittorrent, transmission, or deluge)"},
  };
  for (const auto& [opts, message] : refusals) {
    // The sources are empty in each round, so a case that wrongly reached the password prompt
    // would fail with the prompt's message instead of the expected one.
    FakeSources s;
    EXPECT_EQ(ResolveClientAddConfig({}, opts, s.Get()).error().Text(), message);
  }

  FakeSources piped;
  piped.stdin_text = "from-stdin";
  auto via_stdin = ResolveClientAddConfig({}, {.type = "transmission", .username = " u ", .password_stdin = true,
                                               .api_key = " k ", .tls = true},
                                          piped.Get());
  ASSERT_TRUE(via_stdin.ok());
  EXPECT_EQ(via_stdin->client.password, "from-stdin");
  EXPECT_EQ(via_stdin->client.username, "u");
  EXPECT_EQ(via_stdin->client.api_key, "k");
  EXPECT_TRUE(via_stdin->client.use_tls);
  EXPECT_EQ(via_stdin->client.id, "transmission");
}

TEST(ClientRulesTest, RecordCheck) {
  // Later steps break one more field without mending the earlier ones. The messages therefore show
  // the order of the checks: label before host, host before port.
  config::ClientConfig c{.id = "a", .label = "A", .type = "deluge", .host_kind = "local", .host = "h", .port = 1};
  EXPECT_FALSE(ValidateClientConfig(c));
  c.port = 0;
  EXPECT_EQ(ValidateClientConfig(c).Text(), "client port 0 is invalid");
  c.host = " ";
  EXPECT_EQ(ValidateClientConfig(c).Text(), "client host is required");
  c.label = "";
  EXPECT_EQ(ValidateClientConfig(c).Text(), "client label is required");
}

}  // namespace
}  // namespace vc::cmd
