/*
 * Pins how a torrent client's editable draft is filled, completed with defaults and turned into
 * the record that is saved. Defaults are applied to the draft in place, while trimming and host
 * kind inference happen only in asClientConfig(), so a draft may hold text that its record does
 * not. Drafts made from a stored record are checked for what they carry over and what they drop.
 */
#include "macos/app/client_draft.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vc::macos::app {
namespace {

using model::ClientType;
using model::HostKind;

TEST(ClientDraft, ANewDraftHasTheDefaultsOfItsType) {
  const ClientDraft draft = ClientDraft::forNewClient();
  EXPECT_TRUE(draft.clientID.isEmpty());
  EXPECT_EQ(draft.type, ClientType::qbittorrent);
  EXPECT_EQ(draft.hostKind, HostKind::local);
  EXPECT_EQ(draft.host, "localhost");
  EXPECT_EQ(draft.port, 8080);
  const model::ClientConfig record = draft.asClientConfig();
  EXPECT_TRUE(record.id.isEmpty());
  // A blank optional field becomes an absent one, and toJson() then leaves its key out instead of
  // sending an empty string.
  EXPECT_FALSE(record.username);
  EXPECT_FALSE(record.password);
  EXPECT_FALSE(record.caCertPem);
  const QJsonObject body = record.toJson();
  EXPECT_FALSE(body.contains("username"));
  EXPECT_FALSE(body.contains("api_key"));
  EXPECT_EQ(body["auth_state"], "unknown");
}

// Port 0 means not chosen: a Transmission draft gets 9091, while a Deluge draft keeps 8080 and
// even -1. A host of spaces is replaced by the default of its kind, but " nas " keeps its spaces,
// because cleaning is left to the saved record.
TEST(ClientDraft, DefaultsTouchOnlyPortZeroAndABlankHost) {
  struct Case {
    ClientType type;
    HostKind kind;
    QString host;
    qint64 port;
    QString hostAfter;
    qint64 portAfter;
  } cases[] = {
      {ClientType::transmission, HostKind::local, "x", 0, "x", 9091},
      {ClientType::deluge, HostKind::local, "x", 8080, "x", 8080},
      {ClientType::deluge, HostKind::local, "x", -1, "x", -1},
      {ClientType::qbittorrent, HostKind::lan, "   ", 1, "192.168.1.50", 1},
      {ClientType::qbittorrent, HostKind::local, "", 1, "localhost", 1},
      {ClientType::qbittorrent, HostKind::lan, " nas ", 1, " nas ", 1},
  };
  for (const auto& c : cases) {
    ClientDraft d;
    d.type = c.type;
    d.hostKind = c.kind;
    d.host = c.host;
    d.port = c.port;
    d.applyDefaultsForCurrentType();
    EXPECT_EQ(d.host, c.hostAfter);
    EXPECT_EQ(d.port, c.portAfter);
  }
}

TEST(ClientDraft, TheSavedRecordIsCleanedAndItsHostKindInferred) {
  struct Case {
    QString host;
    HostKind chosen;
    QString hostOut;
    HostKind kindOut;
  } cases[] = {
      {" 127.0.0.1 ", HostKind::lan, "127.0.0.1", HostKind::local},
      {"nas.local", HostKind::local, "nas.local", HostKind::lan},
      {"", HostKind::lan, "", HostKind::lan},
      {"\tlocalhost\n", HostKind::lan, "localhost", HostKind::local},
  };
  for (const auto& c : cases) {
    ClientDraft d;
    d.host = c.host;
    d.hostKind = c.chosen;
    const auto r = d.asClientConfig();
    EXPECT_EQ(r.host, c.hostOut);
    EXPECT_EQ(r.hostKind, c.kindOut);
  }
  ClientDraft d;
  d.label = QStringLiteral("  Box \n");
  d.username = QStringLiteral("   ");
  d.password = QStringLiteral(" secret ");
  d.port = 70000;  // no range check here: the editor and the companion refuse it
  const auto r = d.asClientConfig();
  // Spaces alone count as no user name, whereas the password is trimmed at both ends and kept.
  EXPECT_EQ(r.label, "Box");
  EXPECT_FALSE(r.username);
  EXPECT_EQ(r.password, "secret");
  EXPECT_EQ(r.port, 70000);
}

TEST(ClientDraft, EditingKeepsTheCustomCABundleButNeverSendsTheApiKey) {
  model::ClientConfig stored;
  stored.id = QStringLiteral("c7");
  stored.label = QStringLiteral("Remote");
  stored.type = ClientType::deluge;
  stored.hostKind = HostKind::lan;
  stored.host = QStringLiteral("10.0.0.5");
  stored.port = 8112;
  stored.apiKey = QStringLiteral("key");
  stored.caCertPem = QStringLiteral("-----BEGIN CERTIFICATE-----\n...");
  stored.username = QStringLiteral("");
  stored.useTls = true;
  stored.authState = QStringLiteral("ok");
  stored.lastError = QStringLiteral("old");
  const ClientDraft draft(stored);
  EXPECT_EQ(draft.clientID, "c7");
  EXPECT_EQ(draft.username, "");
  const auto r = draft.asClientConfig();
  EXPECT_EQ(r.id, "c7");
  EXPECT_EQ(r.caCertPem, stored.caCertPem);
  // The results of earlier contact are dropped, since they may not hold for the edited settings:
  // "ok" goes back to "unknown" and the old error disappears.
  EXPECT_FALSE(r.apiKey);
  EXPECT_FALSE(r.lastError);
  EXPECT_EQ(r.authState, "unknown");
  EXPECT_TRUE(r.useTls);

  const ClientDraft other(stored);
  EXPECT_NE(draft, other);  // each draft has its own identity
  const ClientDraft copy = draft;
  EXPECT_EQ(copy, draft);
}

}  // namespace
}  // namespace vc::macos::app
