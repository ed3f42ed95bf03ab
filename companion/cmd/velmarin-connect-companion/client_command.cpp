/*
 * Runs one `client` subcommand against the state database and prints the result. RunClientCommand
 * picks the subcommand and looks up the platform defaults, then calls a runner, which parses its
 * flags, opens a CLIApp, works on the loaded config or calls the app, and prints JSON or a screen.
 * A help request is answered before the app is built, so it opens no database. Adding goes through
 * ResolveClientAddConfig, which turns raw flags and prompted credentials into a checked record
 * before SaveClient is called.
 */
#include "companion/cmd/velmarin-connect-companion/client_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <locale.h>
#include <set>
#include <wctype.h>

#include "companion/cmd/velmarin-connect-companion/client_screens.h"
#include "companion/cmd/velmarin-connect-companion/defaults.h"
#include "companion/cmd/velmarin-connect-companion/flag_set.h"
#include "companion/cmd/velmarin-connect-companion/host_name.h"
#include "companion/cmd/velmarin-connect-companion/print_json.h"
#include "companion/cmd/velmarin-connect-companion/prompts.h"
#include "companion/cmd/velmarin-connect-companion/screens.h"
#include "companion/cmd/velmarin-connect-companion/terminal.h"
#include "companion/cmd/velmarin-connect-companion/text_helpers.h"
#include "companion/internal/base/context.h"
#include "companion/internal/base/text.h"
#include "companion/internal/runtime/app.h"
#include "companion/internal/runtime/presence/presence_install.h"

namespace vc::cmd {
namespace {

using base::Context;
using base::Error;

// The flag set is given pointers to these fields, so the struct has to outlive the Parse call that
// fills them.
struct CommonOptions {
  std::string data_dir, db, platform, agent_version;
  bool verbose = false;
};

// The db flag defaults to empty instead of a ready path, because the path depends on the final
// data-dir, which is known only after parsing.
void RegisterClientCommonFlags(FlagSet& fs, CommonOptions& o, const Defaults& d) {
  fs.String("data-dir", &o.data_dir, d.data_dir, "Directory for companion state");
  fs.String("db", &o.db, "", "Path to the companion SQLite database");
  fs.String("platform", &o.platform, d.platform,
            "Companion platform (docker, linux_headless, linux_desktop, windows, macos)");
  fs.String("agent-version", &o.agent_version, d.agent_version, "Companion agent version");
  fs.Bool("verbose", &o.verbose, false, "Print detailed JSON output for automation or debugging");
}

// The runtime object of one subcommand, never started, closed on every path.
struct CLIApp {
  // Null until NewCLIApp stores an app here, which is why the destructor tests it before closing.
  std::unique_ptr<runtime::App> app;
  config::Config cfg;
  ~CLIApp() {
    if (app) app->Close();
  }
};

// A blank db counts as omitted: with data-dir /srv/vc the path becomes
// /srv/vc/velmarin-connect.db. On an error the caller just returns, and the destructor of its
// CLIApp cleans up whatever was stored so far.
Error NewCLIApp(const CommonOptions& o, CLIApp& out) {
  std::string db = base::TrimSpace(o.db);
  if (db.empty()) db = JoinPath(o.data_dir, "velmarin-connect.db");
  auto host = DefaultCompanionHostName(o.platform);
  if (!host.ok()) return host.error();
  runtime::Options options;
  options.db_path = db;
  options.platform = o.platform;
  options.host_name = *host;
  options.agent_version = o.agent_version;
  options.logger = std::make_shared<runtime::DiscardLogger>();
  runtime::InstallPresence(options.extensions);  // never run here: for the limits it checks
  auto app = runtime::App::New(std::move(options));
  if (!app.ok()) return app.error();
  // The app moves into out before EnsureConfig runs, so a failure there still closes it.
  out.app = std::move(app).value();
  auto loaded = out.app->EnsureConfig(Context::Background());
  if (!loaded.ok()) return loaded.error();
  out.cfg = loaded->config;
  return {};
}

std::string AdminDisplay(const config::Config& cfg) {
  return ResolvedAdminUIDisplay(AdminURLOf(cfg.admin.listen_address));
}

// Parses the subcommand's flags; *help is set for a help request.
Error ParseSubFlags(FlagSet& fs, const std::vector<std::string>& args, bool* help) {
  auto outcome = fs.Parse(args);
  // Help yields an empty error, so callers have to test *help as well; otherwise a help request
  // would carry on and open the database.
  if (outcome.help) {
    *help = true;
    PrintClientUsage(Out::Stdout(), ExecutableName());
    return {};
  }
  return outcome.error;
}

// Resolves, saves, then probes, in that order. A problem found by the probe does not undo the
// save: the output is still printed, and the caller gets an error although the client is stored.
Error RunClientAdd(const std::string& command, const std::vector<std::string>& args, const Defaults& d) {
  CommonOptions common;
  ClientAddOptions o;
  FlagSet fs;
  RegisterClientCommonFlags(fs, common, d);
  fs.String("client-id", &o.client_id, "", "Optional stable client id. Defaults to a readable id derived from the label");
  fs.String("label", &o.label, "", "Label shown inside Velmarin");
  fs.String("type", &o.type, "", "Torrent client type: qbittorrent, transmission, or deluge");
  fs.String("host-kind", &o.host_kind, "local", "Where the torrent client lives: local or lan");
  fs.String("host", &o.host, "", "Client host or IP. Defaults to localhost for same-machine clients");
  // 0 stands for "not given"; ResolveClientAddConfig swaps it for the default port of the chosen
  // type.
  fs.Int("port", &o.port, 0, "Client port. Defaults: qBittorrent 8080, Transmission 9091, Deluge 8112");
  fs.String("username", &o.username, "", "Client username when required");
  fs.String("password", &o.password, "", "Client password. Omit to be prompted securely");
  fs.Bool("password-stdin", &o.password_stdin, false, "Read the client password from stdin");
  fs.String("api-key", &o.api_key, "", "Optional client API key");
  fs.Bool("tls", &o.tls, false, "Use HTTPS for the torrent client connection");
  fs.Bool("insecure-skip-verify", &o.insecure_skip_verify, false, "Skip TLS certificate verification");
  fs.String("ca-cert-file", &o.ca_cert_file, "", "Optional path to a PEM CA certificate");
  fs.Bool("skip-probe", &o.skip_probe, false, "Save without immediately testing the client");
  bool help = false;
  // On a help request err is empty, so returning it reports success.
  if (Error err = ParseSubFlags(fs, args, &help); err || help) return err;

  CLIApp cli;
  if (Error err = NewCLIApp(common, cli)) return err;
  const Context ctx = Context::Background();
  // The existing clients are passed in so that an id derived from the label does not collide with
  // one already configured.
  auto resolved = ResolveClientAddConfig(cli.cfg.clients, o, CredentialSources::Terminal());
  if (!resolved.ok()) return resolved.error();
  auto saved = cli.app->SaveClient(ctx, resolved->client);
  if (!saved.ok()) return saved.error();
  // The saved record is what gets shown when the probe is skipped or returns no entry with this
  // id.
  config::ClientConfig result = *saved;
  std::string problem;
  if (!o.skip_probe) {
    auto probed = cli.app->ProbeClients(ctx, saved->id);
    if (!probed.ok()) return probed.error();
    for (const auto& c : *probed)
      if (c.id == saved->id) {
        result = c;
        break;
      }
    // An error text takes precedence over the auth state. A blank auth state is not a problem, and
    // case is ignored, so "OK" passes while "denied" is reported.
    if (!base::TrimSpace(result.last_error).empty()) {
      problem = result.last_error;
    } else if (!base::TrimSpace(result.auth_state).empty() && base::ToLower(result.auth_state) != "ok") {
      problem = "adapter reported auth state " + base::Quote(result.auth_state);
    }
  }
  const Out out = Out::Stdout();
  if (common.verbose) {
    base::OrderedJson record = base::OrderedJson::object();
    record["saved"] = PublicJSON(result);
    // problem is also empty when the probe was skipped, so skip_probe is tested first; otherwise
    // an untested client would be reported as "ok".
    record["probe_status"] = o.skip_probe ? "skipped" : (problem.empty() ? "ok" : "warning");
    if (Error err = PrintJSON(out, record)) return err;
  } else {
    PrintClientAddSummary(out, command, AdminDisplay(cli.cfg), resolved->host_defaulted, resolved->port_defaulted,
                          o.skip_probe, problem, result);
  }
  // Raised after the output, so the user has already seen the id and the settings of the stored
  // client.
  if (!problem.empty())
    return Error::New("client " + result.id + " was saved but the verification probe needs attention: " + problem);
  return {};
}

// Reads the loaded config and probes nothing, so the health values are whatever the config already
// held. The id filter is an exact comparison, in which case and spaces count.
Error RunClientList(const std::string& command, const std::vector<std::string>& args, const Defaults& d) {
  CommonOptions common;
  std::string client_id;
  FlagSet fs;
  RegisterClientCommonFlags(fs, common, d);
  fs.String("client-id", &client_id, "", "Optional client id filter");
  bool help = false;
  if (Error err = ParseSubFlags(fs, args, &help); err || help) return err;

  CLIApp cli;
  if (Error err = NewCLIApp(common, cli)) return err;
  std::vector<config::ClientConfig> clients;
  for (const auto& c : cli.cfg.clients)
    if (client_id.empty() || c.id == client_id) clients.push_back(c);
  // An empty list is a normal result without a filter; it is an error only when a requested id
  // matched nothing.
  if (!client_id.empty() && clients.empty()) return Error::New("client " + client_id + " is not configured");
  const Out out = Out::Stdout();
  if (common.verbose) return PrintJSON(out, PublicJSON(clients));
  PrintClientListSummary(out, command, clients, AdminDisplay(cli.cfg));
  return {};
}

Error RunClientRemove(const std::string& command, const std::vector<std::string>& args, const Defaults& d) {
  CommonOptions common;
  std::string client_id;
  FlagSet fs;
  RegisterClientCommonFlags(fs, common, d);
  fs.String("client-id", &client_id, "", "Client id to remove");
  bool help = false;
  if (Error err = ParseSubFlags(fs, args, &help); err || help) return err;
  // Checked before NewCLIApp, so a missing id fails without touching the database.
  const std::string id = base::TrimSpace(client_id);
  if (id.empty()) return Error::New("client-id is required");

  CLIApp cli;
  if (Error err = NewCLIApp(common, cli)) return err;
  // Keeps the details for the summary, because DeleteClient returns only an error. For an id that
  // is not in the config, just the id is filled in here, and DeleteClient decides how the call
  // ends.
  config::ClientConfig record;
  record.id = id;
  for (const auto& c : cli.cfg.clients)
    if (c.id == id) {
      record = c;
      break;
    }
  if (Error err = cli.app->DeleteClient(Context::Background(), id)) return err;
  const Out out = Out::Stdout();
  if (common.verbose) {
    base::OrderedJson j = base::OrderedJson::object();
    j["deleted"] = id;
    return PrintJSON(out, j);
  }
  PrintClientRemoveSummary(out, command, record);
  return {};
}

// Unlike add, this does not look into the returned records for problems: a client with an error is
// shown in the output, and the command still succeeds.
Error RunClientProbe(const std::vector<std::string>& args, const Defaults& d) {
  CommonOptions common;
  std::string client_id;
  FlagSet fs;
  RegisterClientCommonFlags(fs, common, d);
  fs.String("client-id", &client_id, "", "Optional client id filter for probe operations");
  bool help = false;
  if (Error err = ParseSubFlags(fs, args, &help); err || help) return err;

  CLIApp cli;
  if (Error err = NewCLIApp(common, cli)) return err;
  const Out out = Out::Stdout();
  std::vector<config::ClientConfig> clients;
  // The lambda has two ways out: its error comes back through RunSpinner, and the records are
  // moved into the outer vector, which is captured by reference.
  Error err = RunSpinner(out, "Probing configured torrent clients", [&]() -> Error {
    auto probed = cli.app->ProbeClients(Context::Background(), client_id);
    if (!probed.ok()) return probed.error();
    clients = std::move(probed).value();
    return {};
  });
  if (err) return err;
  if (common.verbose) return PrintJSON(out, PublicJSON(clients));
  PrintProbeSummary(out, clients, client_id);
  return {};
}

// The whole file; errors read "open <path>: <reason>" or "read <path>: <reason>".
base::Result<std::string> ReadWholeFile(const std::string& path) {
  // Reads errno at the moment it is called, so no other system call may come between the failure
  // and this. The first letter is lowered to fit after the colon: "No such file or directory"
  // becomes "open ca.pem: no such file or directory".
  auto reason = [] {
    std::string r = std::strerror(errno);
    if (!r.empty() && r[0] >= 'A' && r[0] <= 'Z') r[0] = static_cast<char>(r[0] - 'A' + 'a');
    return r;
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error::New("open " + path + ": " + reason());
  std::string data;
  char buf[8192];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal can interrupt a read before any data arrives; that is no failure, so the read is
    // tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The message is built before the close, since close may overwrite errno.
      Error err = Error::New("read " + path + ": " + reason());
      ::close(fd);
      return err;
    }
    // A read of zero bytes marks the end of the file. Short reads are fine, because n bytes are
    // appended each time round.
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

// Letters of any script, for ids made from labels.
bool IsLetterRune(char32_t r) {
  // Created once and kept for the life of the process. Using its own locale object makes the
  // result independent of the process locale. newlocale returns null where C.UTF-8 is unavailable,
  // and then only ASCII letters count.
  static locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (r < 0x80) return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z');
  if (!utf8) return false;
  return ::iswalpha_l(static_cast<wint_t>(r), utf8) != 0;
}

}  // namespace

// No arguments means help. Only the first word is trimmed and lowered, so " LS" selects list,
// while the remaining arguments pass on unchanged because labels and passwords are case-sensitive.
base::Result<ParsedClientSubcommand> ParseClientSubcommand(const std::vector<std::string>& args) {
  if (args.empty()) return ParsedClientSubcommand{ClientSubcommand::kHelp, {}};
  const std::string word = base::ToLower(base::TrimSpace(args[0]));
  std::vector<std::string> rest(args.begin() + 1, args.end());
  static const std::pair<const char*, ClientSubcommand> kWords[] = {
      {"add", ClientSubcommand::kAdd},       {"list", ClientSubcommand::kList},     {"ls", ClientSubcommand::kList},
      {"remove", ClientSubcommand::kRemove}, {"rm", ClientSubcommand::kRemove},     {"delete", ClientSubcommand::kRemove},
      {"probe", ClientSubcommand::kProbe},   {"test", ClientSubcommand::kProbe},    {"help", ClientSubcommand::kHelp},
      {"-h", ClientSubcommand::kHelp},       {"--help", ClientSubcommand::kHelp},
  };
  for (const auto& [name, sub] : kWords)
    if (word == name) return ParsedClientSubcommand{sub, std::move(rest)};
  return Error::New("unknown client subcommand " + base::Quote(word));
}

Error RunClientCommand(const std::vector<std::string>& args) {
  auto parsed = ParseClientSubcommand(args);
  if (!parsed.ok()) return parsed.error();
  // Answered before the defaults are looked up, so plain `client help` works even when no config
  // directory can be found. `client add --help` is recognised later, by the flag parser, and does
  // need the defaults.
  if (parsed->sub == ClientSubcommand::kHelp) {
    PrintClientUsage(Out::Stdout(), ExecutableName());
    return {};
  }
  auto defaults = DefaultPlatformAndDataDir();
  if (!defaults.ok()) return defaults.error();
  const std::string command = ExecutableName();
  switch (parsed->sub) {
    case ClientSubcommand::kAdd:
      return RunClientAdd(command, parsed->rest, *defaults);
    case ClientSubcommand::kList:
      return RunClientList(command, parsed->rest, *defaults);
    case ClientSubcommand::kRemove:
      return RunClientRemove(command, parsed->rest, *defaults);
    case ClientSubcommand::kProbe:
      return RunClientProbe(parsed->rest, *defaults);
    // Help has already returned above; the case keeps the switch covering every enumerator.
    case ClientSubcommand::kHelp:
      break;
  }
  return {};
}

// Folds aliases into the config constants, which the rest of the code compares with plain ==. An
// empty type is an error, as there is no default type.
base::Result<std::string> ParseClientType(std::string_view text) {
  const std::string w = base::ToLower(base::TrimSpace(text));
  if (w == "qb" || w == "qbt" || w == "qbit" || w == "qbittorrent") return std::string(config::kClientQBittorrent);
  if (w == "trans" || w == "transmission" || w == "transmission-rpc") return std::string(config::kClientTransmission);
  if (w == "deluge") return std::string(config::kClientDeluge);
  // Quotes the text as typed, not the lowered form.
  return Error::New("unsupported client type " + base::Quote(text) +
                    " (expected qbittorrent, transmission, or deluge)");
}

// Empty text means local, so leaving the host kind out selects the same machine.
base::Result<std::string> ParseClientHostKind(std::string_view text) {
  const std::string w = base::ToLower(base::TrimSpace(text));
  if (w.empty() || w == "local" || w == "localhost" || w == "same-machine" || w == "same_machine")
    return std::string(config::kHostLocal);
  if (w == "lan" || w == "network" || w == "remote-lan" || w == "remote_lan") return std::string(config::kHostLAN);
  return Error::New("unsupported host kind " + base::Quote(text) + " (expected local or lan)");
}

// Expects a constant as returned by ParseClientType; an alias such as "qbt" gives 0, which the
// later range check rejects as a port.
int DefaultClientPort(std::string_view type) {
  if (type == config::kClientQBittorrent) return 8080;
  if (type == config::kClientTransmission) return 9091;
  if (type == config::kClientDeluge) return 8112;
  return 0;
}

std::string DefaultClientLabel(std::string_view type, std::string_view host) {
  const std::string h = base::TrimSpace(host);
  if (h.empty() || base::EqualFoldASCII(h, "localhost") || h == "127.0.0.1") return HumanClientType(type);
  return HumanClientType(type) + " " + h;
}

// Keeps digits and letters and turns each run of other characters between them into one dash.
// "Home  qBittorrent!" becomes "home-qbittorrent": the two spaces give one dash, and the "!"
// leaves nothing.
std::string Slugify(std::string_view text) {
  const std::string s = base::ToLower(base::TrimSpace(text));
  std::string out;
  bool pending_dash = false;
  size_t i = 0;
  while (i < s.size()) {
    auto r = base::DecodeRune(std::string_view(s).substr(i));
    std::string_view bytes = std::string_view(s).substr(i, r.width);
    i += r.width;
    if ((r.rune >= '0' && r.rune <= '9') || IsLetterRune(r.rune)) {
      // The dash is written only once another kept character follows, so none can appear at either
      // end.
      if (pending_dash && !out.empty()) out += '-';
      pending_dash = false;
      // Copies the original bytes of the character, so letters outside ASCII stay intact in the
      // id.
      out += bytes;
    } else {
      pending_dash = true;
    }
  }
  return out;
}

// With type "deluge", the label "Seedbox" gives "deluge-seedbox"; if that is taken,
// "deluge-seedbox-2" is tried, then "-3" and so on. A label without letters or digits falls back
// to the type alone.
std::string DeriveReadableClientID(const std::vector<config::ClientConfig>& clients, std::string_view type,
                                   std::string_view label) {
  const std::string base_slug = Slugify(FirstNonEmpty({label, HumanClientType(type)}));
  const std::string type_slug = Slugify(type);
  std::string candidate = base_slug.empty() ? type_slug : base_slug;
  if (candidate.rfind(type_slug, 0) != 0) candidate = type_slug + "-" + candidate;
  std::set<std::string> taken;
  for (const auto& c : clients) taken.insert(base::TrimSpace(c.id));
  if (!taken.count(candidate)) return candidate;
  // Ends because the set of taken ids is finite.
  for (int n = 2;; ++n) {
    std::string next = candidate + "-" + std::to_string(n);
    if (!taken.count(next)) return next;
  }
}

// Checks presence and the port range only; it does not verify that the type or host kind is one of
// the known constants.
Error ValidateClientConfig(const config::ClientConfig& c) {
  if (base::TrimSpace(c.id).empty()) return Error::New("client id is required");
  if (base::TrimSpace(c.label).empty()) return Error::New("client label is required");
  if (c.type.empty()) return Error::New("client type is required");
  if (c.host_kind.empty()) return Error::New("client host kind is required");
  if (base::TrimSpace(c.host).empty()) return Error::New("client host is required");
  if (c.port < 1 || c.port > 65535) return Error::New("client port " + std::to_string(c.port) + " is invalid");
  return {};
}

// The order must match the member order of CredentialSources. The two prompts have the same type,
// so swapping them would still compile, and the password would go through the plain line prompt.
CredentialSources CredentialSources::Terminal() { return {ReadPasswordFromStdin, PromptLine, PromptSecret}; }

// Type and host kind are parsed first, so a typo in either fails before the user is asked for
// credentials. Nothing is stored here; the clients are read only to derive a free id.
base::Result<ResolvedClient> ResolveClientAddConfig(const std::vector<config::ClientConfig>& clients,
                                                    const ClientAddOptions& o, const CredentialSources& sources) {
  auto type = ParseClientType(o.type);
  if (!type.ok()) return type.error();
  auto host_kind = ParseClientHostKind(o.host_kind);
  if (!host_kind.ok()) return host_kind.error();
  // Deluge is the one type accepted without a username.
  const bool needs_username = *type == config::kClientQBittorrent || *type == config::kClientTransmission;
  std::string username = base::TrimSpace(o.username);
  std::string password = base::TrimSpace(o.password);
  if (o.password_stdin) {
    // The password was trimmed above, so one made of spaces counts as absent and does not clash
    // with stdin.
    if (!password.empty()) return Error::New("use either --password or --password-stdin, not both");
    auto read = sources.read_stdin_password();
    if (!read.ok()) return read.error();
    password = *read;
  }
  if (username.empty() && needs_username) {
    auto line = sources.prompt_line("Torrent client username: ");
    if (!line.ok()) return line.error();
    username = *line;
  }
  // Also reached when stdin was read but gave an empty password.
  if (password.empty()) {
    auto secret = sources.prompt_secret("Torrent client password: ");
    if (!secret.ok()) return secret.error();
    password = *secret;
  }
  // The values are checked again because a prompt may itself return an empty answer.
  if (needs_username && username.empty()) return Error::New(HumanClientType(*type) + " requires a username");
  if (password.empty()) return Error::New(HumanClientType(*type) + " requires a password");

  ResolvedClient r;
  std::string host = base::TrimSpace(o.host);
  if (host.empty() && *host_kind == config::kHostLocal) {
    host = "localhost";
    r.host_defaulted = true;
  }
  // Only LAN clients can get here without a host, since a local one was just given localhost.
  if (host.empty()) return Error::New("host is required for LAN clients");
  // Kept at 64 bits until the range check has passed, so a huge value is rejected instead of being
  // cut down to a valid-looking port.
  int64_t port = o.port;
  if (port == 0) {
    port = DefaultClientPort(*type);
    r.port_defaulted = true;
  }
  if (port < 1 || port > 65535) return Error::New("port " + std::to_string(port) + " is invalid");
  std::string label = base::TrimSpace(o.label);
  // The label has to be settled before the id, which is derived from it.
  if (label.empty()) label = DefaultClientLabel(*type, host);
  std::string id = base::TrimSpace(o.client_id);
  // An id given by the user is kept apart from trimming and is not compared with the existing
  // ones.
  if (id.empty()) id = DeriveReadableClientID(clients, *type, label);
  std::string ca_pem;
  if (std::string path = base::TrimSpace(o.ca_cert_file); !path.empty()) {
    auto content = ReadWholeFile(path);
    if (!content.ok()) return Error::Wrap("read ca cert file", content.error());
    // The certificate text goes into the record, not the path, so the client does not depend on
    // the file afterwards.
    ca_pem = base::TrimSpace(*content);
  }
  config::ClientConfig& c = r.client;
  c.id = id;
  c.label = label;
  c.type = *type;
  c.host_kind = *host_kind;
  c.host = host;
  c.port = static_cast<int>(port);
  c.username = username;
  c.password = password;
  c.api_key = base::TrimSpace(o.api_key);
  c.use_tls = o.tls;
  c.insecure_skip_verify = o.insecure_skip_verify;
  c.ca_cert_pem = ca_pem;
  if (Error err = ValidateClientConfig(c)) return err;
  return r;
}

}  // namespace vc::cmd
