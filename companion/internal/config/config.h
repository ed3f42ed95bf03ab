// The companion's whole configuration as plain value records, with the
// operations that build the first configuration (Default), bring any
// configuration into normal form (Normalize) and report its first broken
// rule (Validate). Records are copied freely; nothing here locks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "companion/internal/base/error.h"
#include "companion/internal/base/instant.h"
#include "companion/internal/base/json.h"

namespace vc::config {

using base::Instant;

// Platform values.
inline constexpr std::string_view kPlatformDocker = "docker";
inline constexpr std::string_view kPlatformLinuxHeadless = "linux_headless";
inline constexpr std::string_view kPlatformLinuxDesktop = "linux_desktop";
inline constexpr std::string_view kPlatformWindows = "windows";
inline constexpr std::string_view kPlatformMacOS = "macos";
// Pairing status values.
inline constexpr std::string_view kPairingUnpaired = "unpaired";
inline constexpr std::string_view kPairingPending = "pending";
inline constexpr std::string_view kPairingPaired = "paired";
// Client type values.
inline constexpr std::string_view kClientQBittorrent = "qbittorrent";
inline constexpr std::string_view kClientTransmission = "transmission";
inline constexpr std::string_view kClientDeluge = "deluge";
// Host kind values.
inline constexpr std::string_view kHostLocal = "local";
inline constexpr std::string_view kHostLAN = "lan";

inline constexpr int kCurrentSchemaVersion = 2;
inline constexpr std::string_view kDefaultDisplayName = "Velmarin Companion";
inline constexpr int64_t kDefaultRelayPayloadCapBytes = 262144;
inline constexpr int64_t kDefaultRelayStatsRateCapBPS = 8192;
inline constexpr int kDefaultKeepDiagEvents = 500;

// The platforms and pairing statuses, in their documented order.
const std::vector<std::string>& ValidPlatforms();
const std::vector<std::string>& ValidPairingStatuses();

struct PairingState {
  std::string status;
  std::string pairing_id;
  std::string code;
  Instant expires_at;
  std::string public_key_pem;
  std::string private_key_pem;
  std::string access_token;
  Instant access_token_expires_at;
  std::string refresh_token;
  Instant refresh_token_expires_at;
  bool operator==(const PairingState&) const = default;
};

struct IdentityConfig {
  std::string companion_id;
  std::string trust_owner_id;
  std::string display_name;
  std::string platform;
  std::string agent_version;
  PairingState pairing;
  bool operator==(const IdentityConfig&) const = default;
};

struct BackendConfig {
  std::string api_base_url;
  std::string presence_url;
  std::string jwks_url;
  std::string jwt_issuer;
  std::string jwt_audience;
  std::vector<std::string> stun_servers;
  int64_t relay_payload_cap_bytes = 0;
  int64_t relay_stats_rate_cap_bps = 0;
  bool operator==(const BackendConfig&) const = default;
};

struct AdminConfig {
  bool enabled = false;
  std::string listen_address;
  std::vector<std::string> allowed_origins;
  bool operator==(const AdminConfig&) const = default;
};

struct DiagnosticsConfig {
  std::string log_level;
  std::string log_format;
  int keep_diag_events = 0;
  bool operator==(const DiagnosticsConfig&) const = default;
};

struct ClientConfig {
  std::string id;
  std::string label;
  std::string type;
  std::string host_kind;
  std::string host;
  int port = 0;
  std::string username;
  std::string password;
  std::string api_key;
  bool use_tls = false;
  bool insecure_skip_verify = false;
  std::string ca_cert_pem;
  std::string auth_state;
  base::Json capabilities = base::Json::object();  // map from text to any JSON value
  Instant last_ok_at;
  std::string last_error;
  bool operator==(const ClientConfig&) const = default;
};

struct Config {
  int schema_version = 0;
  IdentityConfig identity;
  BackendConfig backend;
  AdminConfig admin;
  DiagnosticsConfig diagnostics;
  std::vector<ClientConfig> clients;
  bool operator==(const Config&) const = default;
};

// The first configuration of a new installation, already normalised. Never fails.
Config Default(std::string_view platform, std::string_view display_name, std::string_view agent_version);

// Normal form, in place and idempotent: trims, lower-cases the log settings,
// fills defaults and the derived addresses (only where empty).
void Normalize(Config& cfg);

// The first broken rule, or an empty Error. Does not normalise.
base::Error Validate(const Config& cfg);
base::Error ValidateClient(const ClientConfig& client);

// Longest display name that can be set, in characters (Unicode code points).
// Checked where a name is set, not on load: a longer one an older build
// stored still loads.
inline constexpr std::size_t kMaxDisplayNameChars = 256;
// Refuses a (trimmed) display name longer than kMaxDisplayNameChars.
base::Error CheckDisplayName(std::string_view name);

// base with its whole path replaced, query and fragment dropped and the
// scheme forced; "" when base does not parse.
std::string DeriveURL(std::string_view base, std::string_view path, std::string_view scheme);

// "0.0.0.0:46901" for "docker" and "linux_headless", else "127.0.0.1:46901".
std::string DefaultAdminListenAddressForPlatform(std::string_view platform);

// ---- JSON forms (keys in record order; empty-omitted keys per record) ----
base::OrderedJson ToJson(const PairingState& v);
base::OrderedJson ToJson(const IdentityConfig& v);
base::OrderedJson ToJson(const BackendConfig& v);
base::OrderedJson ToJson(const AdminConfig& v);
base::OrderedJson ToJson(const DiagnosticsConfig& v);
base::OrderedJson ToJson(const ClientConfig& v);
base::OrderedJson ToJson(const Config& v);

// Decoding with the JSON reading rules (null leaves a field, wrong types fail).
base::Error FromJson(const base::OrderedJson& j, ClientConfig& out);
base::Error FromJson(const base::OrderedJson& j, Config& out);

}  // namespace vc::config
