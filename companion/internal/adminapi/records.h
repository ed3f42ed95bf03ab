// The admin API's reply records and their JSON writers: the one place where
// the shape of each reply is written. The runtime builds these records, the
// admin server writes them, and the command line prints two of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "companion/internal/base/instant.h"
#include "companion/internal/base/json.h"
#include "companion/internal/config/config.h"
#include "companion/internal/config/diag_event.h"
#include "companion/internal/localnet/snapshot.h"

namespace vc::adminapi {

using base::Instant;

// Runtime states: "new", "starting", "running", "stopping", "stopped".
enum class State { kNew, kStarting, kRunning, kStopping, kStopped };
// Presence states: "" until a presence session first starts or presence is
// first marked disconnected, then "connecting", "connected", "disconnected".
enum class PresenceState { kUnset, kConnecting, kConnected, kDisconnected };

// The words the admin API and the command line show.
std::string_view StateWord(State s);
std::string_view PresenceWord(PresenceState s);

struct BackendStatus {
  std::string pairing_status;
  PresenceState presence_state = PresenceState::kUnset;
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

// "/v1/runtime": the runtime without its secrets. The writer never writes the
// pairing private key, the tokens, a client's password or api_key, or the
// LAN nonce, whatever the record holds.
struct Snapshot {
  State state = State::kNew;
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
  localnet::Snapshot local_network;
  BackendStatus backend_status;
  bool operator==(const Snapshot&) const = default;
};

// "/v1/health": one overall word, the two ways the companion is reached
// (presence through the hosted service, the LAN listener), its pairing, a
// roll-up of the torrent clients' last known health, and the latest warnings
// and errors of the event log.
struct ConnectionHealth {
  std::string mode;
  PresenceState presence_state = PresenceState::kUnset;
  std::string presence_session_id;  // omitted when empty
  bool local_listener_ready = false;
  int64_t local_candidate_count = 0;
  std::string local_last_error;    // omitted when empty
  std::string backend_last_error;  // omitted when empty
  Instant last_connect_at;
  Instant last_disconnect_at;
  bool operator==(const ConnectionHealth&) const = default;
};

struct PairingHealth {
  std::string status;
  std::string companion_id;  // omitted when empty
  bool trust_owner_known = false;
  bool operator==(const PairingHealth&) const = default;
};

struct ClientHealth {
  std::string id;
  std::string label;
  std::string type;
  std::string auth_state;
  Instant last_ok_at;
  std::string last_error;  // omitted when empty
  bool operator==(const ClientHealth&) const = default;
};

struct ClientHealthRollup {
  int64_t total = 0;
  int64_t healthy = 0;
  int64_t degraded = 0;
  int64_t unknown = 0;
  std::vector<ClientHealth> clients;
  bool operator==(const ClientHealthRollup&) const = default;
};

struct HealthSummary {
  std::string status;  // "setup_required", "degraded", "healthy"
  Instant checked_at;
  ConnectionHealth connection;
  PairingHealth pairing;
  ClientHealthRollup clients;
  std::vector<config::DiagEvent> recent_errors;  // newest first, at most 5
  bool operator==(const HealthSummary&) const = default;
};

// "/v1/diagnostics": the newest `count` events of a shared list, oldest
// first. A shared list never changes (the store's window of recent events is
// replaced on every change), so records compare by the list they share.
struct EventList {
  std::shared_ptr<const std::vector<config::DiagEvent>> events;
  size_t count = 0;
  bool operator==(const EventList&) const = default;

  // The whole of `events`.
  static EventList Of(std::vector<config::DiagEvent> events);
};

// "/v1/pairing/link": the links a pairing code opens.
struct PairingLink {
  std::string code;  // "ABC-123"
  std::string web_url;
  std::string app_url;
  std::string source;
  std::string qr_image_url;
};

// "/v1/clients/delete".
struct DeletedClient {
  std::string id;
};

// "/healthz".
struct Liveness {
  Instant ts;
};

// The pairing record without its private key and tokens.
config::PairingState PublicPairingState(config::PairingState p);
// The client record without its password and api_key.
config::ClientConfig PublicClient(config::ClientConfig c);

base::OrderedJson ToJson(const BackendStatus& s);
base::OrderedJson ToJson(const Snapshot& s);
base::OrderedJson ToJson(const HealthSummary& h);

// The reply bodies, compact, as the admin server sends them.
std::string WriteReply(const Snapshot& s);
std::string WriteReply(const HealthSummary& h);
std::string WriteReply(const EventList& list);
std::string WriteReply(const BackendStatus& s);
std::string WriteReply(const config::PairingState& p);  // without secrets
std::string WriteReply(const std::vector<config::ClientConfig>& clients);  // without secrets
std::string WriteReply(const config::ClientConfig& c);  // without secrets
std::string WriteReply(const DeletedClient& d);
std::string WriteReply(const Liveness& l);
base::Result<std::string> WriteReply(const PairingLink& l);
// "/v1/config/display-name": exactly {"ok":true}.
std::string OkReply();

}  // namespace vc::adminapi
