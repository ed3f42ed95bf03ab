/*
 * Implements the fakes whose work goes beyond storing a value, plus a set of shortened waits. The
 * probe looks its target up in a table of scripts and sleeps on a real timer, so tests using it
 * need a running event loop. The launcher records each request first and then fails, starts a real
 * child process or does nothing, depending on its public fields.
 */
#include "macos/testing/platform_fakes.h"

#include <qcoro/qcorotimer.h>

namespace vc::macos::testing {

QCoro::Task<platform::ProbeOutcome> FakeConnectionProbe::connect(QString host, quint16 port,
                                                                  std::chrono::milliseconds limit) {
  const QString key = host + u':' + QString::number(port);
  // Recorded before the first suspension, so the lists show the order in which probes started, not
  // the order in which they finished.
  probed.append(key);
  limits.append(limit);
  const auto it = scripts.constFind(key);
  if (it == scripts.constEnd()) {
    co_await QCoro::sleepFor(limit);
    co_return platform::ProbeOutcome{platform::ProbeOutcome::Kind::TimedOut, {}};
  }
  // A copy, because a test may change the table while this coroutine sleeps, which would leave the
  // iterator dangling.
  const Script s = it.value();
  // The wait never exceeds the limit: a 300 ms script probed with a 200 ms limit sleeps 200 ms and
  // then reports TimedOut, whatever outcome it holds.
  if (s.delay.count() > 0) co_await QCoro::sleepFor(std::min(s.delay, limit));
  if (s.delay >= limit) co_return platform::ProbeOutcome{platform::ProbeOutcome::Kind::TimedOut, {}};
  co_return s.outcome;
}

platform::AppError FakeDetachedLauncher::launch(const QString& program, const QStringList& arguments,
                                                const QString& outputFile) {
  // Noted before the failure check, so refused launches are in the list too.
  launches.append({program, arguments, outputFile});
  if (failure) return failure;
  if (runAttached) {
    auto child = std::make_unique<QProcess>();
    child->setProgram(program);
    child->setArguments(arguments);
    // Both streams append to one file, so neither truncates what the other or an earlier launch
    // wrote.
    child->setStandardOutputFile(outputFile, QIODevice::Append);
    child->setStandardErrorFile(outputFile, QIODevice::Append);
    child->start();
    if (!child->waitForStarted()) return platform::AppError::system(child->errorString());
    // Kept alive here, because destroying a QProcess kills a child that is still running.
    children.push_back(std::move(child));
  }
  return {};
}

platform::Timings fastTimings() {
  platform::Timings t;
  using std::chrono::milliseconds;
  t.apiRequestLimit = milliseconds(2000);
  t.healthPollPause = milliseconds(25);
  // With this 10 ms pause the 500 checks below add up to 5 s; change the two together.
  t.stopCheckPause = milliseconds(10);
  t.killedExitChecks = 500;  // the same five seconds at most: a loaded machine reaps slowly
  t.runtimeVersionLimit = milliseconds(2000);
  t.lanProbeLimit = milliseconds(200);
  t.feedRequestLimit = milliseconds(2000);
  t.feedIdleLimit = milliseconds(2000);
  t.feedTotalLimit = milliseconds(3000);
  t.downloadIdleLimit = milliseconds(300);
  t.downloadTotalLimit = milliseconds(1500);
  t.noticeDuration = milliseconds(45);
  t.refreshInterval = milliseconds(100);
  t.updateCheckInterval = milliseconds(1000);
  t.relaunchPause = milliseconds(5);
  t.countdownTick = milliseconds(10);
  return t;
}

}  // namespace vc::macos::testing
