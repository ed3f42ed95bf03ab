/*
 * Turns configuration, snapshot and health records into terminal text, without changing them or
 * querying the runtime. A screen makes its palette from out.color, prints a title, then key and
 * value lines, then sections closed by a blank line. Larger screens are put together from smaller
 * ones: usage includes the setup flow, the pairing and configuration screens can end in the import
 * guide, and the status and health screens end in a client list. The command argument is the
 * program's own name, so the commands shown can be typed as printed.
 */
#include "companion/cmd/velmarin-connect-companion/screens.h"

#include "companion/cmd/velmarin-connect-companion/text_helpers.h"
#include "companion/internal/base/text.h"
#include "companion/internal/pairinglink/links.h"

namespace vc::cmd {
namespace {

// The separator goes before each item but the first, so {"a", "b"} with ", " gives "a, b" and an
// empty list gives an empty string.
std::string Joined(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

// The two lines every client list starts with, and its error line.
void PrintClientHead(const Out& out, const Palette& p, const std::string& name, const std::string& type,
                     const std::string& auth) {
  // Type and auth are passed as the raw stored words and made readable here, so callers must not
  // convert them first.
  out.Write("  - " + name + " (" + HumanizeSlug(type) + ") -> " + p.AuthState(auth) + "\n");
}

// An error that is empty or only spaces prints no line. The trimming serves the test alone; the
// text is shown as it was stored.
void PrintClientError(const Out& out, const Palette& p, const std::string& last_error) {
  if (!base::TrimSpace(last_error).empty()) out.Write("    " + p.Warn(last_error) + "\n");
}

}  // namespace

// The command words are listed by hand and are not taken from the parser's table, so a new command
// has to be added in both places. ParseCLICommand also accepts reset, probe-clients, clients and
// help, which this list leaves out.
void PrintUsage(const Out& out, std::string_view command) {
  const Palette p(out.color);
  const std::string c(command);
  out.Write(p.Title("Velmarin Connect Companion") + "\n\n");
  out.Write("Usage:\n");
  for (const char* word : {"run", "pair", "pair-once", "status", "health", "config", "unpair", "probe"})
    out.Write("  " + c + " " + word + " [options]\n");
  out.Write("  " + c + " client <subcommand> [options]\n\n");
  out.Write("Examples:\n");
  out.Write("  " + c + " pair\n");
  out.Write("  " + c + " status\n");
  out.Write("  " + c + " probe --client-id qbittorrent-home\n");
  out.Write("  " + c + " client add --type qbittorrent --host localhost --username <user>\n\n");
  // A fixed address, because Run prints the usage before it opens a database and so knows no
  // configured listen address.
  PrintConnectFlowGuide(out, command, "http://0.0.0.0:46901");
  out.Write("Tips:\n");
  out.Write("  Add --verbose to print raw JSON for automation or debugging.\n");
  out.Write("  Headless Linux installs expose the companion dashboard on port 46901.\n");
  out.Write("  Use localhost on the server itself or <server-ip> from another device on your LAN.\n\n");
  out.Write("  SSH-only setup is supported through " + p.Command(c + " client help") + ".\n\n");
  out.Write("Legacy flags still work:\n");
  // Equal to `pair-once`, not to `pair`: it sets begin_pairing alone, so the state is printed once
  // and nothing waits for approval.
  out.Write("  " + c + " -begin-pairing\n");
  out.Write("  " + c + " -print-status\n\n");
}

// Takes the address as a plain URL and converts it for display itself. The steps span the phone
// and this machine, and their order matters: pairing comes before adding clients, and clients are
// tested here before the phone imports them.
void PrintConnectFlowGuide(const Out& out, std::string_view command, std::string_view admin_address) {
  const Palette p(out.color);
  const std::string c(command);
  PrintHeading(out, "Setup flow");
  PrintNarrative(out, "1. Open " + ResolvedAdminUIDisplay(admin_address) + " or run " + p.Command(c + " pair") +
                          " to start pairing.");
  PrintNarrative(out,
                 "2. In Velmarin on Android, open Connect and approve the 6-character code, or scan the QR code "
                 "from the companion dashboard to open Velmarin directly.");
  PrintNarrative(out, "3. Back in the companion dashboard, or over SSH with " + p.Command(c + " client add") +
                          ", add qBittorrent, Transmission, or Deluge with the same Web UI credentials they "
                          "already use.");
  PrintNarrative(out,
                 "4. After testing the client there, return to Velmarin on Android > Connect and tap Add to "
                 "Velmarin.");
  out.Write("\n");
}

// Both callers among these screens pass an address that has already been through
// ResolvedAdminUIDisplay, and it goes through once more below. A change to that helper must
// therefore keep it usable on its own output.
void PrintClientImportGuide(const Out& out, std::string_view command, std::string_view admin_address) {
  const Palette p(out.color);
  const std::string c(command);
  PrintHeading(out, "Next steps");
  PrintNarrative(out,
                 "Open " + ResolvedAdminUIDisplay(admin_address) + " and add your torrent clients on the companion side.");
  PrintNarrative(out, "If you only have SSH access, use " + p.Command(c + " client help") + " instead of the dashboard.");
  PrintNarrative(out,
                 "Use the same Web UI or RPC username and password you already use in qBittorrent, Transmission, "
                 "or Deluge.");
  // These ports are advice to the reader only; nothing here reads them back as defaults.
  PrintNarrative(out, "Common defaults: qBittorrent 8080, Transmission 9091, Deluge WebUI 8112.");
  PrintNarrative(out,
                 "Back in Velmarin on Android > Connect, tap Add to Velmarin for each client you want inside the "
                 "app.");
  out.Write("\n");
}

// Three statuses have their own text. A status outside them prints just the title and the status
// line, so a newly added one still shows but gives no guidance.
void PrintPairingState(const Out& out, std::string_view command, std::string_view admin_display,
                       const config::PairingState& state) {
  const Palette p(out.color);
  const std::string c(command);
  PrintTitle(out, "Velmarin Connect Pairing");
  PrintKeyValue(out, "Status", p.PairingStatus(state.status));
  if (state.status == config::kPairingPending) {
    PrintKeyValue(out, "Pairing code", p.Highlight(state.code));
    PrintKeyValue(out, "Expires", FormatMoment(state.expires_at));
    // The link is a convenience built from the code. If it cannot be built, the line is left out
    // without an error, since the code printed above is enough to pair.
    if (auto links = pairinglink::Build(state.code); links.ok()) PrintKeyValue(out, "Phone link", links->web_url);
    out.Write("\n");
    PrintNarrative(out, "Open Velmarin on Android, go to Connect, and enter this pairing code.");
    PrintNarrative(out,
                   "If you have the companion dashboard open in a browser, you can also scan its QR code or tap the "
                   "phone link there to open Velmarin with this code already attached.");
    PrintNarrative(out,
                   "After the companion is approved, add qBittorrent, Transmission, or Deluge in the companion "
                   "dashboard or over SSH with " +
                       p.Command(c + " client help") + ".");
  } else if (state.status == config::kPairingUnpaired) {
    // Also what the user sees after a reset that left the companion unpaired, so the text points
    // back to `pair`.
    PrintNarrative(out, "This companion is not paired yet.");
    PrintNarrative(out, "Run " + p.Command(c + " pair") + " to start pairing.");
  } else if (state.status == config::kPairingPaired) {
    PrintNarrative(out, "This companion is paired and ready to be used from Velmarin Connect.");
    out.Write("\n");
    // The only branch that uses admin_display; the pending and unpaired texts name no address.
    PrintClientImportGuide(out, command, admin_display);
  }
  out.Write("\n");
}

// The created flag comes from the caller because cfg may have been read again after the default
// was stored. The database path is shown apart from the data directory, as -db can place it
// elsewhere.
void PrintConfigSummary(const Out& out, std::string_view command, std::string_view data_dir, std::string_view db_path,
                        bool created, const config::Config& cfg) {
  const Palette p(out.color);
  PrintTitle(out, "Velmarin Connect Config");
  if (created) {
    PrintNarrative(out, p.Warn("No saved config existed yet, so a default one was created."));
    out.Write("\n");
  }
  // Taken from the stored listen address, so it tells where the admin UI is set to listen, not
  // that it is running. The status screen uses the live address instead.
  const std::string admin_ui = ResolvedAdminUIDisplay(AdminURLOf(cfg.admin.listen_address));
  PrintKeyValue(out, "Command", p.Command(command));
  PrintKeyValue(out, "Data dir", data_dir);
  PrintKeyValue(out, "Database", db_path);
  PrintKeyValue(out, "Platform", HumanizeSlug(cfg.identity.platform));
  PrintKeyValue(out, "Name", cfg.identity.display_name);
  PrintKeyValue(out, "Pairing", p.PairingStatus(cfg.identity.pairing.status));
  PrintKeyValue(out, "Admin UI", admin_ui);
  PrintKeyValue(out, "Backend", cfg.backend.api_base_url);
  // With no servers stored the label is printed with an empty value.
  PrintKeyValue(out, "STUN", Joined(cfg.backend.stun_servers, ", "));
  out.Write("\n");
  PrintHeading(out, "Configured torrent clients");
  if (!cfg.clients.empty()) {
    for (const auto& client : cfg.clients)
      out.Write("  - " + ClientDisplayName(client) + " (" + HumanizeSlug(client.type) + ") at " +
                ClientEndpoint(client) + "\n");
    out.Write("\n");
    PrintNarrative(out, "These clients appear in Velmarin on Android > Connect, where you can tap Add to Velmarin.");
  } else {
    PrintNarrative(out, "No torrent clients are configured yet.");
    PrintNarrative(out,
                   "Client hostnames, ports, and passwords are managed on the companion side, not in the Android "
                   "pairing form.");
    out.Write("\n");
    // The guide is shown only while the client list is empty; with clients present, the single
    // line about the phone takes its place.
    PrintClientImportGuide(out, command, admin_ui);
  }
  out.Write("\n");
}

// The tests run from the most to the least specific and the first match wins. Paired and connected
// with two local candidates gives local_and_relay_ready. Still connecting with one candidate gives
// local_ready, because the local route already counts, and still connecting with none gives
// connecting.
std::string RuntimeConnectionMode(const runtime::Snapshot& s) {
  // Pairing is judged first, so an unpaired companion reads setup_required even when it has local
  // candidates or a presence connection.
  if (s.identity.pairing.status != config::kPairingPaired) return "setup_required";
  const bool connected = s.backend_status.presence_state == runtime::PresenceState::kConnected;
  const bool local = !s.local_network.candidates.empty();
  if (connected && local) return "local_and_relay_ready";
  if (local) return "local_ready";
  if (connected) return "relay_ready";
  // Reached only with no local candidate and no connection, so an attempt under way never hides a
  // route that already works.
  if (s.backend_status.presence_state == runtime::PresenceState::kConnecting) return "connecting";
  return "offline";
}

// Works from a single snapshot, so the lines describe the same moment unless the snapshot itself
// mixes times.
void PrintStatusSummary(const Out& out, const runtime::Snapshot& s) {
  const Palette p(out.color);
  PrintTitle(out, "Velmarin Connect Status");
  PrintKeyValue(out, "Runtime", HumanizeSlug(runtime::StateWord(s.state)));
  PrintKeyValue(out, "Platform", HumanizeSlug(s.identity.platform));
  PrintKeyValue(out, "Version", FirstNonEmpty({s.identity.agent_version, "unknown"}));
  PrintKeyValue(out, "Name", FirstNonEmpty({s.identity.display_name, "unnamed companion"}));
  PrintKeyValue(out, "Pairing", p.PairingStatus(s.identity.pairing.status));
  const std::string admin = base::TrimSpace(s.admin_address);
  PrintKeyValue(out, "Admin UI", admin.empty() ? "not running" : ResolvedAdminUIDisplay("http://" + admin));
  out.Write("\n");
  PrintHeading(out, "Connectivity");
  PrintNarrative(out, "Mode: " + HumanizeSlug(RuntimeConnectionMode(s)));
  PrintNarrative(out, "Presence: " + p.PresenceStatus(runtime::PresenceWord(s.backend_status.presence_state)));
  PrintNarrative(out, "Local candidates: " + std::to_string(s.local_network.candidates.size()));
  // A zero time means that no connect was recorded, and the line is dropped rather than showing a
  // meaningless date.
  if (!s.backend_status.last_connect_at.IsZero())
    PrintNarrative(out, "Last backend connect: " + FormatMoment(s.backend_status.last_connect_at));
  // Only the first error found is shown, in the order backend, local network, runtime. With both a
  // backend and a local error present, the local one stays hidden until the backend error clears.
  const std::string attention =
      FirstNonEmpty({s.backend_status.last_error, s.local_network.last_error, s.last_error});
  if (!attention.empty()) PrintNarrative(out, p.Warn("Needs attention: " + attention));
  out.Write("\n");
  PrintClientSection(out, s.clients);
}

void PrintHealthSummary(const Out& out, const runtime::HealthSummary& h) {
  const Palette p(out.color);
  PrintTitle(out, "Velmarin Connect Health");
  PrintKeyValue(out, "Overall", p.HealthStatus(h.status));
  PrintKeyValue(out, "Pairing", p.PairingStatus(h.pairing.status));
  // Taken from the summary and not from RuntimeConnectionMode, so a change to that function does
  // not alter this line.
  PrintKeyValue(out, "Route", HumanizeSlug(h.connection.mode));
  PrintKeyValue(out, "Presence", p.PresenceStatus(runtime::PresenceWord(h.connection.presence_state)));
  PrintKeyValue(out, "Clients",
                std::to_string(h.clients.healthy) + " healthy, " + std::to_string(h.clients.degraded) +
                    " degraded, " + std::to_string(h.clients.unknown) + " unknown");
  out.Write("\n");
  // The heading depends on the list, so a healthy companion gets no empty section. The three
  // client counts above are printed even when they are zero.
  if (!h.recent_errors.empty()) {
    PrintHeading(out, "Recent issues");
    for (const auto& e : h.recent_errors) out.Write("  - " + p.Warn(e.code) + ": " + e.message + "\n");
    out.Write("\n");
  }
  PrintClientHealthSection(out, h.clients.clients);
}

// The filter is only displayed; the clients passed in are those the probe returned, and nothing is
// filtered here.
void PrintProbeSummary(const Out& out, const std::vector<config::ClientConfig>& clients, std::string_view filter) {
  const Palette p(out.color);
  PrintTitle(out, "Torrent Client Probe");
  if (!filter.empty()) PrintKeyValue(out, "Filter", filter);
  for (const auto& c : clients) {
    PrintClientHead(out, p, ClientDisplayName(c), c.type, c.auth_state);
    out.Write("    " + ClientEndpoint(c) + "\n");
    PrintClientError(out, p, c.last_error);
  }
  // Covers both a filter that matched nothing and a companion with no clients at all.
  if (clients.empty()) PrintNarrative(out, "No configured torrent clients matched this probe.");
  out.Write("\n");
}

// Differs from the probe list by the last success time, which tells an old failure from a client
// that has never worked.
void PrintClientSection(const Out& out, const std::vector<config::ClientConfig>& clients) {
  const Palette p(out.color);
  PrintHeading(out, "Configured torrent clients");
  for (const auto& c : clients) {
    PrintClientHead(out, p, ClientDisplayName(c), c.type, c.auth_state);
    out.Write("    " + ClientEndpoint(c) + "\n");
    if (!c.last_ok_at.IsZero()) out.Write("    Last success: " + FormatMoment(c.last_ok_at) + "\n");
    PrintClientError(out, p, c.last_error);
  }
  if (clients.empty()) PrintNarrative(out, "No torrent clients are configured yet.");
  out.Write("\n");
}

// The lines carry no endpoint, unlike the other two client lists, because they are built from
// health entries rather than client configurations.
void PrintClientHealthSection(const Out& out, const std::vector<runtime::ClientHealth>& entries) {
  const Palette p(out.color);
  PrintHeading(out, "Client details");
  for (const auto& e : entries) {
    // An entry without a label is shown by its id, so the line still names a client.
    PrintClientHead(out, p, FirstNonEmpty({e.label, e.id}), e.type, e.auth_state);
    if (!e.last_ok_at.IsZero()) out.Write("    Last success: " + FormatMoment(e.last_ok_at) + "\n");
    PrintClientError(out, p, e.last_error);
  }
  if (entries.empty()) PrintNarrative(out, "No torrent clients are configured yet.");
  out.Write("\n");
}

}  // namespace vc::cmd
