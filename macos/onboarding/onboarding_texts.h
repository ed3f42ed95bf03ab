// Every fixed text of the guided setup and the pairing popup, looked up for
// translation in one place; views hold no wording of their own.
#pragma once

#include <QString>

namespace vc::macos::onboarding::texts {

QString tr(const char* text);

// Shared by the steps.
QString back();
QString continueTitle();
QString stepOfFour(int stepNumber);
QString progressMark(int mark);  // 0 done, 1 now, 2 next
QString sectionLabel(int sectionIndex);
QString copyCode();
QString openOnPhone();

// Frame.
QString setupTitle();
QString setupSubtitle();

// Naming step.
QString namingEyebrow();
QString namingTitle();
QString namingSubtitle();
QString saveAndContinue();
QString companionNamePlaceholder();
QString startAtLoginToggle();
QString versionTile();
QString locationTile();
QString installedInApplications();
QString runningOutsideApplications();
QString startingRuntime();
QString preview();
QString thisMac();
QString shownInVelmarin();
QString startsAtLogin();
QString manualStart();

// Pairing step.
QString pairingEyebrow();
QString pairingTitle();
QString pairingSubtitle();
QString readyToPair();
QString readyToPairDetail();
QString startPairing();
QString waitingForApproval();
QString cancel();
QString pairedTitle();
QString unpair();
QString approveFromVelmarin();
QString expiresAt(const QString& time);  // "Expires 3:41 PM"
QString scanFromPhoneCamera();

// Clients step.
QString clientsEyebrow();
QString clientsTitle();
QString clientList();  // the list's name for a screen reader
QString clientsSubtitle();
QString addClient();
QString testAll();
QString noClientsYet();
QString noClientsDetail();
QString edit();
QString test();
QString remove();
QString clientTypeName(int type);  // qbittorrent, transmission, deluge

// Ready step.
QString readyEyebrow();
QString readyTitle();
QString readySubtitle();
QString setupComplete();
QString setupCompleteDetail();
QString routingTile();
QString presenceTile();
QString clientsTile();
QString healthyTile();
QString starting();
QString offline();
QString openDashboard();

// Pairing popup.
QString pairThisMac();
QString pairThisMacDetail();
QString close();
QString waitingForApprovalInVelmarin();
QString keepPopupOpen();
QString popupExpiresAt(const QString& time);  // "Expires at 3:41 PM"
QString preparingExpiryTimer();
QString manualCode();
QString copyLink();
QString cancelPairing();
QString scanFromYourPhone();
QString scanInVelmarinConnect();
QString preparingQRCode();
QString pairingNoLongerPending();
QString closePopupToReturn();
QString done();
QString rowNumber(int number);

}  // namespace vc::macos::onboarding::texts
