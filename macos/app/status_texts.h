// Every word and colour the app shows about the companion's state, as pure
// functions of the state object's stored values. The model's derived
// properties call these; tests call them directly with fixed inputs.
#pragma once

#include "macos/app/release_status.h"
#include "macos/app/status_tint.h"
#include "macos/app/update_install_state.h"
#include "macos/model/health_records.h"
#include "macos/model/runtime_records.h"

#include <QCollator>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace vc::macos::app {

using OptionalRuntime = std::optional<model::RuntimeSnapshot>;
using OptionalHealth = std::optional<model::HealthSummary>;

bool isPaired(const OptionalRuntime& runtime);
bool isPairingPending(const OptionalRuntime& runtime);
// The snapshot's clients by label, a stable, case-insensitive comparison of the locale.
QList<model::ClientConfig> sortedClients(const OptionalRuntime& runtime, const QLocale& locale);
int completedSteps(bool showOnboarding, const OptionalRuntime& runtime);

QString quickStatusTitle(const OptionalHealth& health, const std::optional<QString>& errorMessage, bool pairingPending);
StatusTint healthTint(const OptionalHealth& health, const std::optional<QString>& errorMessage);
StatusTint menuBarStatusTint(const OptionalHealth& health, const std::optional<QString>& errorMessage);

QString updateSummary(const UpdateInstallState& state, const ResolvedReleaseStatus& release);
QString updateActionLabel(const UpdateInstallState& state, const ResolvedReleaseStatus& release);
QString updateStatusDetail(const UpdateInstallState& state, const ResolvedReleaseStatus& release);
bool showsMenuBarUpdateIndicator(const UpdateInstallState& state, const ResolvedReleaseStatus& release);

QString connectionModeLabel(const OptionalHealth& health);
StatusTint connectionModeTint(const OptionalHealth& health);
QString connectionModeDescription(const OptionalHealth& health);
QString dashboardSummaryText(const std::optional<QString>& noticeMessage, const std::optional<QString>& errorMessage,
                             const OptionalHealth& health);

QString relayStatusLabel(const OptionalRuntime& runtime);
StatusTint relayStatusTint(const OptionalRuntime& runtime);
QString relayStatusDescription(const OptionalHealth& health, const OptionalRuntime& runtime);
// "Last connected " + short time + "."; none without a connection time, and
// none for the companion's zero time (year 1), which means "never".
std::optional<QString> relayStatusDetail(const OptionalRuntime& runtime, const QLocale& locale,
                                         const QTimeZone& timeZone);

QString localAccessLabel(const OptionalRuntime& runtime, const OptionalHealth& health);
StatusTint localAccessTint(const OptionalRuntime& runtime);
QString localAccessDescription(const OptionalHealth& health, const OptionalRuntime& runtime);
std::optional<QString> localAccessDetail(const OptionalRuntime& runtime);

QString pairingStatusLabel(const OptionalRuntime& runtime);
StatusTint pairingStatusTint(const OptionalRuntime& runtime);
QString pairingStatusDescription(const OptionalRuntime& runtime);
std::optional<QString> pairingStatusDetail(const OptionalRuntime& runtime);

// A client's label and its last error as a row shows them: one readable line
// each (readableExcerpt); a label with nothing readable gives way to the
// client's host; no error line for a blank error.
QString clientLabelText(const model::ClientConfig& client);
std::optional<QString> clientErrorText(const model::ClientConfig& client);
// A banner's message: one readable line of the error or notice as it came,
// nothing when blank.
std::optional<QString> bannerMessageText(const std::optional<QString>& message);

// One client's row: "Reachable", "Needs Attention" or its auth state in words.
QString clientStatusLabel(const model::ClientConfig& client);
StatusTint clientStatusTint(const model::ClientConfig& client);

// What shows in place of the companion's live state while it does not answer.
QString notAnsweringTitle();
QString notAnsweringDescription();
// Drops a client's last test result (it reads "Unknown"), for a companion
// that no longer answers for it.
void withheldTestResult(model::ClientConfig& client);

// The settings preview of the name: the trimmed draft, else "This Mac".
QString settingsDisplayNamePreview(const QString& displayNameDraft);

// The companion's "never" is its zero time; any instant in year 1 counts as absent.
bool isZeroTime(const QDateTime& time);
// Short time in the locale; "H:mm" where the locale is C (which would show seconds).
QString shortTimeText(const QDateTime& time, const QLocale& locale, const QTimeZone& timeZone);

}  // namespace vc::macos::app
