/*
 * Turns a client record into an editable draft and back. Missing credentials become empty strings
 * for editing, and text is trimmed on the way out, in asClientConfig.
 */
#include "macos/app/client_draft.h"

#include "macos/app/text_utils.h"

namespace vc::macos::app {

qint64 defaultPort(model::ClientType type) {
  switch (type) {
    case model::ClientType::qbittorrent: return 8080;
    case model::ClientType::transmission: return 9091;
    case model::ClientType::deluge: return 8112;
  }
  return 8080;
}

QString exampleHost(model::HostKind kind) {
  return kind == model::HostKind::lan ? QStringLiteral("192.168.1.50") : QStringLiteral("localhost");
}

ClientDraft::ClientDraft(const model::ClientConfig& client)
    : clientID(client.id),
      label(client.label),
      type(client.type),
      hostKind(client.hostKind),
      host(client.host),
      port(client.port),
      username(client.username.value_or(QString())),
      password(client.password.value_or(QString())),
      useTls(client.useTls),
      insecureSkipVerify(client.insecureSkipVerify),
      caCertPem(client.caCertPem) {}

ClientDraft ClientDraft::forNewClient() {
  ClientDraft draft;
  draft.applyDefaultsForCurrentType();
  return draft;
}

void ClientDraft::applyDefaultsForCurrentType() {
  // Fills only gaps: port 0 counts as unset, so a Deluge draft with port 0 gets 8112 while a typed
  // 9000 stays.
  if (port == 0) port = defaultPort(type);
  if (host.trimmed().isEmpty()) host = exampleHost(hostKind);
}

model::ClientConfig ClientDraft::asClientConfig() const {
  const QString trimmedHost = host.trimmed();
  model::ClientConfig record;
  record.id = clientID;
  record.label = label.trimmed();
  record.type = type;
  // The trimmed host is weighed together with the chosen kind, so the record's kind can differ
  // from the draft's.
  record.hostKind = model::inferredHostKind(trimmedHost, hostKind);
  record.host = trimmedHost;
  record.port = port;
  record.username = nilIfEmpty(username);
  // The password is trimmed too; an empty one keeps the stored password.
  record.password = nilIfEmpty(password);
  record.useTls = useTls;
  record.insecureSkipVerify = insecureSkipVerify;
  record.caCertPem = caCertPem;
  // The constructor does not carry over an earlier state, so the record goes out without claiming
  // one.
  record.authState = QStringLiteral("unknown");
  return record;
}

}  // namespace vc::macos::app
