// The records the runtime serves on the admin API and prints on the command
// line: its state words, the backend status and the runtime snapshot.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "companion/internal/base/instant.h"
#include "companion/internal/base/json.h"
#include "companion/internal/config/config.h"
#include "companion/internal/runtime/local_network.h"

namespace vc::runtime {

using base::Instant;

// Runtime states.
using State = std::string;
inline constexpr std::string_view kStateNew = "new";
inline constexpr std::string_view kStateStarting = "starting";
inline constexpr std::string_view kStateRunning = "running";
inline constexpr std::string_view kStateStopping = "stopping";
inline constexpr std::string_view kStateStopped = "stopped";

// Presence states; empty until a presence session first starts or presence is
// first marked disconnected.
using PresenceState = std::string;
inline constexpr std::string_view kPresenceConnecting = "connecting";
inline constexpr std::string_view kPresenceConnected = "connected";
inline constexpr std::string_view kPresenceDisconnected = "disconnected";

struct BackendStatus {
  std::string pairing_status;
  PresenceState presence_state;
  std::string presence_session_id;   // omitted when empty
  int64_t heartbeat_interval_s = 0;  // omitted when 0
  Instant last_connect_at;
  Instant last_disconnect_at;
  Instant last_refresh_at;
  Instant last_frame_at;
  std::string last_disconnect_reason;  // omitted when empty
  std::string last_error;              // omitted when empty
  int64_t reconnect_attempts = 0;
  bool operator==(const BackendStatus&) const = default;
};

// The runtime as the admin API serves it. Never carries the pairing private
// key, the tokens, a client's password or api_key, or the LAN nonce.
struct Snapshot {
  State state;
  std::string db_path;
  int schema_version = 0;
  bool default_config_created = false;
  Instant started_at;
  Instant stopped_at;
  std::string last_error;     // omitted when empty
  std::string admin_address;  // omitted when empty
  config::IdentityConfig identity;
  config::BackendConfig backend;
  config::AdminConfig admin;
  config::DiagnosticsConfig diagnostics;
  std::vector<config::ClientConfig> clients;
  std::vector<std::string> registered_adapters;
  LocalNetworkSnapshot local_network;
  BackendStatus backend_status;
  bool operator==(const Snapshot&) const = default;
};

base::OrderedJson ToJson(const BackendStatus& s);
base::OrderedJson ToJson(const Snapshot& s);

// The pairing record without its private key and tokens (what the admin API shows).
config::PairingState PublicPairingState(config::PairingState p);
// The client record without its password and api_key.
config::ClientConfig PublicClient(config::ClientConfig c);

}  // namespace vc::runtime
