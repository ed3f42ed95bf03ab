/*
 * Turns the stored runtime snapshot, health summary, update state and release verdict into the
 * labels, tints and sentences the app shows. Helpers in the unnamed namespaces first reduce an
 * absent snapshot or summary to a plain fallback such as Offline, disconnected or a count of zero,
 * and the public functions then choose by that value. Label, tint and description of one subject
 * share such a helper, so they start from the same case. Where a switch leaves a case with break,
 * the return after it answers for that case. Nothing is remembered between calls, and apart from
 * withheldTestResult no function changes what it is given.
 */
#include "macos/app/status_texts.h"

#include "macos/app/text_utils.h"
#include "macos/platform/desktop_words.h"

#include <QRegularExpression>

#include <algorithm>

namespace vc::macos::app {
namespace {

using model::CompanionHealthStatus;
using model::PairingStatus;
using model::PresenceState;

// An absent snapshot stays distinct from every status. Comparing the empty optional with paired or
// pending gives false, so isPaired and isPairingPending need no check of their own.
std::optional<PairingStatus> pairingStatus(const OptionalRuntime& runtime) {
  if (!runtime) return std::nullopt;
  return runtime->identity.pairing.status;
}

enum class Mode { LocalAndRelay, Local, Relay, Connecting, SetupRequired, Offline };

// The companion's mode words, compared exactly; anything else is offline.
Mode connectionMode(const OptionalHealth& health) {
  // No health summary and an unknown word end in the same mode. Case and spaces count:
  // "Local_Ready" is an unknown word here and reads as offline.
  if (!health) return Mode::Offline;
  const QString& m = health->connection.mode;
  if (m == QLatin1String("local_and_relay_ready")) return Mode::LocalAndRelay;
  if (m == QLatin1String("local_ready")) return Mode::Local;
  if (m == QLatin1String("relay_ready")) return Mode::Relay;
  if (m == QLatin1String("connecting")) return Mode::Connecting;
  if (m == QLatin1String("setup_required")) return Mode::SetupRequired;
  return Mode::Offline;
}

// Without a snapshot the relay counts as disconnected, so the relay texts read offline rather than
// staying empty.
PresenceState presence(const OptionalRuntime& runtime) {
  return runtime ? runtime->backendStatus.presenceState : PresenceState::disconnected;
}

// A count above zero also proves that the snapshot exists; localAccessDetail relies on this before
// it reads the first candidate.
qsizetype candidateCount(const OptionalRuntime& runtime) {
  return runtime ? runtime->localNetwork.candidates.size() : 0;
}

// L of the update texts: the latest version trimmed, else "the latest build".
QString latestVersionText(const ResolvedReleaseStatus& release) {
  return nilIfEmpty(release.latestVersion).value_or(QStringLiteral("the latest build"));
}

// Underscores turn into spaces before the walk, so each part of a machine word starts a new word.
// The rest of a word is lowered, not kept: "login_FAILED" becomes "Login Failed".
QString capitalisedWords(QString text) {
  text.replace(QLatin1Char('_'), QLatin1Char(' '));
  QString out;
  bool startOfWord = true;
  for (QChar c : text) {
    if (c.isSpace()) {
      startOfWord = true;
      out += c;
      continue;
    }
    out += startOfWord ? c.toUpper() : c.toLower();
    startOfWord = false;
  }
  return out;
}

// Spaces around the word and its case do not matter, so " OK " passes; any other word, and an
// empty state, does not.
bool clientIsOk(const model::ClientConfig& client) {
  return client.authState.trimmed().toLower() == QLatin1String("ok");
}

}  // namespace

bool isPaired(const OptionalRuntime& runtime) { return pairingStatus(runtime) == PairingStatus::paired; }
bool isPairingPending(const OptionalRuntime& runtime) { return pairingStatus(runtime) == PairingStatus::pending; }

QList<model::ClientConfig> sortedClients(const OptionalRuntime& runtime, const QLocale& locale) {
  if (!runtime) return {};
  // The sort works on a copy, so the snapshot keeps the companion's own order.
  QList<model::ClientConfig> clients = runtime->clients;
  QCollator collator(locale);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // Stability matters for labels that compare equal, such as "Pi" and "pi": they stay in snapshot
  // order, where an unstable sort could swap their rows between two refreshes.
  std::stable_sort(clients.begin(), clients.end(), [&](const model::ClientConfig& a, const model::ClientConfig& b) {
    return collator.compare(a.label, b.label) < 0;
  });
  return clients;
}

// The last step needs the three before it, so it is met together with whichever of them comes
// last. With onboarding hidden, paired and no clients the count is 1 + 1 = 2; the first client
// adds both remaining steps and makes it 4. The result is therefore 0, 1, 2 or 4, never 3.
int completedSteps(bool showOnboarding, const OptionalRuntime& runtime) {
  const bool paired = isPaired(runtime);
  const bool hasClients = runtime && !runtime->clients.isEmpty();
  int steps = 0;
  if (!showOnboarding) ++steps;
  if (paired) ++steps;
  if (hasClients) ++steps;
  if (!showOnboarding && !isPairingPending(runtime) && paired && hasClients) ++steps;
  return steps;
}

QString quickStatusTitle(const OptionalHealth& health, const std::optional<QString>& errorMessage,
                         bool pairingPending) {
  // Before the first health summary the error alone decides between a failed start and one still
  // under way. Its presence counts, not its text, so a blank message also reads "Offline".
  if (!health) return errorMessage ? QStringLiteral("Offline") : QStringLiteral("Starting…");
  switch (health->status) {
    case CompanionHealthStatus::healthy: return QStringLiteral("Online");
    case CompanionHealthStatus::degraded: return QStringLiteral("Needs attention");
    case CompanionHealthStatus::setupRequired:
      return pairingPending ? QStringLiteral("Pairing in progress") : QStringLiteral("Setup required");
  }
  return QStringLiteral("Setup required");
}

StatusTint healthTint(const OptionalHealth& health, const std::optional<QString>& errorMessage) {
  // The same split as in quickStatusTitle: red goes with "Offline" and blue with "Starting…".
  if (!health) return errorMessage ? StatusTint::Red : StatusTint::Blue;
  switch (health->status) {
    case CompanionHealthStatus::healthy: return StatusTint::Green;
    case CompanionHealthStatus::degraded: return StatusTint::Orange;
    case CompanionHealthStatus::setupRequired: return StatusTint::Yellow;
  }
  return StatusTint::Yellow;
}

// Coarser than healthTint: waiting for the first summary, degraded and setup required all share
// orange, so green here means healthy and nothing else.
StatusTint menuBarStatusTint(const OptionalHealth& health, const std::optional<QString>& errorMessage) {
  if (!health) return errorMessage ? StatusTint::Red : StatusTint::Orange;
  return health->status == CompanionHealthStatus::healthy ? StatusTint::Green : StatusTint::Orange;
}

QString updateSummary(const UpdateInstallState& state, const ResolvedReleaseStatus& release) {
  using K = UpdateInstallState::Kind;
  // A running or failed update comes before the feed's verdict. Idle alone leaves the switch and
  // lets the release decide.
  switch (state.kind()) {
    case K::Downloading: return QStringLiteral("Downloading update");
    case K::Installing:
    case K::Relaunching: return QStringLiteral("Installing update");
    case K::Failed: return QStringLiteral("Update failed");
    case K::Checking: return QStringLiteral("Checking…");
    case K::Idle: break;
  }
  // Required is tested before available, because both flags can be set and the stricter wording
  // has to win.
  if (release.updateRequired) return QStringLiteral("Update required");
  if (release.updateAvailable) return QStringLiteral("Update available");
  return QStringLiteral("Up to date");
}

QString updateActionLabel(const UpdateInstallState& state, const ResolvedReleaseStatus& release) {
  using K = UpdateInstallState::Kind;
  switch (state.kind()) {
    // In the three working states the state's text is the version being installed, and it goes
    // into the label as it is.
    case K::Downloading: return QStringLiteral("Downloading ") + state.text() + QStringLiteral("…");
    case K::Installing: return QStringLiteral("Installing ") + state.text() + QStringLiteral("…");
    case K::Relaunching: return QStringLiteral("Relaunching ") + state.text() + QStringLiteral("…");
    case K::Failed:
      // A retry is offered only while the verdict still names an update. Without one, as when the
      // check itself failed, the action goes back to checking.
      return release.updateAvailable || release.updateRequired ? QStringLiteral("Retry Update…")
                                                                : QStringLiteral("Check for Updates…");
    case K::Checking: return QStringLiteral("Checking for Updates…");
    case K::Idle: break;
  }
  if (release.updateRequired) return QStringLiteral("Update Required…");
  if (release.updateAvailable) return QStringLiteral("Update Now…");
  return QStringLiteral("Check for Updates…");
}

QString updateStatusDetail(const UpdateInstallState& state, const ResolvedReleaseStatus& release) {
  using K = UpdateInstallState::Kind;
  switch (state.kind()) {
    case K::Downloading: return QStringLiteral("Downloading Velmarin Connect ") + state.text() + QStringLiteral(".");
    case K::Installing:
      return QStringLiteral("Preparing Velmarin Connect ") + state.text() + QStringLiteral(" for installation.");
    case K::Relaunching:
      return QStringLiteral("Finishing installation of Velmarin Connect ") + state.text() + QStringLiteral(".");
    case K::Failed:
      // For a failure the state's text is the message itself, not a version. It stands as the
      // whole sentence, and a blank one gives way to the fixed wording.
      return nilIfEmpty(state.text()).value_or(QStringLiteral("The last update attempt did not complete."));
    case K::Checking: return platform::onDesktop(QStringLiteral("Checking the Velmarin release feed for a newer macOS build."));
    case K::Idle: break;
  }
  if (release.updateRequired || release.updateAvailable)
    return QStringLiteral("Velmarin Connect ") + latestVersionText(release) + QStringLiteral(" is ready to install.");
  return platform::onDesktop(QStringLiteral("This Mac companion is up to date."));
}

// The working states keep the indicator up even when the verdict names no update. Checking and
// Failed do not raise it by themselves; with them it shows only if the release flags do.
bool showsMenuBarUpdateIndicator(const UpdateInstallState& state, const ResolvedReleaseStatus& release) {
  using K = UpdateInstallState::Kind;
  return release.updateAvailable || release.updateRequired || state.kind() == K::Downloading ||
         state.kind() == K::Installing || state.kind() == K::Relaunching;
}

QString connectionModeLabel(const OptionalHealth& health) {
  switch (connectionMode(health)) {
    case Mode::LocalAndRelay: return QStringLiteral("Local + Relay");
    case Mode::Local: return QStringLiteral("Local Only");
    case Mode::Relay: return QStringLiteral("Relay Only");
    case Mode::Connecting: return QStringLiteral("Connecting");
    case Mode::SetupRequired: return QStringLiteral("Setup Needed");
    case Mode::Offline: break;
  }
  return QStringLiteral("Offline");
}

// Both paths together are green, while either path alone is blue: reachable, but without the other
// to fall back on.
StatusTint connectionModeTint(const OptionalHealth& health) {
  switch (connectionMode(health)) {
    case Mode::LocalAndRelay: return StatusTint::Green;
    case Mode::Local:
    case Mode::Relay: return StatusTint::Blue;
    case Mode::Connecting: return StatusTint::Orange;
    case Mode::SetupRequired: return StatusTint::Yellow;
    case Mode::Offline: break;
  }
  return StatusTint::Secondary;
}

QString connectionModeDescription(const OptionalHealth& health) {
  switch (connectionMode(health)) {
    case Mode::LocalAndRelay:
      return platform::onDesktop(QStringLiteral(
          "Velmarin can reach this Mac directly on the same network and can fall back to the hosted relay remotely."));
    case Mode::Local:
      return platform::onDesktop(QStringLiteral(
          "This Mac is reachable on the same network right now. Remote relay access is not currently connected."));
    case Mode::Relay:
      return QStringLiteral(
          "Remote access is available through Velmarin’s hosted relay while the local path is not being advertised.");
    case Mode::Connecting: return QStringLiteral("The companion is bringing secure access online.");
    case Mode::SetupRequired:
      return platform::onDesktop(QStringLiteral("Finish pairing this Mac with Velmarin on Android to enable secure access."));
    case Mode::Offline: break;
  }
  return QStringLiteral("The companion is not currently reachable from Velmarin.");
}

// The notice comes first, then the error, then the connection mode. Each message is tested after
// cleaning, so a notice of spaces does not hide an error behind it.
QString dashboardSummaryText(const std::optional<QString>& noticeMessage, const std::optional<QString>& errorMessage,
                             const OptionalHealth& health) {
  if (auto notice = bannerMessageText(noticeMessage)) return *notice;
  if (auto error = bannerMessageText(errorMessage)) return *error;
  return connectionModeDescription(health);
}

namespace {

// False for text that draws nothing: spaces, and marks such as U+200F that
// only steer the direction of the text around them.
bool hasVisibleCharacter(const QString& text) {
  // The test goes by UTF-16 unit. An emoji is stored as two surrogates, which are neither format
  // nor control characters, so it counts as visible. Empty text gives false.
  return std::any_of(text.begin(), text.end(), [](QChar c) {
    return !c.isSpace() && c.category() != QChar::Other_Format && c.category() != QChar::Other_Control;
  });
}

}  // namespace

// Label, host and id are tried in that order, each judged after readableExcerpt. A label of a
// single U+200F with the host "nas" yields "nas"; if none of the three has a visible character,
// the result is empty.
QString clientLabelText(const model::ClientConfig& client) {
  // A label with nothing readable in it (control characters or direction marks
  // only) would leave the row without a name: the client's address names it instead.
  for (const QString* name : {&client.label, &client.host, &client.id})
    if (QString text = readableExcerpt(*name); hasVisibleCharacter(text)) return text;
  return QString();
}

std::optional<QString> clientErrorText(const model::ClientConfig& client) {
  // An absent error is treated as an empty one, so absent and blank both end as no error line.
  return nilIfEmpty(readableExcerpt(client.lastError.value_or(QString())));
}

std::optional<QString> bannerMessageText(const std::optional<QString>& message) {
  if (!message) return std::nullopt;
  return nilIfEmpty(readableExcerpt(*message));
}

QString relayStatusLabel(const OptionalRuntime& runtime) {
  switch (presence(runtime)) {
    case PresenceState::connected: return QStringLiteral("Connected");
    case PresenceState::connecting: return QStringLiteral("Connecting");
    case PresenceState::disconnected: break;
  }
  return QStringLiteral("Offline");
}

StatusTint relayStatusTint(const OptionalRuntime& runtime) {
  switch (presence(runtime)) {
    case PresenceState::connected: return StatusTint::Green;
    case PresenceState::connecting: return StatusTint::Orange;
    case PresenceState::disconnected: break;
  }
  return StatusTint::Secondary;
}

namespace {
// A bare machine word such as "macos_app_reset" is a reason code for logs, not a sentence for people.
bool isReasonCode(const QString& text) {
  // Compiled once and kept. It wants letters and digits joined by single separators, so a space
  // anywhere rules a text out: "read_failed" matches, "read_failed: timed out" does not.
  static const QRegularExpression code(QStringLiteral("^[A-Za-z0-9]+([_.:-][A-Za-z0-9]+)*$"));
  // The underscore is required as well, since the pattern alone would also match a plain word such
  // as "Timeout", which is still worth showing.
  return text.contains(u'_') && code.match(text).hasMatch();
}
}  // namespace

QString relayStatusDescription(const OptionalHealth& health, const OptionalRuntime& runtime) {
  // The health summary's error comes before the presence from the snapshot, so it shows even
  // beside a "Connected" label. A blank error or a reason code falls through to the sentence for
  // the presence.
  if (health)
    if (auto error = nilIfEmpty(health->connection.backendLastError); error && !isReasonCode(*error)) return *error;
  switch (presence(runtime)) {
    case PresenceState::connected:
      return QStringLiteral("Secure remote access through Velmarin’s hosted relay is online.");
    case PresenceState::connecting: return QStringLiteral("The companion is reconnecting to Velmarin’s hosted relay.");
    case PresenceState::disconnected: break;
  }
  return platform::onDesktop(QStringLiteral("Remote relay access is offline until this Mac reconnects."));
}

std::optional<QString> relayStatusDetail(const OptionalRuntime& runtime, const QLocale& locale,
                                         const QTimeZone& timeZone) {
  // The snapshot is tested before the time inside it, and both before the time is read on the next
  // line.
  if (!runtime || !runtime->backendStatus.lastConnectAt) return std::nullopt;
  const QDateTime& at = *runtime->backendStatus.lastConnectAt;
  if (isZeroTime(at)) return std::nullopt;
  return QStringLiteral("Last connected ") + shortTimeText(at, locale, timeZone) + QStringLiteral(".");
}

QString localAccessLabel(const OptionalRuntime& runtime, const OptionalHealth& health) {
  // A candidate address settles it, whatever the listener reports. A ready listener without
  // candidates is only halfway there, and localAccessTint, which never sees the health summary,
  // shows that as Secondary too.
  if (candidateCount(runtime) > 0) return QStringLiteral("Available");
  if (health && health->connection.localListenerReady) return QStringLiteral("Preparing");
  return QStringLiteral("Unavailable");
}

StatusTint localAccessTint(const OptionalRuntime& runtime) {
  return candidateCount(runtime) > 0 ? StatusTint::Green : StatusTint::Secondary;
}

QString localAccessDescription(const OptionalHealth& health, const OptionalRuntime& runtime) {
  // The listener's error goes first, so it replaces the sentence even while candidates make the
  // label read "Available".
  if (health)
    if (auto error = nilIfEmpty(health->connection.localLastError)) return *error;
  if (candidateCount(runtime) > 0) return platform::onDesktop(QStringLiteral("Devices on the same network can connect to this Mac directly."));
  return platform::onDesktop(QStringLiteral("This Mac is not currently advertising a direct local-network route."));
}

// Names the first candidate and counts the others. Three candidates starting with host "nas" and
// port 8080 give "nas:8080 plus 2 more addresses."; two give "plus 1 more address."; a single one
// gives "nas:8080" without a full stop.
std::optional<QString> localAccessDetail(const OptionalRuntime& runtime) {
  const qsizetype n = candidateCount(runtime);
  // This return also covers the absent snapshot, so the snapshot can be read below without another
  // test.
  if (n == 0) return std::nullopt;
  const auto& first = runtime->localNetwork.candidates.first();
  QString text = first.host + QLatin1Char(':') + QString::number(first.port);
  if (n >= 2) {
    const qsizetype more = n - 1;
    text += QStringLiteral(" plus ") + QString::number(more) + QStringLiteral(" more address") +
            (more == 1 ? QString() : QStringLiteral("es")) + QStringLiteral(".");
  }
  return text;
}

// "Not Paired" takes in every other status and the absent snapshot; the tint and the description
// below follow the same order.
QString pairingStatusLabel(const OptionalRuntime& runtime) {
  if (isPaired(runtime)) return QStringLiteral("Paired");
  if (isPairingPending(runtime)) return QStringLiteral("Waiting");
  return QStringLiteral("Not Paired");
}

StatusTint pairingStatusTint(const OptionalRuntime& runtime) {
  if (isPaired(runtime)) return StatusTint::Green;
  if (isPairingPending(runtime)) return StatusTint::Orange;
  return StatusTint::Secondary;
}

QString pairingStatusDescription(const OptionalRuntime& runtime) {
  if (isPaired(runtime)) return platform::onDesktop(QStringLiteral("This Mac is linked to Velmarin and ready to expose its clients."));
  if (isPairingPending(runtime))
    return QStringLiteral(
        "Approval is waiting in Velmarin on Android. The QR code, manual code, and expiry timer are shown in the "
        "pairing popup.");
  return platform::onDesktop(QStringLiteral("Start pairing here, then approve this Mac from Velmarin on Android."));
}

std::optional<QString> pairingStatusDetail(const OptionalRuntime& runtime) {
  // Being paired implies that a snapshot exists, which the read of the companion id on the next
  // line depends on.
  if (!isPaired(runtime)) return std::nullopt;
  if (auto id = nilIfEmpty(runtime->identity.companionId)) return QStringLiteral("Companion ID: ") + *id;
  return std::nullopt;
}

// An error outranks an "ok" auth state, and a blank error counts as none. Without an error, the
// state's own words are shown: "not_tested" reads "Not Tested".
QString clientStatusLabel(const model::ClientConfig& client) {
  const bool hasError = !isBlank(client.lastError);
  if (clientIsOk(client) && !hasError) return QStringLiteral("Reachable");
  if (hasError) return QStringLiteral("Needs Attention");
  if (client.authState.isEmpty()) return QStringLiteral("Unknown");
  return capitalisedWords(client.authState);
}

// Must keep the order of tests in clientStatusLabel, or a row's colour would contradict its words.
// A state other than ok without an error is not alarming and stays Secondary.
StatusTint clientStatusTint(const model::ClientConfig& client) {
  const bool hasError = !isBlank(client.lastError);
  if (clientIsOk(client) && !hasError) return StatusTint::Green;
  if (hasError) return StatusTint::Orange;
  return StatusTint::Secondary;
}

QString notAnsweringTitle() { return QStringLiteral("Not answering"); }

QString notAnsweringDescription() {
  return QStringLiteral("The companion is not answering. Restart it to bring secure access back.");
}

// Changes the given client in place, so the caller passes a copy if the result is still needed.
// Both fields have to go: an error left behind would still read "Needs Attention", and an "ok"
// left behind would read "Reachable".
void withheldTestResult(model::ClientConfig& client) {
  client.authState = QStringLiteral("unknown");
  client.lastError.reset();
}

QString settingsDisplayNamePreview(const QString& displayNameDraft) {
  // The draft passes through the same cleaning as other shown text, so a draft with nothing left
  // after it previews as the fallback name.
  return nilIfEmpty(readableExcerpt(displayNameDraft)).value_or(platform::onDesktop(QStringLiteral("This Mac")));
}

// The year is read in UTC. In a zone west of it the zero time falls on the last day of the year
// before and would no longer count as year 1.
bool isZeroTime(const QDateTime& time) { return time.isValid() && time.toUTC().date().year() == 1; }

QString shortTimeText(const QDateTime& time, const QLocale& locale, const QTimeZone& timeZone) {
  // The zone is applied before either format: 15:04 UTC shown in a zone two hours ahead reads
  // "17:04" in the C locale.
  const QDateTime local = time.toTimeZone(timeZone);
  if (locale.language() == QLocale::C) return local.toString(QStringLiteral("H:mm"));
  return locale.toString(local.time(), QLocale::ShortFormat);
}

}  // namespace vc::macos::app
