// The screens of the run road: usage, setup flow, next steps, pairing state,
// stored configuration, runtime status, health and probe results. None of
// them shows a secret (private key, tokens, client passwords, LAN nonce).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "companion/cmd/velmarin-connect-companion/terminal.h"
#include "companion/internal/config/config.h"
#include "companion/internal/runtime/health.h"
#include "companion/internal/runtime/records.h"

namespace vc::cmd {

void PrintUsage(const Out& out, std::string_view command);
void PrintConnectFlowGuide(const Out& out, std::string_view command, std::string_view admin_address);
void PrintClientImportGuide(const Out& out, std::string_view command, std::string_view admin_address);
void PrintPairingState(const Out& out, std::string_view command, std::string_view admin_display,
                       const config::PairingState& state);
void PrintConfigSummary(const Out& out, std::string_view command, std::string_view data_dir, std::string_view db_path,
                        bool created, const config::Config& cfg);
void PrintStatusSummary(const Out& out, const runtime::Snapshot& snapshot);
void PrintHealthSummary(const Out& out, const runtime::HealthSummary& summary);
void PrintProbeSummary(const Out& out, const std::vector<config::ClientConfig>& clients, std::string_view filter);
void PrintClientSection(const Out& out, const std::vector<config::ClientConfig>& clients);
void PrintClientHealthSection(const Out& out, const std::vector<runtime::ClientHealth>& entries);

// The status screen's own reading of the connection mode.
std::string RuntimeConnectionMode(const runtime::Snapshot& snapshot);

}  // namespace vc::cmd
