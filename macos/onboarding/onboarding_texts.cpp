/*
 * Supplies the setup and pairing wording as small functions that build the string at each call, so
 * nothing is cached and a newly installed translation shows the next time a caller asks. Nearly
 * all of them go through the local tr(), which translates first and then adapts the result to the
 * desktop. Numbers and times are inserted after that, so a translation has to keep the markers.
 * Functions that take an index map it by a switch whose default covers all remaining values.
 */
#include "macos/onboarding/onboarding_texts.h"

#include "macos/platform/desktop_words.h"

#include <QCoreApplication>

namespace vc::macos::onboarding::texts {

// Every text says what is true on the desktop in use.
QString tr(const char* text) {
  // The order matters: the lookup needs the exact source text as its key, so the desktop wording
  // can only be applied to the result. Where no translation exists, the source text itself comes
  // back and is adapted.
  return platform::onDesktop(QCoreApplication::translate("CompanionOnboarding", text));
}

QString back() { return tr("Back"); }
QString continueTitle() { return tr("Continue"); }
// Expects a number counted from one: 2 gives "Step 2 of 4". The markers are numbered, so a
// translation may put the total first.
QString stepOfFour(int stepNumber) { return tr("Step %1 of %2").arg(stepNumber).arg(4); }

// 0 is a finished step and 1 the current one; any other number, negative ones included, reads
// "Next".
QString progressMark(int mark) {
  switch (mark) {
    case 0: return tr("Done");
    case 1: return tr("Now");
    default: return tr("Next");
  }
}

// Counts from zero, unlike stepOfFour(). The guided view asks for 0 to 3, and 3 reaches "Ready"
// through the default. The order has to match the order of the steps.
QString sectionLabel(int sectionIndex) {
  switch (sectionIndex) {
    case 0: return tr("Get Started");
    case 1: return tr("Pair");
    case 2: return tr("Clients");
    default: return tr("Ready");
  }
}

QString copyCode() { return tr("Copy Code"); }
QString openOnPhone() { return tr("Open on Phone"); }

QString setupTitle() { return tr("Set up Velmarin Connect"); }
QString setupSubtitle() {
  // The curly apostrophe is part of the lookup key. Replacing it with a straight one would make
  // existing translations of this sentence miss.
  return tr("A clean four-step setup for this Mac. Once it’s ready, the app switches to the operational dashboard.");
}

// The number is fixed text here and in the other eyebrows, while the header pill computes its own.
// Reordering the steps means changing both.
QString namingEyebrow() { return tr("Step 1"); }
QString namingTitle() { return tr("Name this Mac"); }
QString namingSubtitle() {
  return tr("Pick the name Velmarin shows and whether the companion should launch when you sign in.");
}
QString saveAndContinue() { return tr("Save and Continue"); }
QString companionNamePlaceholder() { return tr("Companion name"); }
QString startAtLoginToggle() { return tr("Start Velmarin Connect at login"); }
QString versionTile() { return tr("Version"); }
QString locationTile() { return tr("Location"); }
// This text and the next are alternatives for the location tile, chosen by the flag the naming
// step is given.
QString installedInApplications() { return tr("Installed in Applications"); }
QString runningOutsideApplications() { return tr("Running outside Applications"); }
QString startingRuntime() { return tr("Starting the bundled runtime…"); }
QString preview() { return tr("Preview"); }
// Also the name that the naming step's preview shows while the draft is blank.
QString thisMac() { return tr("This Mac"); }
QString shownInVelmarin() { return tr("Shown in Velmarin when you pair."); }
QString startsAtLogin() { return tr("Starts at login"); }
QString manualStart() { return tr("Manual start"); }

QString pairingEyebrow() { return tr("Step 2"); }
QString pairingTitle() { return tr("Pair with Velmarin on Android"); }
QString pairingSubtitle() { return tr("Start pairing here, then approve it in the Velmarin Android app."); }
QString readyToPair() { return tr("Ready to pair this Mac"); }
QString readyToPairDetail() {
  return tr("We’ll generate a pairing code and a QR link you can approve from the Velmarin Android app.");
}
QString startPairing() { return tr("Start Pairing"); }
QString waitingForApproval() { return tr("Waiting for Approval"); }
QString cancel() { return tr("Cancel"); }
QString pairedTitle() { return tr("This Mac is paired"); }
QString unpair() { return tr("Unpair"); }
QString approveFromVelmarin() { return tr("Approve the pairing from Velmarin."); }
// The time arrives already formatted and is inserted as it is; popupExpiresAt() does the same with
// a different sentence.
QString expiresAt(const QString& time) { return tr("Expires %1").arg(time); }
QString scanFromPhoneCamera() { return tr("Scan from your phone camera"); }

QString clientsEyebrow() { return tr("Step 3"); }
QString clientList() { return tr("Torrent clients"); }
QString clientsTitle() { return tr("Add the torrent clients next to this Mac"); }
QString clientsSubtitle() { return tr("These are the qBittorrent, Transmission, or Deluge instances Velmarin will import."); }
QString addClient() { return tr("Add Client"); }
QString testAll() { return tr("Test All"); }
QString noClientsYet() { return tr("No clients yet"); }
QString noClientsDetail() { return tr("Add at least one client to finish the remote-access setup."); }
// Edit, test and remove serve twice in a client row, as the button title and as the first word of
// its accessible name, so they should read well before a name.
QString edit() { return tr("Edit"); }
QString test() { return tr("Test"); }
QString remove() { return tr("Remove"); }

// Takes the client type cast to int, so the numbers must stay in step with that enum; a new type
// without a case would be labelled as the default. These are proper names and skip tr(), so they
// are neither translated nor adapted to the desktop.
QString clientTypeName(int type) {
  switch (type) {
    case 0: return QStringLiteral("qBittorrent");
    case 1: return QStringLiteral("Transmission");
    default: return QStringLiteral("Deluge");
  }
}

QString readyEyebrow() { return tr("Step 4"); }
QString readyTitle() { return tr("Remote access is ready"); }
QString readySubtitle() {
  return tr("The companion is online. You can now switch to the dashboard and manage it normally.");
}
QString setupComplete() { return tr("Setup complete"); }
QString setupCompleteDetail() {
  return tr("Velmarin will now use this companion for secure access to your imported clients.");
}
QString routingTile() { return tr("Routing"); }
QString presenceTile() { return tr("Presence"); }
// Has the same source text and context as the third section label, so both share one translation.
QString clientsTile() { return tr("Clients"); }
QString healthyTile() { return tr("Healthy"); }
QString starting() { return tr("Starting"); }
QString offline() { return tr("Offline"); }
QString openDashboard() { return tr("Open Dashboard"); }

QString pairThisMac() { return tr("Pair This Mac"); }
QString pairThisMacDetail() { return tr("Scan or enter the code in Velmarin Connect on Android."); }
QString close() { return tr("Close"); }
QString waitingForApprovalInVelmarin() { return tr("Waiting for approval in Velmarin"); }
QString keepPopupOpen() { return tr("Keep this popup open while you approve it from Android."); }
QString popupExpiresAt(const QString& time) { return tr("Expires at %1").arg(time); }
QString preparingExpiryTimer() { return tr("Preparing expiry timer"); }
QString manualCode() { return tr("Manual code"); }
QString copyLink() { return tr("Copy Link"); }
QString cancelPairing() { return tr("Cancel Pairing"); }
QString scanFromYourPhone() { return tr("Scan from your phone"); }
QString scanInVelmarinConnect() { return tr("Scan in Velmarin Connect."); }
QString preparingQRCode() { return tr("Preparing QR code…"); }
QString pairingNoLongerPending() { return tr("Pairing is no longer pending."); }
QString closePopupToReturn() { return tr("Close this popup to return to the dashboard."); }
QString done() { return tr("Done"); }
// Going through tr() lets a translation add punctuation around the number; untranslated, 7 is
// simply "7".
QString rowNumber(int number) { return tr("%1").arg(number); }

}  // namespace vc::macos::onboarding::texts
