// The five string enumerations of the companion's replies, each a closed set
// with one raw text per case. PresenceState reads leniently (anything unknown is
// "disconnected"); the others read strictly (exact text or the reply fails).
#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace vc::macos::model {

enum class PairingStatus { unpaired, pending, paired };
enum class CompanionHealthStatus { healthy, degraded, setupRequired };
enum class PresenceState { disconnected, connecting, connected };
enum class ClientType { qbittorrent, transmission, deluge };
enum class HostKind { local, lan };

template <typename E>
struct EnumCases;

template <typename E>
struct EnumCase {
  E value;
  const char* raw;
};

template <>
struct EnumCases<PairingStatus> {
  static constexpr EnumCase<PairingStatus> cases[] = {
      {PairingStatus::unpaired, "unpaired"}, {PairingStatus::pending, "pending"}, {PairingStatus::paired, "paired"}};
};
template <>
struct EnumCases<CompanionHealthStatus> {
  static constexpr EnumCase<CompanionHealthStatus> cases[] = {{CompanionHealthStatus::healthy, "healthy"},
                                                              {CompanionHealthStatus::degraded, "degraded"},
                                                              {CompanionHealthStatus::setupRequired, "setup_required"}};
};
template <>
struct EnumCases<PresenceState> {
  static constexpr EnumCase<PresenceState> cases[] = {{PresenceState::disconnected, "disconnected"},
                                                      {PresenceState::connecting, "connecting"},
                                                      {PresenceState::connected, "connected"}};
};
template <>
struct EnumCases<ClientType> {
  static constexpr EnumCase<ClientType> cases[] = {{ClientType::qbittorrent, "qbittorrent"},
                                                   {ClientType::transmission, "transmission"},
                                                   {ClientType::deluge, "deluge"}};
};
template <>
struct EnumCases<HostKind> {
  static constexpr EnumCase<HostKind> cases[] = {{HostKind::local, "local"}, {HostKind::lan, "lan"}};
};

// The case's raw text; for ClientType and HostKind also its id.
template <typename E>
QString rawValue(E value) {
  for (const auto& c : EnumCases<E>::cases)
    if (c.value == value) return QString::fromLatin1(c.raw);
  return QString();
}

// The case whose raw text equals text exactly (case-sensitive, nothing trimmed).
template <typename E>
std::optional<E> fromRawValue(QStringView text) {
  for (const auto& c : EnumCases<E>::cases)
    if (text == QLatin1StringView(c.raw)) return c.value;
  return std::nullopt;
}

// All cases in declaration order.
template <typename E>
QList<E> allCases() {
  QList<E> out;
  for (const auto& c : EnumCases<E>::cases) out.append(c.value);
  return out;
}

// A case hashes as its raw text.
template <typename E>
  requires requires { EnumCases<E>::cases; }
size_t qHash(E value, size_t seed = 0) noexcept {
  return ::qHash(rawValue(value), seed);
}

// The lenient reading of a presence state: trimmed, lower-cased, else disconnected.
PresenceState presenceStateFromText(const QString& text);

// "localhost", "::1", "0.0.0.0" or anything starting "127." (trimmed, any case).
bool isLoopbackHost(const QString& host);

// local for a loopback host, lan for any other, fallback for a blank one.
HostKind inferredHostKind(const QString& host, HostKind fallback);

}  // namespace vc::macos::model
