/*
 * Supplies the settings window's wording, mostly as one function per text, each looked up again on
 * every call. Fixed phrases go through tr(), which translates them and then adapts them to the
 * desktop in use. Values that come from outside, such as a version or a release headline, are
 * joined on without passing through tr(). The functions at the end work out text from data: level
 * names and relative times.
 */
#include "macos/settings/settings_texts.h"

#include "macos/platform/desktop_words.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdlib>

namespace vc::macos::settings::texts {

// Every text says what is true on the desktop in use.
QString tr(const char* text) {
  // Translation comes first, so onDesktop() receives the translated sentence, or the English one
  // when no translation is found. "SettingsWindow" is the lookup context and must stay the same as
  // in the translation files.
  return platform::onDesktop(QCoreApplication::translate("SettingsWindow", text));
}

QString settingsTitle() { return tr("Settings"); }
QString settingsTagline() {
  return tr("Tune how this Mac identifies itself, launches, updates, and stays available inside Velmarin Connect.");
}
// The prefix is fixed and not translated; an empty version leaves a lone "v".
QString versionPill(const QString& version) { return QStringLiteral("v") + version; }
QString openDashboard() { return tr("Open Dashboard"); }

QString identityTitle() { return tr("Companion Identity"); }
QString identitySubtitle() {
  return tr("This name and version info are shown when Velmarin discovers and pairs this Mac.");
}
QString companionNameTitle() { return tr("Companion name"); }
QString companionNameSubtitle() { return tr("Shown in pairing flows and in Velmarin on your other devices."); }
QString companionNamePlaceholder() { return tr("Companion name"); }
QString saveName() { return tr("Save Name"); }
QString browserDashboardTitle() { return tr("Browser dashboard"); }
QString browserDashboardSubtitle() { return tr("Open the local companion dashboard for deeper runtime details."); }
QString open() { return tr("Open"); }
QString previewCaption() { return tr("Shown when devices pair to this Mac."); }
QString versionTile() { return tr("Version"); }
QString buildTile() { return tr("Build"); }
QString pairingTile() { return tr("Pairing"); }
QString clientsTile() { return tr("Clients"); }

QString startupTitle() { return tr("Startup & Presence"); }
QString startupSubtitle() {
  return tr("Control when the companion launches and whether Cmd+Q leaves it available from the menu bar.");
}
QString startAtLoginTitle() { return tr("Start Velmarin Connect at login"); }
QString keepRunningTitle() { return tr("Keep running in the menu bar when quitting"); }
QString keepRunningSubtitle() {
  return tr("When enabled, Cmd+Q closes the windows and leaves the companion available from the menu bar. Use Quit "
            "Completely from the status item when you really want to stop it.");
}
QString startsAutomatically() { return tr("Starts automatically"); }
QString manualLaunch() { return tr("Manual launch"); }
QString menuBarStaysActive() { return tr("Menu bar stays active"); }
QString cmdQFullyQuits() { return tr("Cmd+Q fully quits"); }

QString maintenanceTitle() { return tr("Maintenance"); }
QString maintenanceSubtitle() {
  return tr("Keep the companion current, inspect its files, and recover quickly if something needs attention.");
}
QString updatesTitle() { return tr("Updates"); }

QString updatesSubtitle(const QString& headline, bool updateRequired, bool updateAvailable) {
  // The feed's headline is the companion's own text: shown verbatim, trimmed.
  const QString trimmed = headline.trimmed();
  // A headline wins even over a required update, while one made only of spaces counts as none.
  // Without a headline, required is tested before available, so both flags together give the
  // required text.
  if (!trimmed.isEmpty()) return trimmed;
  if (updateRequired) return tr("A required update is available for this Mac companion.");
  if (updateAvailable) return tr("A newer companion build is ready to install.");
  return tr("This Mac companion is up to date.");
}

// The trailing space belongs to the translated phrase, so a translation has to keep it or the
// version runs into the word.
QString installedPill(const QString& version) { return tr("Installed ") + version; }
QString downloadsTitle() { return tr("Downloads"); }
QString downloadsSubtitle() { return tr("Open the folder used for downloaded companion updates."); }
QString revealLogsTitle() { return tr("Reveal Logs"); }
QString revealLogsSubtitle() { return tr("Open the companion log folder in Finder to inspect recent runtime events."); }
QString revealDataTitle() { return tr("Reveal Data Folder"); }
QString revealDataSubtitle() { return tr("Open the companion data directory that stores config and local state."); }
QString restartTitle() { return tr("Restart Runtime"); }
QString restartSubtitle() { return tr("Restart the bundled runtime if the companion needs a clean reconnect."); }

QString issuesTitle() { return tr("Recent Issues"); }
QString issuesSubtitle() {
  return tr("The latest companion diagnostics that may affect pairing, updates, or remote access.");
}

QString issueLevelTitle(const QString& level) {
  // Empty parts are kept, so double spaces survive the split and join. Only the first letter of a
  // part is raised and the rest is lowered: "RATE limited" becomes "Rate Limited", and "read-only"
  // becomes "Read-only".
  QStringList words = level.split(u' ');
  for (QString& word : words)
    if (!word.isEmpty()) word = word.left(1).toUpper() + word.mid(1).toLower();
  return words.join(u' ');
}

namespace {

// "5 minutes ago" / "in 5 minutes", the unit in the singular for one.
QString counted(qint64 count, const char* one, const char* many, bool past) {
  const QString unit = count == 1 ? tr(one) : tr(many);
  const QString amount = QString::number(count) + u' ' + unit;
  return past ? tr("%1 ago").arg(amount) : tr("in %1").arg(amount);
}

}  // namespace

// Picks the largest fitting unit and rounds down. The limits rise from test to test, and each one
// relies on the earlier ones having failed, so their order must be kept.
QString relativeTime(const QDateTime& occurred, const QDateTime& now) {
  // An invalid time on either side gives an empty string instead of a made-up distance.
  if (!occurred.isValid() || !now.isValid()) return QString();
  const qint64 seconds = occurred.secsTo(now);
  // The sign only chooses the wording; the size tests below work on the absolute distance, so past
  // and future share the same limits.
  const bool past = seconds >= 0;
  const qint64 span = std::llabs(seconds);
  // Months and years have fixed lengths of 30 and 365 days and take no account of the calendar.
  constexpr qint64 minute = 60, hour = 3600, day = 86400, week = 7 * day, month = 30 * day, year = 365 * day;
  if (span < 1) return tr("now");
  if (span < minute) return counted(span, "second", "seconds", past);
  // Integer division drops the rest: 150 seconds give 150 / 60 = 2, so "2 minutes ago".
  if (span < hour) return counted(span / minute, "minute", "minutes", past);
  if (span < day) return counted(span / hour, "hour", "hours", past);
  // This means 24 to under 48 hours, not the previous date: an event 20 hours old reads "20 hours
  // ago" even if it happened before midnight.
  if (span < 2 * day) return past ? tr("yesterday") : tr("tomorrow");
  if (span < week) return counted(span / day, "day", "days", past);
  if (span < 2 * week) return past ? tr("last week") : tr("next week");
  // Reached from 14 to under 30 days, so the count is 2 to 4: 29 days give 29 / 7 = 4 weeks.
  if (span < month) return counted(span / week, "week", "weeks", past);
  if (span < 2 * month) return past ? tr("last month") : tr("next month");
  // Because twelve 30-day months are shorter than a year, 364 days read as "12 months ago".
  if (span < year) return counted(span / month, "month", "months", past);
  if (span < 2 * year) return past ? tr("last year") : tr("next year");
  // There is no upper limit: 800 days give 800 / 365 = 2, so "2 years ago".
  return counted(span / year, "year", "years", past);
}

}  // namespace vc::macos::settings::texts
