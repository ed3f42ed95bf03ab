/*
 * Supplies the dashboard's wording. Most functions hand an English text to tr(), which translates
 * it and then fits it to the desktop. Nothing is stored here, so each call looks its text up
 * again. Client type names, the version and the address line are put together without translation.
 */
#include "macos/dashboard/dashboard_texts.h"

#include "macos/platform/desktop_words.h"

#include <QCoreApplication>

namespace vc::macos::dashboard::texts {

// Every text says what is true on the desktop in use.
QString tr(const char* text) {
  // The English text is the lookup key within the "CompanionDashboard" context, so rewording it
  // loses its translation until the catalogue follows; Qt then returns the English text. The
  // desktop step comes second because the key must reach the lookup unchanged.
  return platform::onDesktop(QCoreApplication::translate("CompanionDashboard", text));
}

QString windowTitle() { return tr("Velmarin Connect"); }
QString startingTitle() { return tr("Starting Velmarin Connect"); }
QString startingDetail() { return tr("Preparing the bundled companion runtime."); }
QString needsAttention() { return tr("Needs attention"); }
QString done() { return tr("Done"); }
QString restartCompanion() { return tr("Restart Companion"); }
QString dismiss() { return tr("Dismiss"); }
QString refresh() { return tr("Refresh"); }
QString refreshing() { return tr("Refreshing"); }

QStringList pairingInstructions() {
  // The steps are translated one by one, and their order in the list is the order the user
  // follows.
  return {tr("Open Velmarin Connect on Android."), tr("Scan the QR code or enter the code manually."),
          tr("Approve this Mac to finish pairing.")};
}

QString appName() { return tr("Velmarin Connect"); }
// The version is the companion's own text, shown as it came.
QString versionPill(const QString& agentVersion) { return QStringLiteral("v") + agentVersion; }
QString openBrowserDashboard() { return tr("Open Browser Dashboard"); }
QString accessRoute() { return tr("Access Route"); }
QString hostedRelay() { return tr("Hosted Relay"); }
QString sameNetworkAccess() { return tr("Same-Network Access"); }

QString pairing() { return tr("Pairing"); }
QString pairingPopupHint() { return tr("The QR code, manual code, and approval timer are shown in the pairing popup."); }
QString openPairingPopup() { return tr("Open Pairing Popup"); }
QString openOnPhone() { return tr("Open on Phone"); }
QString cancel() { return tr("Cancel"); }
QString unpair() { return tr("Unpair"); }
QString startPairing() { return tr("Start Pairing"); }

QString torrentClients() { return tr("Torrent Clients"); }
QString torrentClientsSubtitle() {
  return tr("Manage the qBittorrent, Transmission, and Deluge instances this Mac exposes inside Velmarin.");
}
QString testAll() { return tr("Test All"); }
QString addClient() { return tr("Add Client"); }
QString noClientsYet() { return tr("No clients added yet"); }
QString noClientsDetail() {
  return tr("Add the torrent clients that live next to this Mac so Velmarin can browse and control them remotely.");
}
QString edit() { return tr("Edit"); }
QString testAgain() { return tr("Test Again"); }
QString remove() { return tr("Remove"); }
// The label goes in last, so neither the translation nor the desktop step can alter what the user
// typed, and a translation may place %1 where its grammar needs it.
QString clientActions(const QString& label) { return tr("Actions for %1").arg(label); }

QString clientTypeName(model::ClientType type) {
  // Product names: never translated.
  switch (type) {
    case model::ClientType::qbittorrent: return QStringLiteral("qBittorrent");
    case model::ClientType::transmission: return QStringLiteral("Transmission");
    case model::ClientType::deluge: return QStringLiteral("Deluge");
  }
  // Reached only by a value outside the listed cases; the address line then still starts with a
  // name.
  return QStringLiteral("qBittorrent");
}

QString clientAddressLine(model::ClientType type, bool useTls, const QString& host, qint64 port) {
  // The host as stored and the port without grouping separators.
  return clientTypeName(type) + QStringLiteral(" \u2022 ") + (useTls ? QStringLiteral("https") : QStringLiteral("http")) +
         QStringLiteral("://") + host + u':' + QString::number(port);
}

QString addTorrentClient() { return tr("Add Torrent Client"); }
QString editTorrentClient() { return tr("Edit Torrent Client"); }
QString label() { return tr("Label"); }
QString type() { return tr("Type"); }
QString host() { return tr("Host or IP address"); }
QString port() { return tr("Port"); }
QString username() { return tr("Username"); }
QString password() { return tr("Password"); }
QString useTls() { return tr("Use TLS / HTTPS"); }
QString skipTlsVerification() { return tr("Skip TLS certificate verification"); }
// The limits are part of the wording, so a change to the accepted range has to be made here too.
QString portMessage() { return tr("Enter a port between 1 and 65535."); }

// Each hint is one whole sentence or two per type, not a pattern with the name filled in, because
// the advice itself differs.
QString typeHint(model::ClientType type) {
  switch (type) {
    case model::ClientType::qbittorrent: return tr("Use the qBittorrent Web UI host, port, username, and password.");
    case model::ClientType::transmission:
      return tr("Use the Transmission RPC port and the same credentials you use in the web UI.");
    case model::ClientType::deluge:
      return tr("Use the Deluge web interface host and port 8112. The web password is usually not the daemon password.");
  }
  // A value outside the listed cases gives an empty hint, whereas clientTypeName() falls back to a
  // name.
  return QString();
}

QString saveChanges() { return tr("Save Changes"); }

}  // namespace vc::macos::dashboard::texts
