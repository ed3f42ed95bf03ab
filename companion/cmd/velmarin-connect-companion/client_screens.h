// The screens of the client subcommands: their usage, and the summaries of
// add, list and remove.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "companion/cmd/velmarin-connect-companion/terminal.h"
#include "companion/internal/config/config.h"

namespace vc::cmd {

void PrintClientUsage(const Out& out, std::string_view command);
void PrintClientAddSummary(const Out& out, std::string_view command, std::string_view admin_display,
                           bool host_defaulted, bool port_defaulted, bool probe_skipped, std::string_view problem,
                           const config::ClientConfig& client);
void PrintClientListSummary(const Out& out, std::string_view command, const std::vector<config::ClientConfig>& clients,
                            std::string_view admin_display);
void PrintClientRemoveSummary(const Out& out, std::string_view command, const config::ClientConfig& client);

// "same machine as the companion", "another device on the same LAN", or the
// human form of any other host kind.
std::string ClientLocation(std::string_view host_kind);
// "qBittorrent", "Transmission", "Deluge".
std::string HumanClientType(std::string_view type);

}  // namespace vc::cmd
