// The records of GET /v1/health, GET /v1/diagnostics and GET /v1/pairing/link,
// read by the same rules as the runtime snapshot's records.
#pragma once

#include "macos/model/any_codable.h"
#include "macos/model/enums.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace vc::macos::model {

// One diagnostic entry, used as an element of HealthSummary::recentErrors.
struct DiagnosticEvent {
  // Always text: an integer id becomes its decimal text; a missing one a new
  // upper-case UUID at every reading.
  QString id;
  // Kept as free text, so a level this code does not know still reads.
  QString level;
  QString code;
  QString message;
  // UTC after reading, with precision down to the millisecond.
  QDateTime occurredAt;
  // Unset when the reply had no details or null; an empty map means that an empty object was sent.
  std::optional<AnyMap> details;

  static DiagnosticEvent fromJson(const QJsonValue& json, const QString& path = {});
  QJsonObject toJson() const;
};

// The initial values here and in the records below only matter for a record built without
// fromJson, which replaces each of them or throws.
struct ConnectionHealth {
  QString mode;
  PresenceState presenceState = PresenceState::disconnected;
  // Unset and empty text are different states: toJson omits the first and writes the second.
  std::optional<QString> presenceSessionId;
  bool localListenerReady = false;
  qint64 localCandidateCount = 0;
  std::optional<QString> localLastError;
  std::optional<QString> backendLastError;
  std::optional<QDateTime> lastConnectAt;
  std::optional<QDateTime> lastDisconnectAt;

  static ConnectionHealth fromJson(const QJsonValue& json, const QString& path = {});
  QJsonObject toJson() const;
};

struct PairingHealth {
  // Read strictly, unlike presenceState above: an unknown text is an error, not a fallback.
  PairingStatus status = PairingStatus::unpaired;
  std::optional<QString> companionId;
  bool trustOwnerKnown = false;

  static PairingHealth fromJson(const QJsonValue& json, const QString& path = {});
  QJsonObject toJson() const;
};

struct ClientHealth {
  QString id;
  QString label;
  // The initial value only keeps a fresh record from holding an indeterminate enumeration value.
  ClientType type = ClientType::qbittorrent;
  QString authState;
  std::optional<QDateTime> lastOkAt;
  std::optional<QString> lastError;

  static ClientHealth fromJson(const QJsonValue& json, const QString& path = {});
  QJsonObject toJson() const;
};

// Counts as reported by the companion, not derived from the clients list, so code that edits the
// list must update them itself.
struct ClientHealthRollup {
  qint64 total = 0;
  qint64 healthy = 0;
  qint64 degraded = 0;
  qint64 unknown = 0;
  QList<ClientHealth> clients;

  static ClientHealthRollup fromJson(const QJsonValue& json, const QString& path = {});
  QJsonObject toJson() const;
};

// Owns its sections by value, so a copy is independent of the reply it was read from.
struct HealthSummary {
  CompanionHealthStatus status = CompanionHealthStatus::setupRequired;
  QDateTime checkedAt;
  ConnectionHealth connection;
  PairingHealth pairing;
  ClientHealthRollup clients;
  QList<DiagnosticEvent> recentErrors;

  static HealthSummary fromJson(const QJsonValue& json, const QString& path = {});
  QJsonObject toJson() const;
};

struct PairingLinkPayload {
  QString code;
  QString webUrl;
  QString appUrl;
  QString source;
  QString qrImageUrl;

  static PairingLinkPayload fromJson(const QJsonValue& json, const QString& path = {});
  QJsonObject toJson() const;
};

}  // namespace vc::macos::model
