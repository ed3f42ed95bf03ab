// Every fixed text of the settings window, looked up for translation in one
// place; the settings views hold no wording of their own.
#pragma once

#include <QDateTime>
#include <QString>

namespace vc::macos::settings::texts {

QString tr(const char* text);

// Header card.
QString settingsTitle();
QString settingsTagline();
QString versionPill(const QString& version);  // "v" + version
QString openDashboard();

// Identity card.
QString identityTitle();
QString identitySubtitle();
QString companionNameTitle();
QString companionNameSubtitle();
QString companionNamePlaceholder();
QString saveName();
QString browserDashboardTitle();
QString browserDashboardSubtitle();
QString open();
QString previewCaption();
QString versionTile();
QString buildTile();
QString pairingTile();
QString clientsTile();

// Startup card.
QString startupTitle();
QString startupSubtitle();
QString startAtLoginTitle();
QString keepRunningTitle();
QString keepRunningSubtitle();
QString startsAutomatically();
QString manualLaunch();
QString menuBarStaysActive();
QString cmdQFullyQuits();

// Maintenance card.
QString maintenanceTitle();
QString maintenanceSubtitle();
QString updatesTitle();
QString updatesSubtitle(const QString& headline, bool updateRequired, bool updateAvailable);
QString installedPill(const QString& version);
QString downloadsTitle();
QString downloadsSubtitle();
QString revealLogsTitle();
QString revealLogsSubtitle();
QString revealDataTitle();
QString revealDataSubtitle();
QString restartTitle();
QString restartSubtitle();

// Recent issues card.
QString issuesTitle();
QString issuesSubtitle();
// A diagnostic level with each space-separated word capitalised: "rate limited" -> "Rate Limited".
QString issueLevelTitle(const QString& level);
// When an event happened, in words relative to now: "now", "5 minutes ago", "yesterday", "in 2 hours".
QString relativeTime(const QDateTime& occurred, const QDateTime& now);

}  // namespace vc::macos::settings::texts
