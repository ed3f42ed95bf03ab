/*
 * Builds the JSON objects for the runtime's snapshot and its backend status, and makes copies of
 * pairing and client records with their credentials emptied. The snapshot writer nests the backend
 * status object and sends identity and clients through the emptying helpers before config::ToJson
 * sees them. Times are written in every object, while several texts are left out when empty.
 */
#include "companion/internal/runtime/records.h"

namespace vc::runtime {

using base::FormatRFC3339;
using base::OrderedJson;

base::OrderedJson ToJson(const BackendStatus& s) {
  OrderedJson out = OrderedJson::object();
  out["pairing_status"] = s.pairing_status;
  out["presence_state"] = s.presence_state;
  if (!s.presence_session_id.empty()) out["presence_session_id"] = s.presence_session_id;
  // Zero counts as not set and leaves the key out, whereas reconnect_attempts below is written
  // even at 0.
  if (s.heartbeat_interval_s != 0) out["heartbeat_interval_s"] = s.heartbeat_interval_s;
  out["last_connect_at"] = FormatRFC3339(s.last_connect_at);
  out["last_disconnect_at"] = FormatRFC3339(s.last_disconnect_at);
  out["last_refresh_at"] = FormatRFC3339(s.last_refresh_at);
  out["last_frame_at"] = FormatRFC3339(s.last_frame_at);
  if (!s.last_disconnect_reason.empty()) out["last_disconnect_reason"] = s.last_disconnect_reason;
  if (!s.last_error.empty()) out["last_error"] = s.last_error;
  out["reconnect_attempts"] = s.reconnect_attempts;
  return out;
}

base::OrderedJson ToJson(const Snapshot& s) {
  OrderedJson out = OrderedJson::object();
  out["state"] = s.state;
  out["db_path"] = s.db_path;
  out["schema_version"] = s.schema_version;
  out["default_config_created"] = s.default_config_created;
  out["started_at"] = FormatRFC3339(s.started_at);
  out["stopped_at"] = FormatRFC3339(s.stopped_at);
  if (!s.last_error.empty()) out["last_error"] = s.last_error;
  if (!s.admin_address.empty()) out["admin_address"] = s.admin_address;
  // The records are copied through the emptying helpers again so that no
  // caller-built Snapshot can carry a secret into JSON.
  config::IdentityConfig identity = s.identity;
  identity.pairing = PublicPairingState(identity.pairing);
  out["identity"] = config::ToJson(identity);
  out["backend"] = config::ToJson(s.backend);
  out["admin"] = config::ToJson(s.admin);
  out["diagnostics"] = config::ToJson(s.diagnostics);
  OrderedJson clients = OrderedJson::array();
  for (const auto& c : s.clients) clients.push_back(config::ToJson(PublicClient(c)));
  out["clients"] = std::move(clients);
  OrderedJson adapters = OrderedJson::array();
  for (const auto& a : s.registered_adapters) adapters.push_back(a);
  out["registered_adapters"] = std::move(adapters);
  // Clearing the nonce on a copy leaves the caller's snapshot intact.
  LocalNetworkSnapshot net = s.local_network;
  net.lan_nonce.clear();
  out["local_network"] = localnet::ToJson(net);
  out["backend_status"] = ToJson(s.backend_status);
  return out;
}

// Works on its by-value copy, so the caller keeps its key and tokens. Fields not cleared here pass
// through unchanged, so a new secret field needs its own line.
config::PairingState PublicPairingState(config::PairingState p) {
  p.private_key_pem.clear();
  p.access_token.clear();
  p.refresh_token.clear();
  return p;
}

// Empties these two fields only; others, such as username, stay in the returned copy.
config::ClientConfig PublicClient(config::ClientConfig c) {
  c.password.clear();
  c.api_key.clear();
  return c;
}

}  // namespace vc::runtime
