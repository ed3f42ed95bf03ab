/*
 * Converts between parsed JSON and plain record values, with one fromJson and toJson pair per
 * record. Reading wraps the value in an ObjectReader, which throws at once if it is not an object,
 * then pulls the fields in turn; the first one that breaks its rule throws a JsonReadError, so no
 * half-filled record reaches the caller. HealthSummary hands nested objects to the other records
 * together with the path so far, which lets an error deep inside name its full place. Writing
 * builds a fresh object through ObjectWriter, which leaves absent optionals out.
 */
#include "macos/model/health_records.h"

#include "macos/model/json_fields.h"

#include <QUuid>

namespace vc::macos::model {

using json::ObjectReader;
using json::ObjectWriter;

namespace {

// A null id counts as missing, because present() gives nothing for both. A text is kept as it is,
// even an empty one, and 42 becomes "42". A number that wholeNumber rejects is a TypeMismatch
// here, while readInteger reports the same number as DataCorrupted.
QString readEventId(const ObjectReader& r) {
  const auto value = r.present(u"id");
  if (!value) return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  if (value->isString()) return value->toString();
  if (auto whole = wholeNumber(*value)) return QString::number(*whole);
  json::fail(platform::ErrorCode::TypeMismatch, r.path(u"id"), QStringLiteral("is neither a whole number nor a text"));
}

}  // namespace

DiagnosticEvent DiagnosticEvent::fromJson(const QJsonValue& json, const QString& path) {
  const ObjectReader r(json, path);
  DiagnosticEvent e;
  e.id = readEventId(r);
  e.level = r.text(u"level");
  e.code = r.text(u"code");
  e.message = r.text(u"message");
  e.occurredAt = r.date(u"occurredAt");
  // Missing or null leaves details unset, while {} gives a map that is set but empty. Any other
  // non-object throws instead of being dropped.
  e.details = r.optional(u"details", json::readAnyMap);
  return e;
}

// A generated id is written like a received one, so reading this object back keeps the id instead
// of making another.
QJsonObject DiagnosticEvent::toJson() const {
  ObjectWriter w;
  w.put(u"id", id);
  w.put(u"level", level);
  w.put(u"code", code);
  w.put(u"message", message);
  w.put(u"occurredAt", occurredAt);
  w.put(u"details", details);
  return w.object();
}

ConnectionHealth ConnectionHealth::fromJson(const QJsonValue& json, const QString& path) {
  const ObjectReader r(json, path);
  ConnectionHealth c;
  c.mode = r.text(u"mode");
  // The key must be present, but null or a value that is not text does not fail here, unlike the
  // strict enumerations in the other records.
  c.presenceState = r.presenceState(u"presenceState");
  c.presenceSessionId = r.optionalText(u"presenceSessionId");
  c.localListenerReady = r.truth(u"localListenerReady");
  c.localCandidateCount = r.integer(u"localCandidateCount");
  c.localLastError = r.optionalText(u"localLastError");
  c.backendLastError = r.optionalText(u"backendLastError");
  c.lastConnectAt = r.optionalDate(u"lastConnectAt");
  c.lastDisconnectAt = r.optionalDate(u"lastDisconnectAt");
  return c;
}

QJsonObject ConnectionHealth::toJson() const {
  ObjectWriter w;
  w.put(u"mode", mode);
  w.put(u"presenceState", presenceState);
  w.put(u"presenceSessionId", presenceSessionId);
  w.put(u"localListenerReady", localListenerReady);
  w.put(u"localCandidateCount", localCandidateCount);
  w.put(u"localLastError", localLastError);
  w.put(u"backendLastError", backendLastError);
  w.put(u"lastConnectAt", lastConnectAt);
  w.put(u"lastDisconnectAt", lastDisconnectAt);
  return w.object();
}

PairingHealth PairingHealth::fromJson(const QJsonValue& json, const QString& path) {
  const ObjectReader r(json, path);
  PairingHealth p;
  // Strict: a status text outside the known values fails the whole reply, and the error lists the
  // values that would have been accepted.
  p.status = r.strict<PairingStatus>(u"status");
  p.companionId = r.optionalText(u"companionId");
  p.trustOwnerKnown = r.truth(u"trustOwnerKnown");
  return p;
}

QJsonObject PairingHealth::toJson() const {
  ObjectWriter w;
  w.put(u"status", status);
  w.put(u"companionId", companionId);
  w.put(u"trustOwnerKnown", trustOwnerKnown);
  return w.object();
}

ClientHealth ClientHealth::fromJson(const QJsonValue& json, const QString& path) {
  const ObjectReader r(json, path);
  ClientHealth c;
  c.id = r.text(u"id");
  c.label = r.text(u"label");
  c.type = r.strict<ClientType>(u"type");
  c.authState = r.text(u"authState");
  c.lastOkAt = r.optionalDate(u"lastOkAt");
  c.lastError = r.optionalText(u"lastError");
  return c;
}

QJsonObject ClientHealth::toJson() const {
  ObjectWriter w;
  w.put(u"id", id);
  w.put(u"label", label);
  w.put(u"type", type);
  w.put(u"authState", authState);
  w.put(u"lastOkAt", lastOkAt);
  w.put(u"lastError", lastError);
  return w.object();
}

// Every field may be missing or null, so {} reads as four zeros and no clients. A count of the
// wrong type still fails. The counts are taken as sent and are not compared with each other or
// with the length of the client list.
ClientHealthRollup ClientHealthRollup::fromJson(const QJsonValue& json, const QString& path) {
  const ObjectReader r(json, path);
  ClientHealthRollup c;
  c.total = r.valueOr(u"total", qint64(0), json::readInteger);
  c.healthy = r.valueOr(u"healthy", qint64(0), json::readInteger);
  c.degraded = r.valueOr(u"degraded", qint64(0), json::readInteger);
  c.unknown = r.valueOr(u"unknown", qint64(0), json::readInteger);
  c.clients = r.listOrEmpty(u"clients", json::recordReader<ClientHealth>);
  return c;
}

QJsonObject ClientHealthRollup::toJson() const {
  ObjectWriter w;
  w.put(u"total", total);
  w.put(u"healthy", healthy);
  w.put(u"degraded", degraded);
  w.put(u"unknown", unknown);
  w.putList(u"clients", clients);
  return w.object();
}

HealthSummary HealthSummary::fromJson(const QJsonValue& json, const QString& path) {
  const ObjectReader r(json, path);
  HealthSummary h;
  h.status = r.strict<CompanionHealthStatus>(u"status");
  h.checkedAt = r.date(u"checkedAt");
  // The three sections are required: a missing one is KeyNotFound, a null one ValueNotFound. A
  // section's own failure carries the joined path, for example "connection.local_candidate_count".
  h.connection = r.record<ConnectionHealth>(u"connection");
  h.pairing = r.record<PairingHealth>(u"pairing");
  h.clients = r.record<ClientHealthRollup>(u"clients");
  // One malformed event fails the entire summary; a missing level in the second event is reported
  // at "recent_errors[1].level".
  h.recentErrors = r.listOrEmpty(u"recentErrors", json::recordReader<DiagnosticEvent>);
  return h;
}

QJsonObject HealthSummary::toJson() const {
  ObjectWriter w;
  w.put(u"status", status);
  w.put(u"checkedAt", checkedAt);
  // The explicit QJsonValue selects the put overload that stores ready-made JSON unchanged.
  w.put(u"connection", QJsonValue(connection.toJson()));
  w.put(u"pairing", QJsonValue(pairing.toJson()));
  w.put(u"clients", QJsonValue(clients.toJson()));
  w.putList(u"recentErrors", recentErrors);
  return w.object();
}

// All five texts are required but not inspected further: an empty text passes, and the URLs are
// not parsed here.
PairingLinkPayload PairingLinkPayload::fromJson(const QJsonValue& json, const QString& path) {
  const ObjectReader r(json, path);
  PairingLinkPayload p;
  p.code = r.text(u"code");
  p.webUrl = r.text(u"webUrl");
  p.appUrl = r.text(u"appUrl");
  p.source = r.text(u"source");
  p.qrImageUrl = r.text(u"qrImageUrl");
  return p;
}

QJsonObject PairingLinkPayload::toJson() const {
  ObjectWriter w;
  w.put(u"code", code);
  w.put(u"webUrl", webUrl);
  w.put(u"appUrl", appUrl);
  w.put(u"source", source);
  w.put(u"qrImageUrl", qrImageUrl);
  return w.object();
}

}  // namespace vc::macos::model
