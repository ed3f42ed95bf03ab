/*
 * Turns the body records into JSON text and back. Writing goes from EncodeBody through Encode,
 * which builds an ordered tree with the record's ToJson overload and marshals it; a torrent list
 * skips the tree and is appended to the text directly. Reading goes from DecodeBody through
 * Decode, which parses the text, wraps it in a JsonReader and lets the record's FromJson overload
 * pull out the fields. FromJson returns nothing: a failure stays in the reader, and whoever made
 * that reader must look there. Nested records use the same overloads through RecordList,
 * GetRecords and GetRecord. The templates that call the overloads have to be defined below them,
 * so the order of the sections matters.
 */
#include "companion/internal/protocol/bodies.h"

#include <charconv>
#include <utility>

namespace vc::protocol {
namespace {

using base::JsonReader;
using OJ = base::OrderedJson;

// ---- writing helpers ----

OJ StringList(const std::vector<std::string>& items) {
  // Starting from array() makes an empty list come out as [] and not null.
  OJ list = OJ::array();
  for (const std::string& s : items) list.push_back(s);
  return list;
}

// Declared here because the writers below need it, but defined after the last ToJson. The
// overloads live in an unnamed namespace, which argument-dependent lookup does not search, so a
// template finds only those declared above its definition.
template <class T>
OJ RecordList(const std::vector<T>& items);

// The test comes first because j[key] would itself create the member. A reader cannot tell an
// omitted text from an empty one: both leave a fresh record's field empty.
void PutIfNotEmpty(OJ& j, const char* key, const std::string& v) {
  if (!v.empty()) j[key] = v;
}
void PutIfNotEmpty(OJ& j, const char* key, const std::vector<std::string>& v) {
  if (!v.empty()) j[key] = StringList(v);
}
void PutIfTrue(OJ& j, const char* key, bool v) {
  if (v) j[key] = true;
}
// Tests whether a value is present, not whether it is nonzero: an eta_sec of 0 is written as
// "eta_s":0, while an unset one writes nothing.
template <class T>
void PutIfSet(OJ& j, const char* key, const std::optional<T>& v) {
  if (v) j[key] = *v;
}
template <class T>
void PutRecordsIfNotEmpty(OJ& j, const char* key, const std::vector<T>& v) {
  if (!v.empty()) j[key] = RecordList(v);
}

// The map iterates in name order, which gives the sorted output. A name without values is still
// written, as [].
OJ Headers(const HTTPHeaders& headers) {
  OJ obj = OJ::object();
  for (const auto& [name, values] : headers) obj[name] = StringList(values);
  return obj;
}

// ---- reading helpers ----

base::Error TypeError(const OJ& v, std::string_view record, std::string_view key,
                      std::string_view type) {
  // For a wrongly typed clients list in a hello, the part built here reads "Go struct field
  // PresenceHelloBody.clients of type []PresenceClient".
  return base::JsonTypeError(base::JsonTypeWord(v), "Go struct field " + std::string(record) + "." + std::string(key) +
                                                        " of type " + std::string(type));
}

// Stands in for FromJson in the templates below, which come before the FromJson overloads and
// could not find them. The definition follows the last overload.
template <class T>
void Read(JsonReader& r, T& out);

// A list of records under key; null or absent leaves out alone.
template <class T>
void GetRecords(JsonReader& r, std::string_view record, std::string_view key,
                std::string_view element, std::vector<T>& out) {
  const OJ* v = r.Find(key);
  if (!v) return;
  if (!v->is_array()) {
    r.Fail(TypeError(*v, record, key, "[]" + std::string(element)));
    return;
  }
  // Elements are gathered apart and moved into out at the end, so a bad element leaves out as it
  // was. On success the old contents are replaced, not extended: an empty JSON array empties out.
  std::vector<T> items;
  items.reserve(v->size());
  for (const OJ& e : *v) {
    T item{};
    // Each element gets its own reader, named after the element type. It can already have failed
    // once constructed, hence the check before Read.
    JsonReader er(e, std::string(element));
    if (er.ok()) Read(er, item);
    if (!er.ok()) {
      // The element's error sits in er, which is about to go away. Without handing it to r, Decode
      // would see no failure and report success.
      r.Fail(er.error());
      return;
    }
    items.push_back(std::move(item));
  }
  out = std::move(items);
}

// A nested record under key.
template <class T>
void GetRecord(JsonReader& r, std::string_view key, std::string_view element, T& out) {
  JsonReader nested = r.Object(key, std::string(element));
  // r may also carry a failure from an earlier field; in that case too the nested record is not
  // read.
  if (!r.ok()) return;
  // Reads straight into out, unlike GetRecords, so a failure partway can leave out with some
  // fields already changed.
  Read(nested, out);
  if (!nested.ok()) r.Fail(nested.error());
}

// Reads header names with their value lists. Nulls are tolerated at each level:
// {"A":["x",null],"B":null} gives A the values "x" and "", and B an empty list. Names are merged
// into out one by one, so names already in out but not in the JSON stay, and a failure keeps the
// names stored before it.
void GetHeaders(JsonReader& r, std::string_view record, std::string_view key, HTTPHeaders& out) {
  const OJ* v = r.Find(key);
  if (!v) return;
  constexpr std::string_view kType = "map[string][]string";
  if (!v->is_object()) {
    r.Fail(TypeError(*v, record, key, kType));
    return;
  }
  for (const auto& [name, values] : v->items()) {
    std::vector<std::string> list;
    if (values.is_array()) {
      list.reserve(values.size());
      for (const OJ& s : values) {
        if (s.is_string()) {
          list.push_back(s.get<std::string>());
        } else if (s.is_null()) {
          // A null value becomes an empty text instead of being dropped, so the values after it
          // keep their positions.
          list.emplace_back();
        } else {
          r.Fail(TypeError(s, record, key, "string"));
          return;
        }
      }
    } else if (!values.is_null()) {
      // Here the whole value list has the wrong type, as in {"A":"x"}; the error above is for a
      // single value inside a list.
      r.Fail(TypeError(values, record, key, "[]string"));
      return;
    }
    // Reached for a null list as well, so the name is kept with no values. Assigning replaces any
    // list out held under the same name.
    out[name] = std::move(list);
  }
}

// ---- records: writing ----

OJ ToJson(const LocalCandidate& c) {
  // Members come out in the order they are assigned here. The key texts are repeated in the
  // matching FromJson, and the two must agree for a record to survive a round trip.
  OJ j = OJ::object();
  j["host"] = c.host;
  j["port"] = c.port;
  j["family"] = c.family;
  return j;
}

OJ ToJson(const PresenceClient& c) {
  OJ j = OJ::object();
  j["id"] = c.id;
  j["label"] = c.label;
  j["type"] = c.type;
  j["auth_state"] = c.auth_state;
  PutIfNotEmpty(j, "capabilities", c.capabilities);
  j["host_kind"] = c.host_kind;
  j["host"] = c.host;
  j["port"] = c.port;
  PutIfSet(j, "last_ok_at", c.last_ok_at);
  PutIfNotEmpty(j, "last_error", c.last_error);
  return j;
}

OJ ToJson(const PresenceHelloBody& b) {
  OJ j = OJ::object();
  j["device_id"] = b.device_id;
  PutIfNotEmpty(j, "display_name", b.display_name);
  j["agent_version"] = b.agent_version;
  // Written without a test for emptiness, so a device without caps sends [], whereas the lists
  // around it disappear when empty.
  j["caps"] = StringList(b.caps);
  PutRecordsIfNotEmpty(j, "local_candidates", b.local_candidates);
  PutIfNotEmpty(j, "lan_nonce", b.lan_nonce);
  PutRecordsIfNotEmpty(j, "clients", b.clients);
  return j;
}

OJ ToJson(const PresenceAckBody& b) {
  OJ j = OJ::object();
  j["session_id"] = b.session_id;
  j["server_time"] = b.server_time;
  j["heartbeat_interval_s"] = b.heartbeat_interval;
  return j;
}

// The outer braces hold a list of key and value pairs, here a single one, which makes an object:
// at = 5 gives {"at":5}.
OJ ToJson(const PresenceHeartbeatBody& b) { return OJ{{"at", b.at}}; }

OJ ToJson(const PresenceUpdateBody& b) {
  OJ j = OJ::object();
  j["device_id"] = b.device_id;
  PutIfNotEmpty(j, "display_name", b.display_name);
  j["online"] = b.online;
  // These optionals have three states on the wire: true, false, and absent when the value is not
  // known to the sender's record.
  PutIfSet(j, "direct_capable", b.direct_capable);
  PutIfSet(j, "relay_active", b.relay_active);
  PutIfSet(j, "local_reachable", b.local_reach);
  PutIfSet(j, "last_seen_at", b.last_seen_at);
  PutRecordsIfNotEmpty(j, "clients", b.clients);
  return j;
}

OJ ToJson(const PresenceByeBody& b) {
  // With an empty reason nothing is added, and object() is what makes the body {} instead of null.
  OJ j = OJ::object();
  PutIfNotEmpty(j, "reason", b.reason);
  return j;
}

OJ ToJson(const DiagPingBody& b) { return OJ{{"at", b.at}}; }

OJ ToJson(const DiagPongBody& b) {
  OJ j = OJ::object();
  j["at"] = b.at;
  j["received_at"] = b.received_at;
  return j;
}

OJ ToJson(const SignalOfferBody& b) {
  OJ j = OJ::object();
  j["session_id"] = b.session_id;
  j["companion_id"] = b.companion_id;
  j["auth_nonce"] = b.auth_nonce;
  return j;
}

OJ ToJson(const SignalAbortBody& b) {
  OJ j = OJ::object();
  j["session_id"] = b.session_id;
  j["reason"] = b.reason;
  return j;
}

OJ ToJson(const SignalProbeBody& b) {
  OJ j = OJ::object();
  PutIfNotEmpty(j, "session_id", b.session_id);
  j["lan_nonce"] = b.lan_nonce;
  PutIfNotEmpty(j, "access_token", b.access_token);
  return j;
}

OJ ToJson(const SignalProbeOKBody& b) {
  OJ j = OJ::object();
  PutIfNotEmpty(j, "session_id", b.session_id);
  j["received_at"] = b.received_at;
  return j;
}

// The list form of Encode further down writes the same members by hand. A change to a key, its
// order or its omission rule has to be made in both places, and in FromJson.
OJ ToJson(const TorrentSummary& t) {
  OJ j = OJ::object();
  j["client_id"] = t.client_id;
  j["hash"] = t.hash;
  j["name"] = t.name;
  j["state"] = t.state;
  j["progress"] = t.progress;
  j["size_bytes"] = t.size_bytes;
  j["downloaded_bytes"] = t.downloaded_bytes;
  j["uploaded_bytes"] = t.uploaded_bytes;
  j["dl_speed_bps"] = t.download_speed_bps;
  j["up_speed_bps"] = t.upload_speed_bps;
  PutIfSet(j, "eta_s", t.eta_sec);
  j["peers"] = t.peers;
  j["seeds"] = t.seeds;
  PutIfSet(j, "added_at", t.added_at);
  PutIfSet(j, "completed_at", t.completed_at);
  PutIfNotEmpty(j, "save_path", t.save_path);
  PutIfNotEmpty(j, "labels", t.labels);
  return j;
}

OJ ToJson(const TorrentListBody& b) {
  OJ j = OJ::object();
  PutIfNotEmpty(j, "client_id", b.client_id);
  return j;
}

OJ ToJson(const TorrentListResultBody& b) { return OJ{{"torrents", RecordList(b.torrents)}}; }

OJ ToJson(const TorrentRef& r) {
  OJ j = OJ::object();
  j["client_id"] = r.client_id;
  j["hash"] = r.hash;
  return j;
}

OJ ToJson(const TorrentControlBody& b) { return OJ{{"torrents", RecordList(b.torrents)}}; }

OJ ToJson(const TorrentControlError& e) {
  OJ j = OJ::object();
  j["hash"] = e.hash;
  j["error"] = e.error;
  return j;
}

OJ ToJson(const TorrentControlResultBody& b) {
  OJ j = OJ::object();
  j["updated"] = b.updated;
  PutRecordsIfNotEmpty(j, "errors", b.errors);
  return j;
}

OJ ToJson(const TorrentAddMagnetBody& b) {
  OJ j = OJ::object();
  j["client_id"] = b.client_id;
  j["magnet"] = b.magnet;
  PutIfNotEmpty(j, "save_path", b.save_path);
  PutIfNotEmpty(j, "labels", b.labels);
  PutIfTrue(j, "paused", b.paused);
  return j;
}

OJ ToJson(const TorrentAddFileBody& b) {
  OJ j = OJ::object();
  j["client_id"] = b.client_id;
  j["name"] = b.name;
  // data and upload_ticket are written independently of each other; no choice between them is made
  // here.
  PutIfNotEmpty(j, "data", b.data);
  PutIfNotEmpty(j, "upload_ticket", b.upload_ticket);
  PutIfNotEmpty(j, "save_path", b.save_path);
  PutIfNotEmpty(j, "labels", b.labels);
  PutIfTrue(j, "paused", b.paused);
  return j;
}

OJ ToJson(const TorrentAddResultBody& b) {
  OJ j = OJ::object();
  PutIfNotEmpty(j, "hash", b.hash);
  j["accepted"] = b.accepted;
  PutIfNotEmpty(j, "error", b.error);
  return j;
}

OJ ToJson(const TorrentPrefs& p) {
  OJ j = OJ::object();
  PutIfSet(j, "dl_limit_bps", p.download_limit_bps);
  PutIfSet(j, "up_limit_bps", p.upload_limit_bps);
  PutIfSet(j, "alt_speed_enabled", p.alt_speed_enabled);
  PutIfSet(j, "max_active_downloads", p.max_active_downloads);
  return j;
}

OJ ToJson(const TorrentGetPrefsBody& b) { return OJ{{"client_id", b.client_id}}; }

OJ ToJson(const TorrentPrefsBody& b) {
  OJ j = OJ::object();
  j["client_id"] = b.client_id;
  // The nested object is written even if no preference is set, and is then {}.
  j["prefs"] = ToJson(b.prefs);
  return j;
}

OJ ToJson(const CompanionStatusClient& c) {
  OJ j = OJ::object();
  j["id"] = c.id;
  j["type"] = c.type;
  j["label"] = c.label;
  j["reachable"] = c.reachable;
  PutIfNotEmpty(j, "last_error", c.last_error);
  return j;
}

OJ ToJson(const CompanionStatusBody& b) {
  OJ j = OJ::object();
  j["companion_id"] = b.companion_id;
  j["agent_version"] = b.agent_version;
  j["uptime_s"] = b.uptime_s;
  // Uses RecordList directly so that a companion without clients sends [] rather than no key.
  j["clients"] = RecordList(b.clients);
  j["path"] = b.path;
  PutIfNotEmpty(j, "last_error", b.last_error);
  return j;
}

OJ ToJson(const HTTPProxyRequestBody& b) {
  OJ j = OJ::object();
  j["client_id"] = b.client_id;
  j["request_id"] = b.request_id;
  j["method"] = b.method;
  j["path_with_query"] = b.path_with_query;
  j["headers"] = Headers(b.headers);
  PutIfNotEmpty(j, "body_base64", b.body_base64);
  PutIfNotEmpty(j, "body_ticket", b.body_ticket);
  return j;
}

OJ ToJson(const HTTPProxyResponseBody& b) {
  OJ j = OJ::object();
  j["client_id"] = b.client_id;
  j["request_id"] = b.request_id;
  j["status"] = b.status;
  j["headers"] = Headers(b.headers);
  PutIfNotEmpty(j, "body_base64", b.body_base64);
  return j;
}

OJ ToJson(const HTTPProxyErrorBody& b) {
  OJ j = OJ::object();
  j["client_id"] = b.client_id;
  j["request_id"] = b.request_id;
  j["code"] = b.code;
  j["message"] = b.message;
  return j;
}

OJ ToJson(const ErrorBody& b) {
  OJ j = OJ::object();
  j["code"] = b.code;
  j["message"] = b.message;
  // details can hold any JSON value, so its type is tested first: a null, a text or an array is
  // left out just like an empty object. The conversion is needed because the field is a base::Json
  // and the tree an ordered one.
  if (b.details.is_object() && !b.details.empty()) j["details"] = OJ(b.details);
  return j;
}

// Must stay below the ToJson overloads of the records used as list elements; one added after this
// point would not be found.
template <class T>
OJ RecordList(const std::vector<T>& items) {
  OJ list = OJ::array();
  for (const T& item : items) list.push_back(ToJson(item));
  return list;
}

// ---- records: reading ----

void FromJson(JsonReader& r, LocalCandidate& c) {
  // Get returns the reader, which lets the calls be chained without a check after each. The
  // outcome is checked once by the caller: Decode, GetRecords or GetRecord.
  r.Get("host", c.host).Get("port", c.port).Get("family", c.family);
}

void FromJson(JsonReader& r, PresenceClient& c) {
  r.Get("id", c.id).Get("label", c.label).Get("type", c.type).Get("auth_state", c.auth_state);
  r.Get("capabilities", c.capabilities).Get("host_kind", c.host_kind).Get("host", c.host);
  r.Get("port", c.port).Get("last_ok_at", c.last_ok_at).Get("last_error", c.last_error);
}

void FromJson(JsonReader& r, PresenceHelloBody& b) {
  r.Get("device_id", b.device_id).Get("display_name", b.display_name);
  r.Get("agent_version", b.agent_version).Get("caps", b.caps);
  // The two type names serve the error texts; only "local_candidates" is looked up in the JSON.
  GetRecords(r, "PresenceHelloBody", "local_candidates", "LocalCandidate", b.local_candidates);
  r.Get("lan_nonce", b.lan_nonce);
  GetRecords(r, "PresenceHelloBody", "clients", "PresenceClient", b.clients);
}

void FromJson(JsonReader& r, PresenceAckBody& b) {
  r.Get("session_id", b.session_id).Get("server_time", b.server_time);
  r.Get("heartbeat_interval_s", b.heartbeat_interval);
}

void FromJson(JsonReader& r, PresenceHeartbeatBody& b) { r.Get("at", b.at); }

void FromJson(JsonReader& r, PresenceUpdateBody& b) {
  r.Get("device_id", b.device_id).Get("display_name", b.display_name).Get("online", b.online);
  r.Get("direct_capable", b.direct_capable).Get("relay_active", b.relay_active);
  // The key and the field differ in name here: local_reachable on the wire, local_reach in the
  // record.
  r.Get("local_reachable", b.local_reach).Get("last_seen_at", b.last_seen_at);
  GetRecords(r, "PresenceUpdateBody", "clients", "PresenceClient", b.clients);
}

void FromJson(JsonReader& r, PresenceByeBody& b) { r.Get("reason", b.reason); }

void FromJson(JsonReader& r, DiagPingBody& b) { r.Get("at", b.at); }

void FromJson(JsonReader& r, DiagPongBody& b) { r.Get("at", b.at).Get("received_at", b.received_at); }

void FromJson(JsonReader& r, SignalOfferBody& b) {
  r.Get("session_id", b.session_id).Get("companion_id", b.companion_id);
  r.Get("auth_nonce", b.auth_nonce);
}

void FromJson(JsonReader& r, SignalAbortBody& b) {
  r.Get("session_id", b.session_id).Get("reason", b.reason);
}

void FromJson(JsonReader& r, SignalProbeBody& b) {
  r.Get("session_id", b.session_id).Get("lan_nonce", b.lan_nonce);
  r.Get("access_token", b.access_token);
}

void FromJson(JsonReader& r, SignalProbeOKBody& b) {
  r.Get("session_id", b.session_id).Get("received_at", b.received_at);
}

void FromJson(JsonReader& r, TorrentSummary& t) {
  r.Get("client_id", t.client_id).Get("hash", t.hash).Get("name", t.name).Get("state", t.state);
  r.Get("progress", t.progress).Get("size_bytes", t.size_bytes);
  r.Get("downloaded_bytes", t.downloaded_bytes).Get("uploaded_bytes", t.uploaded_bytes);
  r.Get("dl_speed_bps", t.download_speed_bps).Get("up_speed_bps", t.upload_speed_bps);
  r.Get("eta_s", t.eta_sec).Get("peers", t.peers).Get("seeds", t.seeds);
  r.Get("added_at", t.added_at).Get("completed_at", t.completed_at);
  r.Get("save_path", t.save_path).Get("labels", t.labels);
}

void FromJson(JsonReader& r, TorrentListBody& b) { r.Get("client_id", b.client_id); }

// Reading has no shortcut to match the direct writer: each torrent passes through GetRecords and
// the TorrentSummary overload above.
void FromJson(JsonReader& r, TorrentListResultBody& b) {
  GetRecords(r, "TorrentListResultBody", "torrents", "TorrentSummary", b.torrents);
}

void FromJson(JsonReader& r, TorrentRef& t) { r.Get("client_id", t.client_id).Get("hash", t.hash); }

void FromJson(JsonReader& r, TorrentControlBody& b) {
  GetRecords(r, "TorrentControlBody", "torrents", "TorrentRef", b.torrents);
}

void FromJson(JsonReader& r, TorrentControlError& e) { r.Get("hash", e.hash).Get("error", e.error); }

void FromJson(JsonReader& r, TorrentControlResultBody& b) {
  r.Get("updated", b.updated);
  GetRecords(r, "TorrentControlResultBody", "errors", "TorrentControlError", b.errors);
}

void FromJson(JsonReader& r, TorrentAddMagnetBody& b) {
  r.Get("client_id", b.client_id).Get("magnet", b.magnet).Get("save_path", b.save_path);
  r.Get("labels", b.labels).Get("paused", b.paused);
}

void FromJson(JsonReader& r, TorrentAddFileBody& b) {
  r.Get("client_id", b.client_id).Get("name", b.name).Get("data", b.data);
  r.Get("upload_ticket", b.upload_ticket).Get("save_path", b.save_path);
  r.Get("labels", b.labels).Get("paused", b.paused);
}

void FromJson(JsonReader& r, TorrentAddResultBody& b) {
  r.Get("hash", b.hash).Get("accepted", b.accepted).Get("error", b.error);
}

// Absent keys leave an optional untouched, so in a fresh record a limit that was not mentioned
// stays distinct from one given as 0. {"dl_limit_bps":0} sets the download limit to 0 and leaves
// the other three without a value.
void FromJson(JsonReader& r, TorrentPrefs& p) {
  r.Get("dl_limit_bps", p.download_limit_bps).Get("up_limit_bps", p.upload_limit_bps);
  r.Get("alt_speed_enabled", p.alt_speed_enabled);
  r.Get("max_active_downloads", p.max_active_downloads);
}

void FromJson(JsonReader& r, TorrentGetPrefsBody& b) { r.Get("client_id", b.client_id); }

void FromJson(JsonReader& r, TorrentPrefsBody& b) {
  r.Get("client_id", b.client_id);
  GetRecord(r, "prefs", "TorrentPrefs", b.prefs);
}

void FromJson(JsonReader& r, CompanionStatusClient& c) {
  r.Get("id", c.id).Get("type", c.type).Get("label", c.label).Get("reachable", c.reachable);
  r.Get("last_error", c.last_error);
}

void FromJson(JsonReader& r, CompanionStatusBody& b) {
  r.Get("companion_id", b.companion_id).Get("agent_version", b.agent_version);
  r.Get("uptime_s", b.uptime_s);
  GetRecords(r, "CompanionStatusBody", "clients", "CompanionStatusClient", b.clients);
  r.Get("path", b.path).Get("last_error", b.last_error);
}

void FromJson(JsonReader& r, HTTPProxyRequestBody& b) {
  r.Get("client_id", b.client_id).Get("request_id", b.request_id).Get("method", b.method);
  r.Get("path_with_query", b.path_with_query);
  GetHeaders(r, "HTTPProxyRequestBody", "headers", b.headers);
  // The body stays base64 text in both directions; nothing here decodes it or checks its alphabet.
  r.Get("body_base64", b.body_base64).Get("body_ticket", b.body_ticket);
}

void FromJson(JsonReader& r, HTTPProxyResponseBody& b) {
  r.Get("client_id", b.client_id).Get("request_id", b.request_id).Get("status", b.status);
  GetHeaders(r, "HTTPProxyResponseBody", "headers", b.headers);
  r.Get("body_base64", b.body_base64);
}

void FromJson(JsonReader& r, HTTPProxyErrorBody& b) {
  r.Get("client_id", b.client_id).Get("request_id", b.request_id).Get("code", b.code);
  r.Get("message", b.message);
}

void FromJson(JsonReader& r, ErrorBody& b) {
  r.Get("code", b.code).Get("message", b.message).GetObject("details", b.details);
}

// Kept below the FromJson overloads for the same reason as RecordList: only overloads declared
// above are found.
template <class T>
void Read(JsonReader& r, T& out) {
  FromJson(r, out);
}

// ---- encoding ----

template <class T>
base::Result<std::string> Encode(const T& body) {
  // The general route, by way of a full tree. Marshal's error is passed on unchanged. For a
  // torrent list the non-template overload below is the better match and is chosen instead.
  return base::Marshal(ToJson(body));
}

// The longest value, -9223372036854775808, takes 20 characters, so 24 are enough and ec needs no
// check. to_chars writes no terminating zero; end marks where the digits stop.
void AppendInt(std::string& out, std::int64_t n) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, end);
}

// Lists are the largest bodies the companion sends: they are written
// straight from the summaries, the same bytes Marshal(ToJson(body)) gives
// without a tree of every member.
base::Result<std::string> Encode(const TorrentListResultBody& body) {
  std::string out;
  // An estimate to avoid repeated growth, not a limit: 100 torrents reserve 32 + 36000 = 36032
  // bytes, and longer names simply make the string grow.
  out.reserve(32 + body.torrents.size() * 360);
  out += "{\"torrents\":[";
  for (std::size_t i = 0; i < body.torrents.size(); ++i) {
    const TorrentSummary& t = body.torrents[i];
    if (i > 0) out += ',';
    // Begins with the comma that ends the previous member, so key("hash") appends ,"hash": and
    // cannot be used for the first member of an object. The name is copied without escaping and
    // must therefore be plain text, as the literals below are.
    const auto key = [&out](const char* k) {
      out += ",\"";
      out += k;
      out += "\":";
    };
    // The counterpart of PutIfSet: a value of 0 is written, a missing one leaves out the key along
    // with its comma.
    const auto optional = [&](const char* k, const std::optional<std::int64_t>& v) {
      if (!v) return;
      key(k);
      AppendInt(out, *v);
    };
    // The first member is spelled out because key() would put a comma right after the brace.
    // client_id is always written, so the commas that follow are right whichever optional members
    // are left out.
    out += "{\"client_id\":";
    base::AppendJsonString(out, t.client_id);
    key("hash");
    base::AppendJsonString(out, t.hash);
    key("name");
    base::AppendJsonString(out, t.name);
    key("state");
    base::AppendJsonString(out, t.state);
    key("progress");
    // The one step that can fail, on a progress of NaN or infinity. The text built so far is
    // dropped with out, and the caller gets only the error, as it would from Marshal.
    if (base::Error err = base::AppendJsonNumber(out, t.progress)) return err;
    key("size_bytes");
    AppendInt(out, t.size_bytes);
    key("downloaded_bytes");
    AppendInt(out, t.downloaded_bytes);
    key("uploaded_bytes");
    AppendInt(out, t.uploaded_bytes);
    key("dl_speed_bps");
    AppendInt(out, t.download_speed_bps);
    key("up_speed_bps");
    AppendInt(out, t.upload_speed_bps);
    // Has to stand between the speeds and the peers, where ToJson puts it, for the bytes to be the
    // same.
    optional("eta_s", t.eta_sec);
    key("peers");
    AppendInt(out, t.peers);
    key("seeds");
    AppendInt(out, t.seeds);
    optional("added_at", t.added_at);
    optional("completed_at", t.completed_at);
    // The same omission rule as PutIfNotEmpty, for the path and for the labels below.
    if (!t.save_path.empty()) {
      key("save_path");
      base::AppendJsonString(out, t.save_path);
    }
    if (!t.labels.empty()) {
      key("labels");
      out += '[';
      for (std::size_t j = 0; j < t.labels.size(); ++j) {
        if (j > 0) out += ',';
        base::AppendJsonString(out, t.labels[j]);
      }
      out += ']';
    }
    out += '}';
  }
  // Without torrents the loop adds nothing and the result is {"torrents":[]}.
  out += "]}";
  return out;
}

template <class T>
base::Error Decode(std::string_view json, std::string record, T& target) {
  // Text that does not parse returns here, before target is touched.
  base::Result<OJ> doc = base::ParseJson(json);
  if (!doc.ok()) return doc.error();
  JsonReader r(*doc, std::move(record));
  // The reader can reject the document as a whole, and then target is left alone too. A failure
  // inside FromJson can come after some fields were stored, so target should not be used once an
  // error is returned. Fields missing from the JSON keep what target held before: decoding into a
  // record with paused already true leaves it true if the key is absent.
  if (r.ok()) FromJson(r, target);
  // Also the way out on success, when the reader holds no error.
  return r.error();
}

}  // namespace

// Defines the pair declared in bodies.h for one record, outside the unnamed namespace so that
// other sources can link to it. #Record turns the type name into the text the reader is given, for
// example "DiagPingBody".
#define VC_PROTOCOL_BODY_CODEC(Record)                                                   \
  base::Result<std::string> EncodeBody(const Record& body) {                             \
    return Encode(body);                                                                 \
  }                                                                                      \
  base::Error DecodeBody(std::string_view json, Record& target) {                        \
    return Decode(json, #Record, target);                                                \
  }

// A new record needs an entry in this list plus a ToJson and a FromJson overload above; if an
// overload is missing, this expansion does not compile. Aliases such as TorrentSetPrefsBody share
// the pair of the record they name and must not be listed, since that would define the same
// functions twice.
VC_PROTOCOL_BODY_RECORDS(VC_PROTOCOL_BODY_CODEC)

#undef VC_PROTOCOL_BODY_CODEC

}  // namespace vc::protocol
