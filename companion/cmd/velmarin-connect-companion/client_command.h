// The `client` command: add, list, remove and probe torrent-client records
// from a terminal, working on the state database without starting the
// runtime.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/internal/base/error.h"
#include "companion/internal/config/config.h"

namespace vc::cmd {

// Aliases such as ls, rm and test have no value of their own; ParseClientSubcommand maps them to
// these.
enum class ClientSubcommand { kAdd, kList, kRemove, kProbe, kHelp };

// rest holds the arguments after the subcommand word, unchanged, for that subcommand's own flag
// parser.
struct ParsedClientSubcommand {
  ClientSubcommand sub = ClientSubcommand::kHelp;
  std::vector<std::string> rest;
};
base::Result<ParsedClientSubcommand> ParseClientSubcommand(const std::vector<std::string>& args);

// The arguments after `client`.
base::Error RunClientCommand(const std::vector<std::string>& args);

// This and ParseClientHostKind ignore case and outer spaces. Empty text is an error here but means
// local there.
base::Result<std::string> ParseClientType(std::string_view text);
base::Result<std::string> ParseClientHostKind(std::string_view text);
int DefaultClientPort(std::string_view type);
std::string DefaultClientLabel(std::string_view type, std::string_view host);
std::string DeriveReadableClientID(const std::vector<config::ClientConfig>& clients, std::string_view type,
                                   std::string_view label);
std::string Slugify(std::string_view text);
base::Error ValidateClientConfig(const config::ClientConfig& c);

struct ClientAddOptions {
  // Raw flag text; type and host_kind may still be aliases.
  std::string client_id, label, type, host_kind = "local", host;
  int64_t port = 0;
  std::string username, password;
  bool password_stdin = false;
  std::string api_key;
  bool tls = false, insecure_skip_verify = false;
  std::string ca_cert_file;
  bool skip_probe = false;
};

// Where missing credentials come from; the program asks at the terminal.
struct CredentialSources {
  // Called only when password_stdin is set. None of the three functions is tested before its call,
  // and an empty std::function throws when called.
  std::function<base::Result<std::string>()> read_stdin_password;
  std::function<base::Result<std::string>(const std::string&)> prompt_line;
  // Called when neither the flag nor stdin gave a password.
  std::function<base::Result<std::string>(const std::string&)> prompt_secret;
  static CredentialSources Terminal();
};

// The two flags tell the add summary which values the user did not choose, so that it can explain
// them.
struct ResolvedClient {
  config::ClientConfig client;
  bool host_defaulted = false;
  bool port_defaulted = false;
};
base::Result<ResolvedClient> ResolveClientAddConfig(const std::vector<config::ClientConfig>& clients,
                                                    const ClientAddOptions& o, const CredentialSources& sources);

}  // namespace vc::cmd
