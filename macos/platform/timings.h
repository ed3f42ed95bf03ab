// Every wait and pause of the app in one record, and the clock, so tests run
// the same code with millisecond waits and a settable time.
#pragma once

#include <QDateTime>

#include <chrono>

namespace vc::macos::platform {

using std::chrono::milliseconds;

struct Timings {
  // Admin API client: inactivity and total limit of one request.
  milliseconds apiRequestLimit{5000};
  // Process controller: pause between "/healthz" polls and how many.
  milliseconds healthPollPause{250};
  int healthPollAttempts = 40;
  // Process controller: checks after a signal before SIGKILL, then checks
  // until a killed process is gone (it always ends; this only bounds the wait).
  milliseconds stopCheckPause{100};
  int stopChecks = 10;
  int killedExitChecks = 50;
  // Process controller: the version request to "/v1/runtime".
  milliseconds runtimeVersionLimit{60000};
  // Local-network warm-up: one TCP probe.
  milliseconds lanProbeLimit{4000};
  // Release feed: per request, idle, whole transfer.
  milliseconds feedRequestLimit{10000};
  milliseconds feedIdleLimit{10000};
  milliseconds feedTotalLimit{15000};
  // Update download: no bytes for this long, or a transfer longer than the
  // total, fails the download.
  milliseconds downloadIdleLimit{60000};
  milliseconds downloadTotalLimit{30LL * 60 * 1000};
  // State object: notice shown, refresh loop, update-check loop, pause before relaunch.
  milliseconds noticeDuration{4500};
  milliseconds refreshInterval{10000};
  milliseconds updateCheckInterval{21600LL * 1000};
  milliseconds relaunchPause{500};
  // Pairing popup countdown tick.
  milliseconds countdownTick{1000};

  static Timings production() { return {}; }
};

// Wall-clock time for everything the user sees as a time.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
};

}  // namespace vc::macos::platform
