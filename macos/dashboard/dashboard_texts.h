// Every fixed text of the dashboard window, the operational dashboard and the
// client editor, looked up for translation in one place; views hold no
// wording of their own.
#pragma once

#include "macos/model/enums.h"

#include <QString>
#include <QStringList>

namespace vc::macos::dashboard::texts {

QString tr(const char* text);

// Window shell.
QString windowTitle();
QString startingTitle();
QString startingDetail();
QString needsAttention();
QString done();
QString dismiss();
QString restartCompanion();
QString refresh();
QString refreshing();
QStringList pairingInstructions();

// Hero and route cards.
QString appName();
QString versionPill(const QString& agentVersion);  // "v" + version, no space
QString openBrowserDashboard();
QString accessRoute();
QString hostedRelay();
QString sameNetworkAccess();

// Pairing card.
QString pairing();
QString pairingPopupHint();
QString openPairingPopup();
QString openOnPhone();
QString cancel();
QString unpair();
QString startPairing();

// Clients section.
QString torrentClients();
QString torrentClientsSubtitle();
QString testAll();
QString addClient();
QString noClientsYet();
QString noClientsDetail();
QString edit();
QString testAgain();
QString remove();
QString clientActions(const QString& label);  // accessible name of a row's menu
QString clientTypeName(model::ClientType type);
// "qBittorrent • https://host:port"
QString clientAddressLine(model::ClientType type, bool useTls, const QString& host, qint64 port);

// Client editor.
QString addTorrentClient();
QString editTorrentClient();
QString label();
QString type();
QString host();
QString port();
QString username();
QString password();
QString useTls();
QString skipTlsVerification();
QString portMessage();
QString typeHint(model::ClientType type);
QString saveChanges();

}  // namespace vc::macos::dashboard::texts
