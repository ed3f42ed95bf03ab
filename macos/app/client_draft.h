// The editable copy of one torrent-client record that the client editor works
// on. The draft keeps every field as the form edits it; asClientConfig() does
// all the cleaning, once, when the draft is saved.
#pragma once

#include "macos/model/enums.h"
#include "macos/model/runtime_records.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace vc::macos::app {

// The default web-interface port of each client type: 8080, 9091, 8112.
qint64 defaultPort(model::ClientType type);
// The host a blank host field becomes: "localhost" or "192.168.1.50".
QString exampleHost(model::HostKind kind);

struct ClientDraft {
  QUuid id = QUuid::createUuid();  // identity of this draft; never sent
  QString clientID;                // the stored client's id; empty for a new one
  QString label;
  model::ClientType type = model::ClientType::qbittorrent;
  model::HostKind hostKind = model::HostKind::local;
  QString host = QStringLiteral("localhost");
  qint64 port = 8080;
  QString username;
  QString password;
  bool useTls = false;
  bool insecureSkipVerify = false;
  // Not shown by the editor, but kept: the companion replaces a saved record
  // whole, so a draft that dropped the client's own CA bundle would erase it.
  std::optional<QString> caCertPem;

  ClientDraft() = default;
  // A draft of a stored record, its values as they are.
  explicit ClientDraft(const model::ClientConfig& client);

  // A new client's draft with the defaults of its type applied.
  static ClientDraft forNewClient();

  // Port 0 becomes the type's default port; a blank host the kind's example host.
  void applyDefaultsForCurrentType();

  // The record a save sends: texts trimmed, blank credentials left out, the
  // host kind inferred from the host (the chosen kind only for a blank host).
  model::ClientConfig asClientConfig() const;

  // All fields, the draft's own id included: two drafts of one record differ.
  bool operator==(const ClientDraft&) const = default;
};

}  // namespace vc::macos::app
