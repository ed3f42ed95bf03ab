/*
 * Reads and writes the runtime snapshot and the records nested in it. RuntimeSnapshot::fromJson
 * drives the work: it reads its own fields, hands each section to that section's fromJson with an
 * extended path, and drops repeated clients. The first failure anywhere throws and discards the
 * whole snapshot. Whether a field is required, optional or defaulted is decided solely by the
 * reader method called for it. The toJson methods use the same field names, so a field added or
 * renamed on one side must be changed on the other too.
 */
#include "macos/model/runtime_records.h"

#include "macos/model/json_fields.h"

#include <QSet>

namespace vc::macos::model {

using json::ObjectReader;
using json::ObjectWriter;

// Only the status is required. A missing or null code or expiry leaves that optional unset, but a
// malformed date still fails the reply.
PairingStatePayload PairingStatePayload::fromJson(const QJsonValue& json, const QString& path) {
  const ObjectReader r(json, path);
  PairingStatePayload p;
  p.status = r.strict<PairingStatus>(u"status");
  p.pairingId = r.optionalText(u"pairingId");
  p.code = r.optionalText(u"code");
  p.expiresAt = r.optionalDate(u"expiresAt");
  p.accessTokenExpiresAt = r.optionalDate(u"accessTokenExpiresAt");
  p.refreshTokenExpiresAt = r.optionalDate(u"refreshTokenExpiresAt");
  return p;
}

// Unset optionals leave no key behind. A field that arrived as null is therefore omitted when
// written, and reads back as unset either way.
QJsonObject PairingStatePayload::toJson() const {
  ObjectWriter w;
  w.put(u"status", status);
  w.put(u"pairingId", pairingId);
  w.put(u"code", code);
  w.put(u"expiresAt", expiresAt);
  w.put(u"accessTokenExpiresAt", accessTokenExpiresAt);
  w.put(u"refreshTokenExpiresAt", refreshTokenExpiresAt);
  return w.object();
}

IdentityConfig IdentityConfig::fromJson(const QJsonValue& json, const QString& path) {
  const ObjectReader r(json, path);
  IdentityConfig i;
  // The two ids may be absent, while the name, platform and version below must be texts.
  i.companionId = r.optionalText(u"companionId");
  i.trustOwnerId = r.optionalText(u"trustOwnerId");
  i.displayName = r.text(u"displayName");
  i.platform = r.text(u"platform");
  i.agentVersion = r.text(u"agentVersion");
  // Required even before any pairing exists: the object must be there and carry a known status. A
  // bad one is reported at "pairing.status", prefixed with this record's own path.
  i.pairing = r.record<PairingStatePayload>(u"pairing");
  return i;
}

QJsonObject IdentityConfig::toJson() const {
  ObjectWriter w;
  w.put(u"companionId", companionId);
  w.put(u"trustOwnerId", trustOwnerId);
  w.put(u"displayName", displayName);
  w.put(u"platform", platform);
  w.put(u"agentVersion", agentVersion);
  w.put(u"pairing", QJsonValue(pairing.toJson()));
  return w.object();
}

// Every field is required, so a reply that lacks one of them fails with that key's name. The URLs
// are kept as text and not parsed here.
BackendConfig BackendConfig::fromJson(const QJsonValue& json, const QString& path) {
  const ObjectReader r(json, path);
  BackendConfig b;
  b.apiBaseUrl = r.text(u"apiBaseUrl");
  b.presenceUrl = r.text(u"presenceUrl");
  b.jwksUrl = r.text(u"jwksUrl");
  b.jwtIssuer = r.text(u"jwtIssuer");
  b.jwtAudience = r.text(u"jwtAudience");
  // list, unlike listOrEmpty, rejects a missing key or null; an empty list is accepted. An element
  // that is not text is reported by its index, for example "stun_servers[1]".
  b.stunServers = r.list(u"stunServers", json::readText);
  b.relayPayloadCapBytes = r.integer(u"relayPayloadCapBytes");
  b.relayStatsRateCapBps = r.integer(u"relayStatsRateCapBps");
  return b;
}

QJsonObject BackendConfig::toJson() const {
  ObjectWriter w;
  w.put(u"apiBaseUrl", apiBaseUrl);
  w.put(u"presenceUrl", presenceUrl);
  w.put(u"jwksUrl", jwksUrl);
  w.put(u"jwtIssuer", jwtIssuer);
  w.put(u"jwtAudience", jwtAudience);
  w.putList(u"stunServers", stunServers);
  w.put(u"relayPayloadCapBytes", relayPayloadCapBytes);
  w.put(u"relayStatsRateCapBps", relayStatsRateCapBps);
  return w.object();
}

AdminConfig AdminConfig::fromJson(const QJsonValue& json, const QString& path) {
  const ObjectReader r(json, path);
  AdminConfig a;
  a.enabled = r.truth(u"enabled");
  a.listenAddress = r.text(u"listenAddress");
  // Missing and null both become an empty list, which toJson then writes as [], so the difference
  // is not kept.
  a.allowedOrigins = r.listOrEmpty(u"allowedOrigins", json::readText);
  return a;
}

QJsonObject AdminConfig::toJson() const {
  ObjectWriter w;
  w.put(u"enabled", enabled);
  w.put(u"listenAddress", listenAddress);
  w.putList(u"allowedOrigins", allowedOrigins);
  return w.object();
}

// The level and format are free texts here, so a value unknown to this code does not fail the
// snapshot.
DiagnosticsConfig DiagnosticsConfig::fromJson(const QJsonValue& json, const QString& path) {
  const ObjectReader r(json, path);
  DiagnosticsConfig d;
  d.logLevel = r.text(u"logLevel");
  d.logFormat = r.text(u"logFormat");
  d.keepDiagEvents = r.integer(u"keepDiagEvents");
  return d;
}

QJsonObject DiagnosticsConfig::toJson() const {
  ObjectWriter w;
  w.put(u"logLevel", logLevel);
  w.put(u"logFormat", logFormat);
  w.put(u"keepDiagEvents", keepDiagEvents);
  return w.object();
}

// Connection settings and the last known state of one client. Type and host kind are strict, so a
// client with an unknown value in either fails the entire snapshot instead of being skipped.
ClientConfig ClientConfig::fromJson(const QJsonValue& json, const QString& path) {
  const ObjectReader r(json, path);
  ClientConfig c;
  c.id = r.text(u"id");
  c.label = r.text(u"label");
  c.type = r.strict<ClientType>(u"type");
  c.hostKind = r.strict<HostKind>(u"hostKind");
  c.host = r.text(u"host");
  // Kept as a qint64 exactly as sent; the reader enforces only that it is a whole number within 64
  // bits.
  c.port = r.integer(u"port");
  // The credentials and the certificate stay optional so that "not sent" remains distinct from an
  // empty text.
  c.username = r.optionalText(u"username");
  c.password = r.optionalText(u"password");
  c.apiKey = r.optionalText(u"apiKey");
  c.useTls = r.truth(u"useTls");
  c.insecureSkipVerify = r.truth(u"insecureSkipVerify");
  c.caCertPem = r.optionalText(u"caCertPem");
  // The default stands in for a missing key or null only; a number or an object here still fails.
  c.authState = r.valueOr(u"authState", QStringLiteral("unknown"), json::readText);
  // Defaults to an empty map, which toJson writes as {}, so a reply without capabilities gains the
  // key when written back.
  c.capabilities = r.valueOr(u"capabilities", AnyMap(), json::readAnyMap);
  c.lastOkAt = r.optionalDate(u"lastOkAt");
  c.lastError = r.optionalText(u"lastError");
  return c;
}

// Username, password and API key are written as they are when set, so the result needs the same
// care as the record itself.
QJsonObject ClientConfig::toJson() const {
  ObjectWriter w;
  w.put(u"id", id);
  w.put(u"label", label);
  w.put(u"type", type);
  w.put(u"hostKind", hostKind);
  w.put(u"host", host);
  w.put(u"port", port);
  w.put(u"username", username);
  w.put(u"password", password);
  w.put(u"apiKey", apiKey);
  w.put(u"useTls", useTls);
  w.put(u"insecureSkipVerify", insecureSkipVerify);
  w.put(u"caCertPem", caCertPem);
  w.put(u"authState", authState);
  w.put(u"capabilities", capabilities);
  w.put(u"lastOkAt", lastOkAt);
  w.put(u"lastError", lastError);
  return w.object();
}

// Equal configs must hash equally, so a field that equality ignores must not be mixed in here.
// Each step feeds its result into the next as the seed, which makes the order of the fields part
// of the hash.
size_t qHash(const ClientConfig& c, size_t seed) noexcept {
  // An optional hashes as a presence marker, then its value when present.
  auto opt = [](size_t s, const auto& o) { return o ? qHashMulti(s, true, *o) : qHashMulti(s, false); };
  seed = qHashMulti(seed, c.id, c.label, c.type, c.hostKind, c.host, c.port);
  // Nested calls run from the inside out: username, then password, then API key.
  seed = opt(opt(opt(seed, c.username), c.password), c.apiKey);
  seed = qHashMulti(seed, c.useTls, c.insecureSkipVerify);
  seed = opt(seed, c.caCertPem);
  seed = qHashMulti(seed, c.authState, c.capabilities);
  return opt(opt(seed, c.lastOkAt), c.lastError);
}

// Derived from the fields at each call and not written by toJson. Family "ipv4", host "nas" and
// port 8080 give "ipv4-nas-8080"; changing any of the three changes the id.
QString LocalNetworkCandidate::id() const { return family + u'-' + host + u'-' + QString::number(port); }

LocalNetworkCandidate LocalNetworkCandidate::fromJson(const QJsonValue& json, const QString& path) {
  const ObjectReader r(json, path);
  // The values are matched to members by position, so their order here must follow the
  // declaration. A braced list is evaluated left to right, so a bad host is reported before a bad
  // port.
  return {r.text(u"host"), r.integer(u"port"), r.text(u"family")};
}

QJsonObject LocalNetworkCandidate::toJson() const {
  ObjectWriter w;
  w.put(u"host", host);
  w.put(u"port", port);
  w.put(u"family", family);
  return w.object();
}

// The cidr is not part of the id, so two entries that differ only there share one.
QString LocalNetworkInterface::id() const { return name + u'-' + family + u'-' + host; }

LocalNetworkInterface LocalNetworkInterface::fromJson(const QJsonValue& json, const QString& path) {
  const ObjectReader r(json, path);
  LocalNetworkInterface i;
  i.name = r.text(u"name");
  i.host = r.text(u"host");
  i.cidr = r.text(u"cidr");
  i.family = r.text(u"family");
  return i;
}

QJsonObject LocalNetworkInterface::toJson() const {
  ObjectWriter w;
  w.put(u"name", name);
  w.put(u"host", host);
  w.put(u"cidr", cidr);
  w.put(u"family", family);
  return w.object();
}

// Built on the first call and shared from then on; C++ makes that initialisation safe across
// threads. The reference stays usable until static objects are destroyed at program exit.
const LocalNetworkSnapshot& LocalNetworkSnapshot::empty() {
  static const LocalNetworkSnapshot value;
  return value;
}

// No field is required: {} reads as port 0, no candidates and no interfaces. A value of the wrong
// type still throws, and so does an incomplete element in either list.
LocalNetworkSnapshot LocalNetworkSnapshot::fromJson(const QJsonValue& json, const QString& path) {
  const ObjectReader r(json, path);
  LocalNetworkSnapshot s;
  s.listenPort = r.valueOr(u"listenPort", qint64(0), json::readInteger);
  s.lanNonce = r.optionalText(u"lanNonce");
  s.lastError = r.optionalText(u"lastError");
  s.candidates = r.listOrEmpty(u"candidates", json::recordReader<LocalNetworkCandidate>);
  s.interfaces = r.listOrEmpty(u"interfaces", json::recordReader<LocalNetworkInterface>);
  s.lastRefreshedAt = r.optionalDate(u"lastRefreshedAt");
  return s;
}

// The port and both lists are written even when they hold their defaults; the nonce, the error and
// the refresh time appear only when set.
QJsonObject LocalNetworkSnapshot::toJson() const {
  ObjectWriter w;
  w.put(u"listenPort", listenPort);
  w.put(u"lanNonce", lanNonce);
  w.put(u"lastError", lastError);
  w.putList(u"candidates", candidates);
  w.putList(u"interfaces", interfaces);
  w.put(u"lastRefreshedAt", lastRefreshedAt);
  return w.object();
}

// Needs a known pairing status, a presence state key with any value, and a whole number of
// reconnect attempts. The rest may be missing or null.
BackendStatus BackendStatus::fromJson(const QJsonValue& json, const QString& path) {
  const ObjectReader r(json, path);
  BackendStatus b;
  b.pairingStatus = r.strict<PairingStatus>(u"pairingStatus");
  b.presenceState = r.presenceState(u"presenceState");
  b.presenceSessionId = r.optionalText(u"presenceSessionId");
  // A single trailing capital is a word of its own: the wire key is "heartbeat_interval_s", which
  // converts to exactly this name and back.
  b.heartbeatIntervalS = r.optionalInteger(u"heartbeatIntervalS");
  b.lastConnectAt = r.optionalDate(u"lastConnectAt");
  b.lastDisconnectAt = r.optionalDate(u"lastDisconnectAt");
  b.lastRefreshAt = r.optionalDate(u"lastRefreshAt");
  b.lastFrameAt = r.optionalDate(u"lastFrameAt");
  b.lastDisconnectReason = r.optionalText(u"lastDisconnectReason");
  b.lastError = r.optionalText(u"lastError");
  b.reconnectAttempts = r.integer(u"reconnectAttempts");
  return b;
}

QJsonObject BackendStatus::toJson() const {
  ObjectWriter w;
  w.put(u"pairingStatus", pairingStatus);
  // Writes the enumeration's own text. A wire text that was not recognised on reading is not
  // stored, so it cannot come back here.
  w.put(u"presenceState", presenceState);
  w.put(u"presenceSessionId", presenceSessionId);
  w.put(u"heartbeatIntervalS", heartbeatIntervalS);
  w.put(u"lastConnectAt", lastConnectAt);
  w.put(u"lastDisconnectAt", lastDisconnectAt);
  w.put(u"lastRefreshAt", lastRefreshAt);
  w.put(u"lastFrameAt", lastFrameAt);
  w.put(u"lastDisconnectReason", lastDisconnectReason);
  w.put(u"lastError", lastError);
  w.put(u"reconnectAttempts", reconnectAttempts);
  return w.object();
}

namespace {

// The companion keys clients by id; a reply naming one id twice (only another
// program on the port sends one) keeps the first, so every list the app shows
// holds each client once.
QList<ClientConfig> firstOfEachId(QList<ClientConfig> clients) {
  QSet<QString> seen;
  seen.reserve(clients.size());
  // The predicate remembers what it has seen, so it relies on visiting the elements once each,
  // front to back. For ids a, b, a it keeps the first two. Ids are compared exactly, including
  // case.
  clients.removeIf([&seen](const ClientConfig& c) {
    if (seen.contains(c.id)) return true;
    seen.insert(c.id);
    return false;
  });
  return clients;
}

}  // namespace

// The sections for identity, backend, admin, diagnostics and backend status are required; clients,
// adapters and the local network fall back to empty values. Fields are read in the order written,
// which decides the error reported when several are wrong.
RuntimeSnapshot RuntimeSnapshot::fromJson(const QJsonValue& json, const QString& path) {
  const ObjectReader r(json, path);
  RuntimeSnapshot s;
  s.state = r.text(u"state");
  s.dbPath = r.text(u"dbPath");
  s.schemaVersion = r.integer(u"schemaVersion");
  s.defaultConfigCreated = r.truth(u"defaultConfigCreated");
  s.startedAt = r.optionalDate(u"startedAt");
  s.stoppedAt = r.optionalDate(u"stoppedAt");
  s.lastError = r.optionalText(u"lastError");
  s.adminAddress = r.optionalText(u"adminAddress");
  s.identity = r.record<IdentityConfig>(u"identity");
  s.backend = r.record<BackendConfig>(u"backend");
  s.admin = r.record<AdminConfig>(u"admin");
  s.diagnostics = r.record<DiagnosticsConfig>(u"diagnostics");
  // Repeats are removed after the whole list has been read, so a malformed repeat still fails the
  // reply instead of being ignored.
  s.clients = firstOfEachId(r.listOrEmpty(u"clients", json::recordReader<ClientConfig>));
  // Each element must be a known client type; an unknown second one is reported at
  // "registered_adapters[1]". Repeats are kept here.
  s.registeredAdapters = r.listOrEmpty(u"registeredAdapters", json::readStrict<ClientType>);
  // The shared empty value is copied into the snapshot, so changing the snapshot later does not
  // touch it.
  s.localNetwork = r.valueOr(u"localNetwork", LocalNetworkSnapshot::empty(), json::recordReader<LocalNetworkSnapshot>);
  s.backendStatus = r.record<BackendStatus>(u"backendStatus");
  return s;
}

// Writes the record, not the original reply: repeated clients are gone, defaulted fields appear
// with their values, and dates are in the fixed UTC form.
QJsonObject RuntimeSnapshot::toJson() const {
  ObjectWriter w;
  w.put(u"state", state);
  w.put(u"dbPath", dbPath);
  w.put(u"schemaVersion", schemaVersion);
  w.put(u"defaultConfigCreated", defaultConfigCreated);
  w.put(u"startedAt", startedAt);
  w.put(u"stoppedAt", stoppedAt);
  w.put(u"lastError", lastError);
  w.put(u"adminAddress", adminAddress);
  w.put(u"identity", QJsonValue(identity.toJson()));
  w.put(u"backend", QJsonValue(backend.toJson()));
  w.put(u"admin", QJsonValue(admin.toJson()));
  w.put(u"diagnostics", QJsonValue(diagnostics.toJson()));
  w.putList(u"clients", clients);
  // Enumeration elements are written as their raw texts, while the clients above go through their
  // own toJson; putList chooses by element type.
  w.putList(u"registeredAdapters", registeredAdapters);
  w.put(u"localNetwork", QJsonValue(localNetwork.toJson()));
  w.put(u"backendStatus", QJsonValue(backendStatus.toJson()));
  return w.object();
}

}  // namespace vc::macos::model
