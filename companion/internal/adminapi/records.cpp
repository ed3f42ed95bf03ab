/*
 * Writes the admin API's replies as JSON text. Most WriteReply overloads build an ordered JSON
 * value, through the ToJson functions here or those of config, and then turn it into text. Pairing
 * states and client records pass through PublicPairingState and PublicClient first, which blank
 * the keys, tokens and passwords; a new reply that carries either record has to take the same
 * path. Members appear in the order they are assigned, and CachedReplies relies on that order for
 * the health summary.
 */
#include "companion/internal/adminapi/records.h"

#include <algorithm>

namespace vc::adminapi {

using base::FormatRFC3339;
using base::OrderedJson;

// There is no default case, so a compiler that checks enum switches can point out a state added
// without a word. The return after the switch covers values outside the enum.
std::string_view StateWord(State s) {
  switch (s) {
    case State::kNew:
      return "new";
    case State::kStarting:
      return "starting";
    case State::kRunning:
      return "running";
    case State::kStopping:
      return "stopping";
    case State::kStopped:
      return "stopped";
  }
  return "";
}

// Unset gives an empty word, and the callers still write the member, so readers see "" rather than
// a missing "presence_state".
std::string_view PresenceWord(PresenceState s) {
  switch (s) {
    case PresenceState::kUnset:
      return "";
    case PresenceState::kConnecting:
      return "connecting";
    case PresenceState::kConnected:
      return "connected";
    case PresenceState::kDisconnected:
      return "disconnected";
  }
  return "";
}

// Works on its own copy, so the caller's state keeps its key and tokens.
config::PairingState PublicPairingState(config::PairingState p) {
  p.private_key_pem.clear();
  p.access_token.clear();
  p.refresh_token.clear();
  return p;
}

// Used for the snapshot, the client list and the single client alike. A new secret in ClientConfig
// must be cleared here, or all three replies would carry it.
config::ClientConfig PublicClient(config::ClientConfig c) {
  c.password.clear();
  c.api_key.clear();
  return c;
}

OrderedJson ToJson(const BackendStatus& s) {
  OrderedJson out = OrderedJson::object();
  out["pairing_status"] = s.pairing_status;
  out["presence_state"] = std::string(PresenceWord(s.presence_state));
  // An empty id and, below, an interval of 0 mean there is nothing to tell, so the member is left
  // out. The times are written even when they were never set.
  if (!s.presence_session_id.empty()) out["presence_session_id"] = s.presence_session_id;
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

OrderedJson ToJson(const Snapshot& s) {
  OrderedJson out = OrderedJson::object();
  out["state"] = std::string(StateWord(s.state));
  out["db_path"] = s.db_path;
  out["schema_version"] = s.schema_version;
  out["default_config_created"] = s.default_config_created;
  out["started_at"] = FormatRFC3339(s.started_at);
  out["stopped_at"] = FormatRFC3339(s.stopped_at);
  if (!s.last_error.empty()) out["last_error"] = s.last_error;
  if (!s.admin_address.empty()) out["admin_address"] = s.admin_address;
  // Copied so that the pairing can be replaced by its public form before config::ToJson sees it;
  // the snapshot itself is const and stays whole.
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
  // The nonce is blanked in a copy before writing, so it does not leave the process with the
  // snapshot.
  localnet::Snapshot net = s.local_network;
  net.lan_nonce.clear();
  out["local_network"] = localnet::ToJson(net);
  out["backend_status"] = ToJson(s.backend_status);
  return out;
}

// Builds the nested objects first and puts them together at the end, where the order of the
// members is settled.
OrderedJson ToJson(const HealthSummary& h) {
  OrderedJson conn = OrderedJson::object();
  conn["mode"] = h.connection.mode;
  conn["presence_state"] = std::string(PresenceWord(h.connection.presence_state));
  if (!h.connection.presence_session_id.empty()) conn["presence_session_id"] = h.connection.presence_session_id;
  conn["local_listener_ready"] = h.connection.local_listener_ready;
  conn["local_candidate_count"] = h.connection.local_candidate_count;
  if (!h.connection.local_last_error.empty()) conn["local_last_error"] = h.connection.local_last_error;
  if (!h.connection.backend_last_error.empty()) conn["backend_last_error"] = h.connection.backend_last_error;
  conn["last_connect_at"] = FormatRFC3339(h.connection.last_connect_at);
  conn["last_disconnect_at"] = FormatRFC3339(h.connection.last_disconnect_at);

  OrderedJson pairing = OrderedJson::object();
  pairing["status"] = h.pairing.status;
  if (!h.pairing.companion_id.empty()) pairing["companion_id"] = h.pairing.companion_id;
  pairing["trust_owner_known"] = h.pairing.trust_owner_known;

  OrderedJson list = OrderedJson::array();
  for (const auto& c : h.clients.clients) {
    OrderedJson e = OrderedJson::object();
    e["id"] = c.id;
    e["label"] = c.label;
    e["type"] = c.type;
    e["auth_state"] = c.auth_state;
    e["last_ok_at"] = FormatRFC3339(c.last_ok_at);
    if (!c.last_error.empty()) e["last_error"] = c.last_error;
    list.push_back(std::move(e));
  }
  OrderedJson clients = OrderedJson::object();
  clients["total"] = h.clients.total;
  clients["healthy"] = h.clients.healthy;
  clients["degraded"] = h.clients.degraded;
  clients["unknown"] = h.clients.unknown;
  clients["clients"] = std::move(list);

  OrderedJson recent = OrderedJson::array();
  for (const auto& e : h.recent_errors) recent.push_back(config::ToJson(e));

  OrderedJson out = OrderedJson::object();
  // The status and the check time must stay ahead of the nested objects. CachedReplies::Write
  // replaces the first "checked_at" it finds in the text, and the connection, client and event
  // data that follow could hold the same words.
  out["status"] = h.status;
  out["checked_at"] = FormatRFC3339(h.checked_at);
  out["connection"] = std::move(conn);
  out["pairing"] = std::move(pairing);
  out["clients"] = std::move(clients);
  out["recent_errors"] = std::move(recent);
  return out;
}

std::string WriteReply(const Snapshot& s) { return base::WriteJson(ToJson(s)); }

std::string WriteReply(const HealthSummary& h) { return base::WriteJson(ToJson(h)); }

// Moves the events into one shared constant vector, so copying an EventList copies a pointer and a
// count, not the events. The count starts out covering the whole vector.
EventList EventList::Of(std::vector<config::DiagEvent> events) {
  auto shared = std::make_shared<const std::vector<config::DiagEvent>>(std::move(events));
  return EventList{shared, shared->size()};
}

// Writes the last count events in their stored order: with five events and a count of 2, those at
// index 3 and 4. A list without a vector gives "[]", the same as an empty one.
std::string WriteReply(const EventList& list) {
  OrderedJson out = OrderedJson::array();
  if (list.events) {
    // Without this bound a count above the vector's size would put the starting iterator before
    // the beginning.
    const size_t n = std::min(list.count, list.events->size());
    for (auto it = list.events->end() - static_cast<std::ptrdiff_t>(n); it != list.events->end(); ++it)
      out.push_back(config::ToJson(*it));
  }
  return base::WriteJson(out);
}

std::string WriteReply(const BackendStatus& s) { return base::WriteJson(ToJson(s)); }

std::string WriteReply(const config::PairingState& p) {
  return base::WriteJson(config::ToJson(PublicPairingState(p)));
}

// Starting from an explicit array makes an empty list come out as "[]" and not as null.
std::string WriteReply(const std::vector<config::ClientConfig>& clients) {
  OrderedJson list = OrderedJson::array();
  for (const auto& c : clients) list.push_back(config::ToJson(PublicClient(c)));
  return base::WriteJson(list);
}

std::string WriteReply(const config::ClientConfig& c) { return base::WriteJson(config::ToJson(PublicClient(c))); }

std::string WriteReply(const DeletedClient& d) {
  OrderedJson out = OrderedJson::object();
  out["deleted"] = d.id;
  return base::WriteJson(out);
}

// Built by hand: the time needs no escaping, and "/healthz" is asked often.
std::string WriteReply(const Liveness& l) { return "{\"ok\":true,\"ts\":\"" + FormatRFC3339(l.ts) + "\"}"; }

// Returns a Result, unlike the other overloads, because it goes through base::Marshal. The caller
// has to look for an error before using the text.
base::Result<std::string> WriteReply(const PairingLink& l) {
  // Starts out as null and becomes an object with the first assignment.
  OrderedJson j;
  j["code"] = l.code;
  j["web_url"] = l.web_url;
  j["app_url"] = l.app_url;
  j["source"] = l.source;
  j["qr_image_url"] = l.qr_image_url;
  return base::Marshal(j);
}

// Fixed text for replies that have no record to show.
std::string OkReply() { return "{\"ok\":true}"; }

}  // namespace vc::adminapi
