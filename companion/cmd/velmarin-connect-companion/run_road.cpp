/*
 * Run takes the arguments down one path: the first word becomes a command, the command is folded
 * into the boolean flags a user can also set directly, and a chain of tests on those flags picks
 * the operation. Help and client commands leave before a runtime is built. What remains opens the
 * app on its database and stores any overrides first, so even a command that only prints can
 * write. The order of the tests decides which operation wins when several flags are set. With none
 * of the one-shot flags set, the runtime starts and serves until a signal.
 */
#include "companion/cmd/velmarin-connect-companion/run_road.h"

#include <chrono>
#include <memory>

#include "companion/cmd/velmarin-connect-companion/client_command.h"
#include "companion/cmd/velmarin-connect-companion/defaults.h"
#include "companion/cmd/velmarin-connect-companion/flag_set.h"
#include "companion/cmd/velmarin-connect-companion/host_name.h"
#include "companion/cmd/velmarin-connect-companion/overrides.h"
#include "companion/cmd/velmarin-connect-companion/pairing_wait.h"
#include "companion/cmd/velmarin-connect-companion/print_json.h"
#include "companion/cmd/velmarin-connect-companion/runtime_options.h"
#include "companion/cmd/velmarin-connect-companion/screens.h"
#include "companion/cmd/velmarin-connect-companion/signal_catcher.h"
#include "companion/cmd/velmarin-connect-companion/text_helpers.h"
#include "companion/internal/base/context.h"
#include "companion/internal/base/text.h"
#include "companion/internal/runtime/app.h"

namespace vc::cmd {
namespace {

using base::Context;
using base::Error;

// Counted from the moment the output is done or the signal has come, not from the start of the
// runtime.
constexpr auto kStopDeadline = std::chrono::seconds(5);

// Command words and flags meet here: once SwitchOnCommandFlags has run, Run looks at these
// booleans and no longer at the Command value. A new operation therefore needs a boolean here, a
// case in that switch and a test in Run.
struct RunFlags {
  std::string data_dir, db, platform, agent_version, host_name;
  CLIOverrides overrides;
  std::string display_name, client_id;
  bool verbose = false, print_config = false, print_health = false, print_status = false;
  bool begin_pairing = false, poll_pairing = false, reset_pairing = false, pair = false, probe_clients = false;
};

// The flag set is given the addresses of fields in f, so f must stay alive and in place until
// Parse has finished.
void DefineRunFlags(FlagSet& fs, RunFlags& f, const Defaults& d) {
  fs.String("data-dir", &f.data_dir, d.data_dir, "Directory for companion state");
  // Empty means that Run derives the path from the data directory, which is settled only once
  // -data-dir has been parsed.
  fs.String("db", &f.db, "", "Path to the companion SQLite database");
  fs.String("platform", &f.platform, d.platform,
            "Companion platform (docker, linux_headless, linux_desktop, windows, macos)");
  fs.String("agent-version", &f.agent_version, d.agent_version, "Companion agent version");
  // Left empty by default because the lookup that replaces it depends on the final value of
  // -platform.
  fs.String("host-name", &f.host_name, "", "Optional host/computer name to seed the companion identity");
  fs.String("backend-api-base", &f.overrides.api_base, "",
            "Optional backend API base URL override to persist before running");
  fs.String("backend-presence-url", &f.overrides.presence_url, "",
            "Optional backend presence websocket URL override to persist before running");
  fs.String("backend-jwks-url", &f.overrides.jwks_url, "", "Optional backend JWKS URL override to persist before running");
  fs.String("backend-jwt-issuer", &f.overrides.jwt_issuer, "",
            "Optional backend JWT issuer override to persist before running");
  fs.String("backend-jwt-audience", &f.overrides.jwt_audience, "",
            "Optional backend JWT audience override to persist before running");
  fs.String("admin-listen", &f.overrides.admin_listen, "",
            "Optional admin listen address override to persist before running");
  fs.String("display-name", &f.display_name, "", "Optional display name override when starting pairing");
  fs.String("client-id", &f.client_id, "", "Optional client id filter for probe operations");
  fs.Bool("verbose", &f.verbose, false, "Print detailed JSON output for CLI operations");
  fs.Bool("print-config", &f.print_config, false, "Print the stored config and exit");
  fs.Bool("print-health", &f.print_health, false, "Start the runtime, print derived health, and exit");
  fs.Bool("print-status", &f.print_status, false, "Start the runtime, print status, and exit");
  fs.Bool("begin-pairing", &f.begin_pairing, false,
          "Start or reuse a companion pairing flow and print the pairing state");
  fs.Bool("poll-pairing", &f.poll_pairing, false, "Poll the current pairing flow once and print the pairing state");
  fs.Bool("reset-pairing", &f.reset_pairing, false, "Reset/unpair the companion and print the resulting pairing state");
  fs.Bool("pair", &f.pair, false, "Alias for -begin-pairing with interactive polling");
  fs.Bool("probe-clients", &f.probe_clients, false,
          "Probe configured torrent clients and print their updated config rows");
}

// Flags are switched on here and never off, so a command word adds to what the user typed. With
// `status -print-config` both print_status and print_config are true, and the configuration is
// printed because Run tests that flag first.
void SwitchOnCommandFlags(Command c, RunFlags& f) {
  switch (c) {
    case Command::kPair:
      f.pair = true;
      break;
    case Command::kPairOnce:
      f.begin_pairing = true;
      break;
    case Command::kStatus:
      f.print_status = true;
      break;
    case Command::kHealth:
      f.print_health = true;
      break;
    case Command::kConfig:
      f.print_config = true;
      break;
    case Command::kUnpair:
      f.reset_pairing = true;
      break;
    case Command::kProbe:
      f.probe_clients = true;
      break;
    default:
      break;
  }
  // Placed after the switch so that it also covers a plain -pair flag. Run enters the pairing
  // branch on begin_pairing alone and reads pair only to decide whether to keep polling.
  if (f.pair) f.begin_pairing = true;
}

// Prints a pairing state the way every pairing operation does.
Error PrintPairing(const Out& out, const RunFlags& f, const std::string& command, const std::string& admin_display,
                   const config::PairingState& state) {
  if (f.verbose) return PrintJSON(out, PublicJSON(state));
  PrintPairingState(out, command, admin_display, state);
  return {};
}

// Operation 6: start the runtime, print once or serve until signalled, stop.
Error StartAndServe(runtime::App& app, const RunFlags& f, const Out& out) {
  const Context ctx = Context::Background();
  // Run sets options.backend_supervisor from the same condition; the two must stay in step, or a
  // serving runtime would lack its supervisor.
  const bool serving = !f.print_status && !f.print_health;
  // Catching starts before the start so that a signal that comes while the
  // runtime starts still stops it cleanly.
  std::unique_ptr<SignalCatcher> signals;
  if (serving) signals = std::make_unique<SignalCatcher>();
  if (Error err = app.Start(ctx)) return err;
  // Status is tested before health, so only the status is printed when both flags are set.
  if (f.print_status) {
    runtime::Snapshot snap = app.GetSnapshot();
    if (f.verbose) {
      if (Error err = PrintJSON(out, runtime::ToJson(snap))) return err;
    } else {
      PrintStatusSummary(out, snap);
    }
  } else if (f.print_health) {
    auto summary = app.GetHealthSummary(ctx);
    if (!summary.ok()) return summary.error();
    if (f.verbose) {
      if (Error err = PrintJSON(out, runtime::ToJson(*summary))) return err;
    } else {
      PrintHealthSummary(out, *summary);
    }
  } else {
    // This branch is reached only when both print flags are off, which is exactly when signals was
    // created, so the pointer is not null. Without a timeout the wait has no end of its own.
    signals->Wait(std::nullopt);
  }
  // Pushes the printed result out before the stop, which may take some seconds.
  std::fflush(out.file);
  auto [stop_ctx, cancel] = ctx.WithTimeout(kStopDeadline);
  Error err = app.Stop(stop_ctx);
  cancel();
  // A serving run that was told to end treats a cancelled stop as a normal exit. The one-shot
  // prints return the same error to the caller. The cancel() above comes after Stop has returned,
  // so it cannot be the cause.
  if (serving && err.Is(base::ErrCanceled())) return {};
  return err;
}

}  // namespace

base::Result<ParsedCommand> ParseCLICommand(const std::vector<std::string>& args) {
  if (args.empty()) return ParsedCommand{Command::kRun, {}};
  // Only the copy used for the decision is trimmed; the arguments passed on keep their spaces.
  const std::string word = base::TrimSpace(args[0]);
  if (word.empty() || word[0] == '-') return ParsedCommand{Command::kRun, args};
  static const std::pair<const char*, Command> kWords[] = {
      {"run", Command::kRun},         {"pair", Command::kPair},       {"pair-once", Command::kPairOnce},
      {"status", Command::kStatus},   {"health", Command::kHealth},   {"config", Command::kConfig},
      {"unpair", Command::kUnpair},   {"reset", Command::kUnpair},    {"probe", Command::kProbe},
      {"probe-clients", Command::kProbe}, {"client", Command::kClient}, {"clients", Command::kClient},
      {"help", Command::kHelp},
  };
  // The matched word is dropped from the rest: {"status", "-verbose"} gives kStatus with
  // {"-verbose"}, while {"-verbose"} alone was returned above as kRun with the flag still in
  // place.
  for (const auto& [name, command] : kWords)
    if (word == name) return ParsedCommand{command, std::vector<std::string>(args.begin() + 1, args.end())};
  return Error::New("unknown command " + base::Quote(word));
}

// An empty Error means success, which is why each `if (Error err = ...)` in this function handles
// a failure.
Error Run(const std::vector<std::string>& args) {
  auto parsed = ParseCLICommand(args);
  if (!parsed.ok()) return parsed.error();
  if (parsed->command == Command::kHelp) {
    PrintUsage(Out::Stdout(), ExecutableName());
    return {};
  }
  // The client commands get their arguments unparsed, before the run flags are defined, so those
  // flags do not apply to them.
  if (parsed->command == Command::kClient) return RunClientCommand(parsed->rest);

  // Needed before the flags are defined, since these values are registered as the flags' defaults.
  auto defaults = DefaultPlatformAndDataDir();
  if (!defaults.ok()) return defaults.error();

  RunFlags f;
  FlagSet fs;
  DefineRunFlags(fs, f, *defaults);
  auto outcome = fs.Parse(parsed->rest);
  // Asking for help ends in success and is checked before the parse error.
  if (outcome.help) {
    PrintUsage(Out::Stdout(), ExecutableName());
    return {};
  }
  if (outcome.error) return outcome.error;
  // Must follow the definition and parsing of the flags, both of which may write the same booleans
  // and could undo the command's choice.
  SwitchOnCommandFlags(parsed->command, f);

  // A path given with -db is used as it stands and is not placed under the data directory. With
  // -data-dir /srv/vc and no -db the file is /srv/vc/velmarin-connect.db.
  const std::string db_path = f.db.empty() ? JoinPath(f.data_dir, "velmarin-connect.db") : f.db;
  auto logger = std::make_shared<runtime::JsonLineLogger>(stdout, runtime::LogLevel::kInfo);

  // A name made only of spaces becomes empty here and so takes the lookup below, as if the flag
  // had not been given.
  std::string host_name = base::TrimSpace(f.host_name);
  // It becomes the first configuration's display name.
  if (Error err = config::CheckDisplayName(host_name)) return Error::Wrap("invalid -host-name", err);
  if (host_name.empty()) {
    auto looked_up = DefaultCompanionHostName(f.platform);
    if (!looked_up.ok()) return looked_up.error();
    host_name = *looked_up;
  }

  runtime::Options options = CompanionRuntimeOptions();
  options.db_path = db_path;
  options.platform = f.platform;
  options.host_name = host_name;
  options.agent_version = f.agent_version;
  options.logger = logger;
  // A one-shot look at the state must not start a token refresh or a
  // presence session that its own stop would cut short.
  options.backend_supervisor = !f.print_status && !f.print_health;
  // The options are moved into the app, so they must be complete by now and must not be read
  // afterwards.
  auto created_app = runtime::App::New(std::move(options));
  if (!created_app.ok()) return created_app.error();
  std::unique_ptr<runtime::App> app = std::move(created_app).value();
  // Closes the app on each return below. It is declared after the app pointer and is therefore
  // destroyed first, so Close runs while the object still exists.
  struct Closer {
    runtime::App& app;
    ~Closer() { app.Close(); }
  } closer{*app};

  const Context ctx = Context::Background();
  // A stored configuration that today's rules refuse is judged only with the
  // overrides applied below, which may be what repairs it.
  auto ensured = app->EnsureConfig(ctx);
  // Recorded now because a later EnsureConfig would find the configuration already stored. A
  // failed call leaves it false and is deliberately not returned.
  const bool created = ensured.ok() && ensured->created;
  config::Config cfg;

  // The overrides are applied to the stored configuration inside its write
  // transaction, so a running service's save made meanwhile is kept.
  Error override_err;
  Error saved = app->SaveConfig(
      ctx,
      [&](config::Config& c, bool& save) -> Error {
        auto changed = ApplyCLIOverrides(c, f.overrides);
        if (!changed.ok()) {
          override_err = changed.error();
          return override_err;
        }
        // Tells SaveConfig whether there is a change to write.
        save = *changed;
        return {};
      },
      &cfg);
  // Checked ahead of the save result so that the user gets the override's own error, whatever
  // SaveConfig made of it.
  if (override_err) return override_err;
  if (saved) return saved;

  const Out out = Out::Stdout();
  const std::string command = ExecutableName();
  // Built from the configuration that SaveConfig handed back, so an -admin-listen given in this
  // same call already shows.
  const std::string admin_display = ResolvedAdminUIDisplay(AdminURLOf(cfg.admin.listen_address));

  if (f.print_config) {
    auto again = app->EnsureConfig(ctx);
    if (!again.ok()) return again.error();
    if (f.verbose) {
      base::OrderedJson record = base::OrderedJson::object();
      record["created_default"] = created;
      record["config"] = PublicJSON(again->config);
      return PrintJSON(out, record);
    }
    PrintConfigSummary(out, command, f.data_dir, db_path, created, again->config);
    return {};
  }
  if (f.begin_pairing) {
    auto state = app->BeginPairing(ctx, f.display_name);
    if (!state.ok()) return state.error();
    if (Error err = PrintPairing(out, f, command, admin_display, *state)) return err;
    // Waiting makes sense only for an interactive `pair` whose code is still open. Verbose output,
    // `pair-once` and a companion that is already paired end after the first print.
    if (f.verbose || !f.pair || state->status != config::kPairingPending) return {};
    // Installed only when the wait begins; from here a signal makes the wait return early, so the
    // cancel step can run.
    SignalCatcher signals;
    // Giving up withdraws this pairing, unless it completed meanwhile.
    const std::string pairing_id = state->pairing_id;
    // The condition is judged against the configuration that ResetPairingLocal passes in, not
    // against the state printed earlier. If the phone approved meanwhile, the status is no longer
    // pending; if another process began a new pairing, the id differs. Either way that pairing is
    // left alone.
    auto cancel = [&]() -> base::Result<config::PairingState> {
      Error err = app->ResetPairingLocal(ctx, "cli_cancel_pairing", [&](const config::Config& c) {
        return c.identity.pairing.status == config::kPairingPending && c.identity.pairing.pairing_id == pairing_id;
      });
      if (err) return err;
      // Reads back what is stored, since the reset may have been refused and the pairing may in
      // fact be complete.
      auto stored = app->EnsureConfig(ctx);
      if (!stored.ok()) return stored.error();
      return stored->config.identity.pairing;
    };
    // The wait loop gets its poll, its pause and its cancel step as callables. The pause returns
    // true when a signal arrived and false when the delay ran out.
    return RunPairingWait(
        out, command, admin_display, [&] { return app->PollPairing(ctx); },
        [&](std::chrono::milliseconds d) { return signals.Wait(d); }, {}, cancel);
  }
  if (f.poll_pairing) {
    auto state = app->PollPairing(ctx);
    if (!state.ok()) return state.error();
    return PrintPairing(out, f, command, admin_display, *state);
  }
  if (f.reset_pairing) {
    auto state = app->ResetPairing(ctx, "cli_reset");
    if (!state.ok()) return state.error();
    if (f.verbose) return PrintJSON(out, PublicJSON(*state));
    out.Write(Palette(out.color).Ok("Pairing was removed.") + "\n");
    PrintPairingState(out, command, admin_display, *state);
    return {};
  }
  if (f.probe_clients) {
    std::vector<config::ClientConfig> clients;
    // The callable can return only an Error, so the probed clients leave it through the captured
    // vector, which is used only after the error check.
    Error err = RunSpinner(out, "Probing configured torrent clients", [&]() -> Error {
      auto probed = app->ProbeClients(ctx, f.client_id);
      if (!probed.ok()) return probed.error();
      clients = std::move(probed).value();
      return {};
    });
    if (err) return err;
    if (f.verbose) return PrintJSON(out, PublicJSON(clients));
    PrintProbeSummary(out, clients, f.client_id);
    return {};
  }
  // Plain `run`, `status` and `health` are what is left here; these are the operations that need a
  // started runtime.
  return StartAndServe(*app, f, out);
}

}  // namespace vc::cmd
