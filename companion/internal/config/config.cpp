/*
 * Builds, tidies, checks and converts the configuration record. Default fills a new record and
 * ends in Normalize. Normalize trims and fills gaps but refuses nothing, while Validate refuses
 * but changes nothing, so outside input has to pass through them in that order. The ToJson
 * overloads nest from the whole record down to its parts, and FromJson reads the same keys back
 * into a record the caller supplies, so a new field needs a line on both sides.
 */
#include "companion/internal/config/config.h"

#include <algorithm>
#include <set>

#include "companion/internal/base/text.h"
#include "companion/internal/base/url.h"
#include "companion/internal/config/hosts.h"

namespace vc::config {

using base::Error;
using base::OrderedJson;
using base::Quote;
using base::TrimSpace;

// Built on the first call and kept for the rest of the program, so the returned reference stays
// good. Validate looks platforms up here, so a new platform constant is refused until it is added
// to this list.
const std::vector<std::string>& ValidPlatforms() {
  static const std::vector<std::string> v = {std::string(kPlatformDocker), std::string(kPlatformLinuxHeadless),
                                             std::string(kPlatformLinuxDesktop), std::string(kPlatformWindows),
                                             std::string(kPlatformMacOS)};
  return v;
}

const std::vector<std::string>& ValidPairingStatuses() {
  static const std::vector<std::string> v = {std::string(kPairingUnpaired), std::string(kPairingPending),
                                             std::string(kPairingPaired)};
  return v;
}

namespace {

// Exact and case-sensitive: "qBittorrent" does not match "qbittorrent". Callers that want to
// accept other spellings must fold the text first, as Normalize does for the log settings.
bool OneOf(std::string_view v, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

bool In(const std::string& v, const std::vector<std::string>& list) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

void Trim(std::string& s) { s = TrimSpace(s); }

}  // namespace

std::string DefaultAdminListenAddressForPlatform(std::string_view platform) {
  if (platform == kPlatformDocker || platform == kPlatformLinuxHeadless) return "0.0.0.0:46901";
  return "127.0.0.1:46901";
}

std::string DeriveURL(std::string_view base, std::string_view path, std::string_view scheme) {
  auto u = base::ParseURL(base);
  // The empty result goes into the record as it is. Validate checks the base address before the
  // derived ones, so its message names the real cause.
  if (!u.ok()) return "";
  base::Url out = *u;
  out.path = std::string(path);
  out.raw_path.clear();
  out.raw_query.clear();
  out.force_query = false;
  out.fragment.clear();
  out.raw_fragment.clear();
  out.scheme = std::string(scheme);
  return out.String();
}

Config Default(std::string_view platform, std::string_view display_name, std::string_view agent_version) {
  Config cfg;
  cfg.schema_version = kCurrentSchemaVersion;
  // The other pairing fields stay empty, which Validate accepts in this state.
  cfg.identity.pairing.status = std::string(kPairingUnpaired);
  cfg.backend.api_base_url = std::string(kDefaultAPIBaseURL);
  cfg.backend.relay_payload_cap_bytes = kDefaultRelayPayloadCapBytes;
  cfg.backend.relay_stats_rate_cap_bps = kDefaultRelayStatsRateCapBPS;
  cfg.admin.enabled = true;
  cfg.diagnostics.log_level = "info";
  cfg.diagnostics.log_format = "json";
  cfg.diagnostics.keep_diag_events = kDefaultKeepDiagEvents;

  cfg.identity.display_name = TrimSpace(display_name);
  if (cfg.identity.display_name.empty()) cfg.identity.display_name = std::string(kDefaultDisplayName);
  // Stored as given. Normalize does not trim it either, so " macos" reaches Validate and is
  // refused there.
  cfg.identity.platform = std::string(platform);
  // No default stands behind this one: a blank version stays empty and Validate reports it.
  cfg.identity.agent_version = TrimSpace(agent_version);
  cfg.backend.stun_servers = {std::string(kDefaultSTUNServer)};
  cfg.admin.listen_address = DefaultAdminListenAddressForPlatform(platform);
  cfg.clients.clear();
  // Needed for more than tidying: presence_url, jwks_url, jwt_issuer and jwt_audience are still
  // empty here and get their values in this call.
  Normalize(cfg);
  return cfg;
}

void Normalize(Config& cfg) {
  // Raises an old number to the current one and leaves a higher number alone; Validate lets a
  // higher one pass as well.
  if (cfg.schema_version < kCurrentSchemaVersion) cfg.schema_version = kCurrentSchemaVersion;
  IdentityConfig& id = cfg.identity;
  Trim(id.display_name);
  Trim(id.companion_id);
  Trim(id.trust_owner_id);
  Trim(id.agent_version);
  BackendConfig& be = cfg.backend;
  Trim(be.api_base_url);
  Trim(be.presence_url);
  Trim(be.jwks_url);
  Trim(be.jwt_issuer);
  Trim(be.jwt_audience);
  Trim(cfg.admin.listen_address);
  // Validate compares these two exactly, so "  WARN " has to become "warn" here to be accepted. An
  // unknown word such as "warning" is kept and refused later.
  cfg.diagnostics.log_level = base::ToLower(TrimSpace(cfg.diagnostics.log_level));
  cfg.diagnostics.log_format = base::ToLower(TrimSpace(cfg.diagnostics.log_format));

  // Must come before the next three steps, which read api_base_url. If it came later, an empty
  // base would give derived addresses without a host and an empty issuer.
  if (be.api_base_url.empty()) be.api_base_url = std::string(kDefaultAPIBaseURL);
  // Filled just when empty, so a later change of api_base_url does not move this address or
  // jwks_url; clear them first to have them derived again.
  if (be.presence_url.empty()) be.presence_url = DeriveURL(be.api_base_url, "/v1/presence/ws", "wss");
  if (be.jwks_url.empty()) be.jwks_url = DeriveURL(be.api_base_url, "/.well-known/jwks.json", "https");
  // The issuer is the whole base address, with its path and query if it has them, unlike the two
  // addresses derived above.
  if (be.jwt_issuer.empty()) be.jwt_issuer = be.api_base_url;
  if (be.jwt_audience.empty()) be.jwt_audience = std::string(kDefaultJWTAudience);
  if (be.stun_servers.empty()) be.stun_servers = {std::string(kDefaultSTUNServer)};
  // Depends on the platform stored in the record, so the platform must be set before Normalize
  // runs.
  if (cfg.admin.listen_address.empty())
    cfg.admin.listen_address = DefaultAdminListenAddressForPlatform(id.platform);
  if (cfg.diagnostics.log_level.empty()) cfg.diagnostics.log_level = "info";
  if (cfg.diagnostics.log_format.empty()) cfg.diagnostics.log_format = "json";
  // Zero and negative counts both mean "use the default". The two relay caps get no such
  // treatment: a zero there stays and Validate refuses it.
  if (cfg.diagnostics.keep_diag_events <= 0) cfg.diagnostics.keep_diag_events = kDefaultKeepDiagEvents;

  // Type, host_kind, password and last_error are left untouched. Spaces may belong to a password,
  // and a padded type such as " deluge" is left for ValidateClient to refuse.
  for (ClientConfig& c : cfg.clients) {
    Trim(c.id);
    Trim(c.label);
    Trim(c.host);
    Trim(c.username);
    Trim(c.api_key);
    Trim(c.ca_cert_pem);
    Trim(c.auth_state);
    if (c.auth_state.empty()) c.auth_state = "unknown";
    // Turns null, a list or a plain value into an empty object, so later code can rely on a map.
    // An empty map is then left out of the JSON form.
    if (!c.capabilities.is_object()) c.capabilities = base::Json::object();
  }
}

Error CheckDisplayName(std::string_view name) {
  std::size_t chars = 0;
  // Moves on by the byte width of each decoded character and counts one per step, so 256 two-byte
  // letters (512 bytes) still pass. The lower bound of 1 keeps the loop moving if a width of 0
  // comes back.
  for (std::size_t i = 0; i < name.size(); ++chars) i += std::max<std::size_t>(1, base::DecodeRune(name.substr(i)).width);
  if (chars <= kMaxDisplayNameChars) return {};
  return Error::New("display name is longer than " + std::to_string(kMaxDisplayNameChars) + " characters");
}

// The id is checked first because every later message names the client by it.
Error ValidateClient(const ClientConfig& c) {
  if (c.id.empty()) return Error::New("client id is required");
  if (c.label.empty()) return Error::New("client " + c.id + " label is required");
  if (!OneOf(c.type, {kClientQBittorrent, kClientTransmission, kClientDeluge}))
    return Error::New("client " + c.id + " type " + Quote(c.type) + " is invalid");
  if (!OneOf(c.host_kind, {kHostLocal, kHostLAN}))
    return Error::New("client " + c.id + " host_kind " + Quote(c.host_kind) + " is invalid");
  if (c.host.empty()) return Error::New("client " + c.id + " host is required");
  // Zero is the field's initial value, so a client whose port was never set is caught here too.
  if (c.port < 1 || c.port > 65535)
    return Error::New("client " + c.id + " port " + std::to_string(c.port) + " is invalid");
  return {};
}

// Stops at the first broken rule, so the order of the checks decides which message the user sees;
// the tests rely on it. Run it on a normalised record, since padded or empty fields are refused
// here, not repaired.
Error Validate(const Config& cfg) {
  const IdentityConfig& id = cfg.identity;
  const PairingState& p = id.pairing;
  const BackendConfig& be = cfg.backend;
  if (cfg.schema_version < kCurrentSchemaVersion)
    return Error::New("schema_version " + std::to_string(cfg.schema_version) + " is older than supported version " +
                      std::to_string(kCurrentSchemaVersion));
  if (!In(id.platform, ValidPlatforms())) return Error::New("identity.platform " + Quote(id.platform) + " is invalid");
  if (id.display_name.empty()) return Error::New("identity.display_name is required");
  if (id.agent_version.empty()) return Error::New("identity.agent_version is required");
  if (!In(p.status, ValidPairingStatuses()))
    return Error::New("identity.pairing.status " + Quote(p.status) + " is invalid");
  // A pending pairing needs its id, code, private key and expiry; the public key is not asked for.
  // IsZero means "not set", so an instant in 1970 counts as an expiry.
  if (p.status == kPairingPending) {
    if (p.pairing_id.empty()) return Error::New("identity.pairing.pairing_id is required while pairing is pending");
    if (p.code.empty()) return Error::New("identity.pairing.code is required while pairing is pending");
    if (p.private_key_pem.empty())
      return Error::New("identity.pairing.private_key_pem is required while pairing is pending");
    if (p.expires_at.IsZero()) return Error::New("identity.pairing.expires_at is required while pairing is pending");
  }
  // The access token may be missing while paired; the refresh token may not.
  if (p.status == kPairingPaired) {
    if (id.companion_id.empty()) return Error::New("identity.companion_id is required while paired");
    if (p.refresh_token.empty()) return Error::New("identity.pairing.refresh_token is required while paired");
  }
  // Pairs each field's name with a pointer into cfg, so nothing is copied and the message can name
  // the field. The base address stands first because the others may have been derived from it.
  const std::pair<const char*, const std::string*> urls[] = {{"backend.api_base_url", &be.api_base_url},
                                                             {"backend.presence_url", &be.presence_url},
                                                             {"backend.jwks_url", &be.jwks_url},
                                                             {"backend.jwt_issuer", &be.jwt_issuer}};
  for (const auto& [name, value] : urls) {
    // Stricter than the parse in DeriveURL: "example.com" is accepted there but refused here, as
    // it has neither a scheme nor a leading slash.
    auto r = base::ParseRequestURI(*value);
    if (!r.ok()) return Error::WithCause(std::string(name) + " is invalid: " + r.error().Text(), r.error());
  }
  if (be.jwt_audience.empty()) return Error::New("backend.jwt_audience is required");
  // An empty list passes, since Normalize is what fills it. An entry needs its colon, but ":3478"
  // and "host:" both get through.
  for (const std::string& entry : be.stun_servers) {
    auto r = base::SplitHostPort(entry);
    if (!r.ok())
      return Error::WithCause("backend.stun_servers entry " + Quote(entry) + " is invalid: " + r.error().Text(),
                              r.error());
  }
  if (be.relay_payload_cap_bytes < 1) return Error::New("backend.relay_payload_cap_bytes must be > 0");
  if (be.relay_stats_rate_cap_bps < 1) return Error::New("backend.relay_stats_rate_cap_bps must be > 0");
  // With the admin part switched off its address is not looked at, so a bad one comes to light
  // when it is switched on.
  if (cfg.admin.enabled) {
    auto r = base::SplitListenAddress(cfg.admin.listen_address);
    if (!r.ok()) return Error::Wrap("admin.listen_address is invalid", r.error());
  }
  const DiagnosticsConfig& d = cfg.diagnostics;
  if (!OneOf(d.log_level, {"debug", "info", "warn", "error"}))
    return Error::New("diagnostics.log_level " + Quote(d.log_level) + " is invalid");
  if (!OneOf(d.log_format, {"json", "text"}))
    return Error::New("diagnostics.log_format " + Quote(d.log_format) + " is invalid");
  if (d.keep_diag_events < 1) return Error::New("diagnostics.keep_diag_events must be > 0");
  std::set<std::string> seen;
  for (const ClientConfig& c : cfg.clients) {
    // Runs before the duplicate test, so a repeated id on a client without a label is reported as
    // the missing label.
    if (Error err = ValidateClient(c)) return err;
    // insert gives false in second when the id is already in the set. Ids are compared exactly, so
    // "a" and "A" are two clients.
    if (!seen.insert(c.id).second) return Error::New("clients[" + c.id + "] has a duplicate id");
  }
  return {};
}

// ---------------------------------------------------------------- JSON

namespace {

// Leaves the key out for an empty text. Reading such JSON into a fresh record gives the empty text
// back, but reading it over a filled record keeps the old value.
void PutIfSet(OrderedJson& j, const char* key, const std::string& v) {
  if (!v.empty()) j[key] = v;
}

// Gives [] for an empty list, never null; the admin form below picks null itself where it wants
// it.
OrderedJson StringList(const std::vector<std::string>& v) {
  OrderedJson a = OrderedJson::array();
  for (const auto& s : v) a.push_back(s);
  return a;
}

}  // namespace

OrderedJson ToJson(const PairingState& v) {
  OrderedJson j = OrderedJson::object();
  j["status"] = v.status;
  PutIfSet(j, "pairing_id", v.pairing_id);
  PutIfSet(j, "code", v.code);
  // Instants are written even when unset, as "0001-01-01T00:00:00Z", unlike the optional texts
  // around them.
  j["expires_at"] = base::FormatRFC3339(v.expires_at);
  PutIfSet(j, "public_key_pem", v.public_key_pem);
  PutIfSet(j, "private_key_pem", v.private_key_pem);
  PutIfSet(j, "access_token", v.access_token);
  j["access_token_expires_at"] = base::FormatRFC3339(v.access_token_expires_at);
  PutIfSet(j, "refresh_token", v.refresh_token);
  j["refresh_token_expires_at"] = base::FormatRFC3339(v.refresh_token_expires_at);
  return j;
}

OrderedJson ToJson(const IdentityConfig& v) {
  OrderedJson j = OrderedJson::object();
  PutIfSet(j, "companion_id", v.companion_id);
  PutIfSet(j, "trust_owner_id", v.trust_owner_id);
  j["display_name"] = v.display_name;
  j["platform"] = v.platform;
  j["agent_version"] = v.agent_version;
  j["pairing"] = ToJson(v.pairing);
  return j;
}

OrderedJson ToJson(const BackendConfig& v) {
  OrderedJson j = OrderedJson::object();
  j["api_base_url"] = v.api_base_url;
  j["presence_url"] = v.presence_url;
  j["jwks_url"] = v.jwks_url;
  j["jwt_issuer"] = v.jwt_issuer;
  j["jwt_audience"] = v.jwt_audience;
  j["stun_servers"] = StringList(v.stun_servers);
  j["relay_payload_cap_bytes"] = v.relay_payload_cap_bytes;
  j["relay_stats_rate_cap_bps"] = v.relay_stats_rate_cap_bps;
  return j;
}

OrderedJson ToJson(const AdminConfig& v) {
  OrderedJson j = OrderedJson::object();
  j["enabled"] = v.enabled;
  j["listen_address"] = v.listen_address;
  // An empty list is written as null, not []. On reading, null leaves the field alone, so a fresh
  // record still ends up with an empty list.
  j["allowed_origins"] = v.allowed_origins.empty() ? OrderedJson(nullptr) : StringList(v.allowed_origins);
  return j;
}

OrderedJson ToJson(const DiagnosticsConfig& v) {
  OrderedJson j = OrderedJson::object();
  j["log_level"] = v.log_level;
  j["log_format"] = v.log_format;
  j["keep_diag_events"] = v.keep_diag_events;
  return j;
}

OrderedJson ToJson(const ClientConfig& v) {
  OrderedJson j = OrderedJson::object();
  j["id"] = v.id;
  j["label"] = v.label;
  j["type"] = v.type;
  j["host_kind"] = v.host_kind;
  j["host"] = v.host;
  j["port"] = v.port;
  PutIfSet(j, "username", v.username);
  PutIfSet(j, "password", v.password);
  PutIfSet(j, "api_key", v.api_key);
  j["use_tls"] = v.use_tls;
  j["insecure_skip_verify"] = v.insecure_skip_verify;
  PutIfSet(j, "ca_cert_pem", v.ca_cert_pem);
  j["auth_state"] = v.auth_state;
  // The type test comes first because capabilities can hold any JSON value until Normalize has
  // run. Its keys come out sorted, not in the order they were added.
  if (v.capabilities.is_object() && !v.capabilities.empty()) j["capabilities"] = OrderedJson(v.capabilities);
  j["last_ok_at"] = base::FormatRFC3339(v.last_ok_at);
  PutIfSet(j, "last_error", v.last_error);
  return j;
}

OrderedJson ToJson(const Config& v) {
  OrderedJson j = OrderedJson::object();
  j["schema_version"] = v.schema_version;
  j["identity"] = ToJson(v.identity);
  j["backend"] = ToJson(v.backend);
  j["admin"] = ToJson(v.admin);
  j["diagnostics"] = ToJson(v.diagnostics);
  OrderedJson clients = OrderedJson::array();
  for (const auto& c : v.clients) clients.push_back(ToJson(c));
  j["clients"] = std::move(clients);
  return j;
}

namespace {

// Shared by both FromJson functions so a single client and one inside the list follow the same
// rules. Errors gather in r, and the caller has to fetch them.
void ReadClient(base::JsonReader& r, ClientConfig& c) {
  r.Get("id", c.id).Get("label", c.label).Get("type", c.type).Get("host_kind", c.host_kind).Get("host", c.host);
  r.Get("port", c.port).Get("username", c.username).Get("password", c.password).Get("api_key", c.api_key);
  r.Get("use_tls", c.use_tls).Get("insecure_skip_verify", c.insecure_skip_verify).Get("ca_cert_pem", c.ca_cert_pem);
  r.Get("auth_state", c.auth_state).GetObject("capabilities", c.capabilities).Get("last_ok_at", c.last_ok_at);
  r.Get("last_error", c.last_error);
}

}  // namespace

Error FromJson(const OrderedJson& j, ClientConfig& out) {
  base::JsonReader r(j, "ClientConfig");
  ReadClient(r, out);
  return r.error();
}

// Reads over what out already holds: keys that are absent leave their fields as they were. After
// an error out may be partly filled, so callers should drop it.
Error FromJson(const OrderedJson& j, Config& out) {
  base::JsonReader r(j, "Config");
  r.Get("schema_version", out.schema_version);
  base::JsonReader id = r.Object("identity", "IdentityConfig");
  id.Get("companion_id", out.identity.companion_id).Get("trust_owner_id", out.identity.trust_owner_id);
  id.Get("display_name", out.identity.display_name).Get("platform", out.identity.platform);
  id.Get("agent_version", out.identity.agent_version);
  base::JsonReader p = id.Object("pairing", "PairingState");
  PairingState& ps = out.identity.pairing;
  p.Get("status", ps.status).Get("pairing_id", ps.pairing_id).Get("code", ps.code).Get("expires_at", ps.expires_at);
  p.Get("public_key_pem", ps.public_key_pem).Get("private_key_pem", ps.private_key_pem);
  p.Get("access_token", ps.access_token).Get("access_token_expires_at", ps.access_token_expires_at);
  p.Get("refresh_token", ps.refresh_token).Get("refresh_token_expires_at", ps.refresh_token_expires_at);
  // The result comes from r alone, so a pairing error has to climb from p to id and then from id
  // to r. Swapping these two lines would leave it behind in id.
  id.Fail(p.error());
  r.Fail(id.error());
  base::JsonReader be = r.Object("backend", "BackendConfig");
  BackendConfig& b = out.backend;
  be.Get("api_base_url", b.api_base_url).Get("presence_url", b.presence_url).Get("jwks_url", b.jwks_url);
  be.Get("jwt_issuer", b.jwt_issuer).Get("jwt_audience", b.jwt_audience).Get("stun_servers", b.stun_servers);
  be.Get("relay_payload_cap_bytes", b.relay_payload_cap_bytes);
  be.Get("relay_stats_rate_cap_bps", b.relay_stats_rate_cap_bps);
  r.Fail(be.error());
  base::JsonReader ad = r.Object("admin", "AdminConfig");
  ad.Get("enabled", out.admin.enabled).Get("listen_address", out.admin.listen_address);
  ad.Get("allowed_origins", out.admin.allowed_origins);
  r.Fail(ad.error());
  base::JsonReader dg = r.Object("diagnostics", "DiagnosticsConfig");
  dg.Get("log_level", out.diagnostics.log_level).Get("log_format", out.diagnostics.log_format);
  dg.Get("keep_diag_events", out.diagnostics.keep_diag_events);
  r.Fail(dg.error());
  // The client list is read after everything else succeeded, so an earlier error leaves
  // out.clients untouched.
  if (r.ok()) {
    if (const OrderedJson* list = r.Find("clients")) {
      if (!list->is_array()) {
        r.Fail(base::JsonTypeError(base::JsonTypeWord(*list),
                                   "Go struct field Config.clients of type []config.ClientConfig"));
      } else {
        // Gathered aside and moved in at the end, so the new list replaces the old one and is not
        // merged by id. Each element starts from a fresh ClientConfig, so fields it lacks get
        // defaults, not values from the previous clients.
        std::vector<ClientConfig> clients;
        for (const auto& e : *list) {
          ClientConfig c;
          base::JsonReader cr(e, "ClientConfig");
          ReadClient(cr, c);
          r.Fail(cr.error());
          clients.push_back(std::move(c));
        }
        out.clients = std::move(clients);
      }
    } else {
      // Reached when Find returns nothing. An explicit null, under any letter case of the key,
      // empties the list, while an absent key keeps it. The is_object test guards key(), which
      // works on objects alone.
      for (auto it = j.begin(); j.is_object() && it != j.end(); ++it)
        if (base::EqualFoldASCII(it.key(), "clients") && it.value().is_null()) out.clients.clear();
    }
  }
  return r.error();
}

}  // namespace vc::config
