// The records of the runtime snapshot (GET /v1/runtime) and of the pairing and
// client replies that travel on their own. Each reads itself from its JSON
// object (fromJson throws JsonReadError; path names it in errors) and writes
// itself back with snake_case keys, absent optionals left out.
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

// Serves both as identity.pairing in the runtime snapshot and as the reply to beginning or
// resetting a pairing. A reply holding nothing but its status is complete: {"status":"unpaired"}
// reads with the optionals empty. An empty status string is refused, not read as unpaired.
struct PairingStatePayload {
  PairingStatus status = PairingStatus::unpaired;
  std::optional<QString> pairingId;
  std::optional<QString> code;
  std::optional<QDateTime> expiresAt;
  // This record carries only the instants at which the tokens expire; the tokens themselves have
  // no field here.
  std::optional<QDateTime> accessTokenExpiresAt;
  std::optional<QDateTime> refreshTokenExpiresAt;

  static PairingStatePayload fromJson(const QJsonValue& json, const QString& path = {});
  QJsonObject toJson() const;
};

struct IdentityConfig {
  std::optional<QString> companionId;
  std::optional<QString> trustOwnerId;
  QString displayName;
  QString platform;
  QString agentVersion;
  PairingStatePayload pairing;

  static IdentityConfig fromJson(const QJsonValue& json, const QString& path = {});
  QJsonObject toJson() const;
};

struct BackendConfig {
  QString apiBaseUrl;
  QString presenceUrl;
  QString jwksUrl;
  QString jwtIssuer;
  QString jwtAudience;
  QList<QString> stunServers;
  qint64 relayPayloadCapBytes = 0;
  qint64 relayStatsRateCapBps = 0;

  static BackendConfig fromJson(const QJsonValue& json, const QString& path = {});
  QJsonObject toJson() const;
};

struct AdminConfig {
  bool enabled = false;
  QString listenAddress;
  // A reply may leave this list out and still read.
  QList<QString> allowedOrigins;

  static AdminConfig fromJson(const QJsonValue& json, const QString& path = {});
  QJsonObject toJson() const;
};

struct DiagnosticsConfig {
  QString logLevel;
  QString logFormat;
  qint64 keepDiagEvents = 0;

  static DiagnosticsConfig fromJson(const QJsonValue& json, const QString& path = {});
  QJsonObject toJson() const;
};

// One torrent-client connection; the only record the app sends.
struct ClientConfig {
  // Empty in a draft that was never saved: it is sent as "" and the companion answers with the id
  // it chose. Keep the record from the reply, since probing and deleting go by that id.
  QString id;
  QString label;
  ClientType type = ClientType::qbittorrent;
  HostKind hostKind = HostKind::local;
  QString host;
  qint64 port = 0;
  // An empty optional drops its key from the saved JSON, while an empty string is a value of its
  // own; the two also compare unequal.
  std::optional<QString> username;
  std::optional<QString> password;
  std::optional<QString> apiKey;
  bool useTls = false;
  bool insecureSkipVerify = false;
  std::optional<QString> caCertPem;
  // Doubles as the fallback for a reply without "auth_state", so a client that was never probed
  // reads the same either way.
  QString authState = QStringLiteral("unknown");
  // Written even when empty, as {}. The values are free-form numbers, text and the like, which is
  // why writing can fail here: JSON has no form for NaN or infinity.
  AnyMap capabilities;
  std::optional<QDateTime> lastOkAt;
  std::optional<QString> lastError;

  static ClientConfig fromJson(const QJsonValue& json, const QString& path = {});
  // Throws JsonWriteError only for a non-finite capability number.
  QJsonObject toJson() const;

  // Every field; dates as instants, capabilities as maps.
  bool operator==(const ClientConfig&) const = default;
};

// Must agree with operator==: clients that compare equal have to hash equal, so a field may feed
// the hash only if the comparison covers it. It stays in this namespace because Qt's hashed
// containers find it through the argument's type.
size_t qHash(const ClientConfig& client, size_t seed = 0) noexcept;

struct LocalNetworkCandidate {
  QString host;
  qint64 port = 0;
  QString family;

  // Built on demand from family, host and port, so it changes when one of them does.
  QString id() const;  // "ipv4-192.168.1.20-50321"
  static LocalNetworkCandidate fromJson(const QJsonValue& json, const QString& path = {});
  QJsonObject toJson() const;
};

struct LocalNetworkInterface {
  QString name;
  QString host;
  QString cidr;
  QString family;

  // Built from name, family and host; cidr takes no part, so two entries differing only there
  // share an id.
  QString id() const;  // "en0-ipv4-192.168.1.20"
  static LocalNetworkInterface fromJson(const QJsonValue& json, const QString& path = {});
  QJsonObject toJson() const;
};

struct LocalNetworkSnapshot {
  qint64 listenPort = 0;
  std::optional<QString> lanNonce;
  std::optional<QString> lastError;
  QList<LocalNetworkCandidate> candidates;
  QList<LocalNetworkInterface> interfaces;
  std::optional<QDateTime> lastRefreshedAt;

  // The value of a snapshot without "local_network".
  static const LocalNetworkSnapshot& empty();
  static LocalNetworkSnapshot fromJson(const QJsonValue& json, const QString& path = {});
  QJsonObject toJson() const;
};

struct BackendStatus {
  PairingStatus pairingStatus = PairingStatus::unpaired;
  // An empty "presence_state" reads as disconnected, unlike an empty pairing status, which fails
  // the record.
  PresenceState presenceState = PresenceState::disconnected;
  std::optional<QString> presenceSessionId;
  std::optional<qint64> heartbeatIntervalS;
  std::optional<QDateTime> lastConnectAt;
  std::optional<QDateTime> lastDisconnectAt;
  std::optional<QDateTime> lastRefreshAt;
  std::optional<QDateTime> lastFrameAt;
  std::optional<QString> lastDisconnectReason;
  std::optional<QString> lastError;
  qint64 reconnectAttempts = 0;

  static BackendStatus fromJson(const QJsonValue& json, const QString& path = {});
  QJsonObject toJson() const;
};

// Read as a whole or not at all: an exception from a nested record leaves no partial snapshot. The
// API client turns it into an error of the Decoding domain.
struct RuntimeSnapshot {
  QString state;
  QString dbPath;
  qint64 schemaVersion = 0;
  bool defaultConfigCreated = false;
  std::optional<QDateTime> startedAt;
  std::optional<QDateTime> stoppedAt;
  std::optional<QString> lastError;
  std::optional<QString> adminAddress;
  IdentityConfig identity;
  BackendConfig backend;
  AdminConfig admin;
  DiagnosticsConfig diagnostics;
  // May be missing from the JSON, as may the registered adapters.
  QList<ClientConfig> clients;
  QList<ClientType> registeredAdapters;
  LocalNetworkSnapshot localNetwork;
  BackendStatus backendStatus;

  static RuntimeSnapshot fromJson(const QJsonValue& json, const QString& path = {});
  QJsonObject toJson() const;
};

}  // namespace vc::macos::model
