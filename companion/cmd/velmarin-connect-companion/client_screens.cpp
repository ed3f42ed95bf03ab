/*
 * Writes the screens people see for client usage and for the results of add, list and remove. Each
 * printer builds a Palette from the color setting of its Out and writes from top to bottom,
 * returning nothing and changing no record. HumanClientType and ClientLocation supply the wording,
 * so the add and list screens describe a client in the same terms. The runners choose between
 * these screens and JSON before calling.
 */
#include "companion/cmd/velmarin-connect-companion/client_screens.h"

#include "companion/cmd/velmarin-connect-companion/text_helpers.h"
#include "companion/internal/base/text.h"

namespace vc::cmd {

// Expects the config constants; any other value is still shown, in its humanized form, and not
// treated as an error.
std::string ClientLocation(std::string_view host_kind) {
  if (host_kind == config::kHostLocal) return "same machine as the companion";
  if (host_kind == config::kHostLAN) return "another device on the same LAN";
  return HumanizeSlug(host_kind);
}

// This does more than feed the screens: default labels and the ids derived from them use it too,
// so a change in wording alters what new clients are called.
std::string HumanClientType(std::string_view type) { return HumanizeSlug(type); }

void PrintClientUsage(const Out& out, std::string_view command) {
  const Palette p(out.color);
  // A string copy is needed because the lines below join it with +, which string_view does not
  // offer.
  const std::string c(command);
  out.Write(p.Title("Velmarin Connect Client Management") + "\n\n");
  out.Write("Usage:\n");
  out.Write("  " + c + " client list [options]\n");
  out.Write("  " + c + " client add [options]\n");
  out.Write("  " + c + " client probe [options]\n");
  out.Write("  " + c + " client remove --client-id <id> [options]\n\n");
  PrintHeading(out, "Examples");
  // Styled once for the examples; the usage lines above use the plain name.
  const std::string cmd = p.Command(c);
  PrintNarrative(out, cmd +
                          " client add --type qbittorrent --label \"Home qBittorrent\" --host 192.168.0.201 "
                          "--username mediauser");
  PrintNarrative(out, cmd + " client add --type transmission --host localhost --username mediauser");
  PrintNarrative(out, cmd + " client add --type deluge --label \"Seedbox Deluge\" --host 192.168.0.232");
  PrintNarrative(out, cmd + " client list");
  PrintNarrative(out, cmd + " client probe --client-id qbittorrent-home");
  PrintNarrative(out, cmd + " client remove --client-id qbittorrent-home");
  out.Write("\n");
  PrintHeading(out, "Defaults");
  PrintNarrative(out, "If you omit --host for a same-machine client, the CLI uses localhost.");
  // These numbers repeat DefaultClientPort and the help text of the port flag, so all three have
  // to change together.
  PrintNarrative(out, "If you omit --port, the CLI uses qBittorrent 8080, Transmission 9091, or Deluge 8112.");
  PrintNarrative(out, "If you omit --password, the CLI prompts securely instead of echoing it into your shell history.");
  PrintNarrative(out, "After a client tests successfully, open Velmarin on Android > Connect and tap Add to Velmarin.");
  out.Write("\n");
}

// An empty problem means that the probe found nothing wrong or did not run; probe_skipped tells
// the two apart. The client is the probed copy when there is one, otherwise the saved record.
void PrintClientAddSummary(const Out& out, std::string_view command, std::string_view admin_display,
                           bool host_defaulted, bool port_defaulted, bool probe_skipped, std::string_view problem,
                           const config::ClientConfig& client) {
  const Palette p(out.color);
  const std::string c(command);
  PrintTitle(out, "Torrent Client Saved");
  PrintKeyValue(out, "Client ID", client.id);
  PrintKeyValue(out, "Label", ClientDisplayName(client));
  PrintKeyValue(out, "Type", HumanClientType(client.type));
  PrintKeyValue(out, "Location", ClientLocation(client.host_kind));
  PrintKeyValue(out, "Endpoint", ClientEndpoint(client));
  // Left out when blank, as it can be for a Deluge client, which needs no username.
  if (!base::TrimSpace(client.username).empty()) PrintKeyValue(out, "Username", client.username);
  out.Write("\n");
  // These notes appear only for values that were filled in, so a user who typed the standard port
  // is not told about a default.
  if (host_defaulted)
    PrintNarrative(out, "Used localhost because this client was added as running on the same machine as the companion.");
  if (port_defaulted)
    PrintNarrative(out,
                   "Used the standard " + HumanClientType(client.type) + " port " + std::to_string(client.port) + ".");
  // Exactly one of three outcomes is printed. The skipped case comes first because problem is
  // empty then as well, and the last branch would claim success.
  if (probe_skipped) {
    PrintNarrative(out, "Verification was skipped. Run " + p.Command(c + " client probe --client-id " + client.id) +
                            " when you are ready to test it.");
  } else if (!problem.empty()) {
    PrintNarrative(out, p.Warn("The client was saved, but the verification probe needs attention."));
    PrintNarrative(out, problem);
  } else {
    PrintNarrative(out, p.Ok("Verification succeeded."));
  }
  PrintNarrative(out, "This client will appear in Velmarin on Android > Connect, where you can tap Add to Velmarin.");
  PrintNarrative(out, "Need to change it later? Run " + p.Command(c + " client list") + " or open " +
                          std::string(admin_display) + ".");
  out.Write("\n");
}

// An empty list is not an error here: it prints how to add a first client. A filter that matches
// nothing never gets this far, since RunClientList rejects it.
void PrintClientListSummary(const Out& out, std::string_view command, const std::vector<config::ClientConfig>& clients,
                            std::string_view admin_display) {
  const Palette p(out.color);
  const std::string c(command);
  PrintTitle(out, "Configured Torrent Clients");
  if (!clients.empty()) {
    for (const auto& client : clients) {
      out.Write("  - " + p.Bold(ClientDisplayName(client)) + " (" + HumanClientType(client.type) + ")\n");
      out.Write("    ID: " + client.id + "\n");
      out.Write("    " + DecorateTerminalLinks(ClientEndpoint(client), out.links) + "\n");
      out.Write("    Location: " + ClientLocation(client.host_kind) + "\n");
      // Health, last success and last error are each optional, so a client with none of them takes
      // just four lines.
      if (!base::TrimSpace(client.auth_state).empty()) out.Write("    Health: " + p.AuthState(client.auth_state) + "\n");
      // A zero time means no success is recorded, and printing it would show a meaningless date.
      if (!client.last_ok_at.IsZero()) out.Write("    Last success: " + FormatMoment(client.last_ok_at) + "\n");
      if (!base::TrimSpace(client.last_error).empty()) out.Write("    " + p.Warn(client.last_error) + "\n");
    }
    out.Write("\n");
    PrintNarrative(out, "Need to re-test everything? Run " + p.Command(c + " client probe") + ".");
  } else {
    PrintNarrative(out, "No torrent clients are configured yet.");
    PrintNarrative(out,
                   "Add one from SSH with " + p.Command(c + " client add --type qbittorrent --username <user>") + ".");
    PrintNarrative(out, "If you prefer a browser, open " + std::string(admin_display) + ".");
  }
  out.Write("\n");
}

// The client may carry little more than its id, when the config had no record for it, so the lines
// below must cope with a blank label or type.
void PrintClientRemoveSummary(const Out& out, std::string_view command, const config::ClientConfig& client) {
  const Palette p(out.color);
  const std::string c(command);
  PrintTitle(out, "Torrent Client Removed");
  PrintKeyValue(out, "Client ID", client.id);
  if (!base::TrimSpace(client.label).empty()) PrintKeyValue(out, "Label", client.label);
  out.Write("\n");
  PrintNarrative(out, "The client was removed from the companion.");
  // Suggests the removed client's own type, for example `client add --type deluge`, and falls back
  // to qbittorrent so that the command stays complete.
  PrintNarrative(out, "To add it again later, run " +
                          p.Command(c + " client add --type " + FirstNonEmpty({client.type, "qbittorrent"})) + ".");
  out.Write("\n");
}

}  // namespace vc::cmd
