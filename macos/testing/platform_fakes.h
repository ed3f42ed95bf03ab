// Test doubles of the platform layers: scripted values, recorded calls.
#pragma once

#include "macos/platform/platform_services.h"

#include <QDir>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QSet>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

namespace vc::macos::testing {

namespace platform = vc::macos::platform;

// Preferences held in memory. Nothing reaches disk, so each instance starts empty and tests cannot
// affect one another through it.
class FakePreferences final : public platform::Preferences {
 public:
  // A missing key gives Undefined, which callers can tell apart from a stored null or false.
  QJsonValue value(const QString& key) const override {
    return m_values.contains(key) ? m_values.value(key) : QJsonValue(QJsonValue::Undefined);
  }
  // Inserting replaces an earlier value of the same key, of whatever kind.
  void setBool(const QString& key, bool value) override { m_values.insert(key, value); }
  // Only counted: a written value can be read back whether or not sync was called.
  void sync() override { ++syncCount; }
  // Any kind, for reading tests.
  void set(const QString& key, const QJsonValue& value) { m_values.insert(key, value); }

  int syncCount = 0;

 private:
  // Filled by setBool and set. QJsonObject drops a key when Undefined is inserted, so set can also
  // remove one.
  QJsonObject m_values;
};

// Everything under one temporary root.
class FakeAppFolders final : public platform::AppFolders {
 public:
  // The root is joined by plain concatenation, so pass it without a trailing slash. The folders
  // are only named here; the fake creates none of them.
  explicit FakeAppFolders(QString root) : m_root(std::move(root)) {}
  QString companionDataDirectory() const override { return m_root + QStringLiteral("/data/velmarin-connect"); }
  QString appDirectory() const override { return m_root + QStringLiteral("/data/Velmarin Connect"); }
  QString bundlePath() const override { return bundle.isEmpty() ? m_root + QStringLiteral("/Velmarin Connect.app") : bundle; }

  // While empty, bundlePath() gives a path under the root; any other text is returned as it is.
  QString bundle;

 private:
  QString m_root;
};

// Each getter reads its public field at call time, so a test can change a value midway and the
// next call sees it.
class FakeBundleInfo final : public platform::BundleInfo {
 public:
  std::optional<QString> shortVersion() const override { return shortVersionValue; }
  std::optional<QString> buildVersion() const override { return buildVersionValue; }
  std::optional<QString> shippedCompanionPath() const override { return shippedCompanion; }
  QImage logo() const override { return logoImage; }

  std::optional<QString> shortVersionValue = QStringLiteral("1.0.0");
  std::optional<QString> buildVersionValue = QStringLiteral("1");
  // Unset by default, so the tests that need a shipped companion must give its path.
  std::optional<QString> shippedCompanion;
  QImage logoImage;
};

// A scripted process list. Signalled processes vanish when the script says so.
class FakeProcessTable final : public platform::ProcessTable {
 public:
  // One scripted process, keyed by its pid in the map below.
  struct Entry {
    QString path;
    // When true, only Kill removes the entry, which lets a test drive a stop that has to escalate.
    bool ignoresTerm = false;
  };
  // Pids come out in ascending order, because std::map iterates by key.
  QList<qint64> allPids() const override {
    QList<qint64> pids;
    for (const auto& [pid, entry] : processes) pids.append(pid);
    return pids;
  }
  // nullopt stands for a pid that is not in the table, including one that a signal has already
  // removed.
  std::optional<QString> executablePath(qint64 pid) const override {
    const auto it = processes.find(pid);
    if (it == processes.end()) return std::nullopt;
    return it->second.path;
  }
  // Every call is counted, so a test can tell how many times the code polled for an exit.
  bool exists(qint64 pid) const override {
    ++existsChecks;
    return processes.count(pid) > 0;
  }
  // The signal is recorded even when the pid is unknown. A known process leaves the table at once,
  // so the next exists() call already returns false.
  void sendSignal(qint64 pid, platform::ProcessSignal signal) override {
    signals.append({pid, signal});
    const auto it = processes.find(pid);
    if (it == processes.end()) return;
    if (signal == platform::ProcessSignal::Kill || !it->second.ignoresTerm) processes.erase(it);
  }
  qint64 currentPid() const override { return ownPid; }

  std::map<qint64, Entry> processes;
  QList<QPair<qint64, platform::ProcessSignal>> signals;
  mutable int existsChecks = 0;
  // Not entered in the table: allPids() lists this pid only if the test adds an entry for it.
  qint64 ownPid = 1;
};

// Login item state that follows the calls: a successful register or unregister changes what
// status() returns next.
class FakeLoginItems final : public platform::LoginItems {
 public:
  int status() const override {
    ++statusReads;
    return statusValue;
  }
  // The call is recorded before the failure check, and a scripted failure leaves statusValue as it
  // was. unregisterApp() works the same way.
  platform::AppError registerApp() override {
    calls.append(QStringLiteral("register"));
    if (failure) return failure;
    statusValue = Enabled;
    return {};
  }
  platform::AppError unregisterApp() override {
    calls.append(QStringLiteral("unregister"));
    if (failure) return failure;
    statusValue = NotRegistered;
    return {};
  }

  int statusValue = NotRegistered;
  // Returned by both calls for as long as it holds an error; a default one lets them succeed.
  platform::AppError failure;
  QStringList calls;
  // Mutable because status() is const in the interface but must still count its reads.
  mutable int statusReads = 0;
};

// Only the computer name and the process host name are set at first. Clear or fill the optionals
// to choose which names a lookup finds.
class FakeSystemNames final : public platform::SystemNames {
 public:
  std::optional<QString> computerName() const override { return computer; }
  std::optional<QString> localizedHostName() const override { return localizedHost; }
  std::optional<QString> hostName() const override { return host; }
  std::optional<QString> localHostName() const override { return localHost; }
  QString processHostName() const override { return processHost; }

  std::optional<QString> computer = QStringLiteral("Test Computer");
  std::optional<QString> localizedHost;
  std::optional<QString> host;
  std::optional<QString> localHost;
  QString processHost = QStringLiteral("testhost");
};

// Opens nothing. URLs and paths are noted in call order, and a URL is noted even when openResult
// makes openUrl() report failure.
class FakeWorkspace final : public platform::Workspace {
 public:
  bool openUrl(const QUrl& url) override {
    opened.append(url);
    return openResult;
  }
  void revealFile(const QString& path) override { revealed.append(path); }

  QList<QUrl> opened;
  QStringList revealed;
  bool openResult = true;
};

// Policies and the other calls go to separate lists, so the order between a policy change and,
// say, a hide cannot be read back.
class FakeAppShell final : public platform::AppShell {
 public:
  void setActivationPolicy(platform::ActivationPolicy policy) override { policies.append(policy); }
  void hideApp() override { calls.append(QStringLiteral("hide")); }
  void closeTitledWindows() override { calls.append(QStringLiteral("closeTitledWindows")); }
  void activate() override { calls.append(QStringLiteral("activate")); }
  void setReopenHandler(std::function<void()> handler) override { reopen = std::move(handler); }

  QList<platform::ActivationPolicy> policies;
  QStringList calls;
  // The handler the code under test installed. It is empty until then, and calling an empty
  // std::function throws, so check it before playing a reopen.
  std::function<void()> reopen;
};

// Always the session's app; requestShow() plays a later launch.
class FakeSingleInstance final : public platform::SingleInstance {
 public:
  Claim claim() override { return Claim::First; }
  void setShowRequestHandler(std::function<void()> handler) override { onShow = std::move(handler); }
  // Does nothing until a handler is set; a request made earlier is dropped, not kept for later.
  void requestShow() const {
    if (onShow) onShow();
  }

  std::function<void()> onShow;
};

// Outcomes scripted per "host:port"; unscripted targets time out. Each probe
// may take a scripted time (real timer) to show ordering and limits.
class FakeConnectionProbe final : public platform::ConnectionProbe {
 public:
  // A delay equal to or above the probe's limit turns the result into a timeout, and outcome is
  // then ignored.
  struct Script {
    platform::ProbeOutcome outcome;
    std::chrono::milliseconds delay{0};
  };
  QCoro::Task<platform::ProbeOutcome> connect(QString host, quint16 port, std::chrono::milliseconds limit) override;

  // Scripting the same target again replaces the earlier script. The key must be built exactly as
  // connect() builds it, or the probe counts as unscripted.
  void script(const QString& host, quint16 port, platform::ProbeOutcome outcome, std::chrono::milliseconds delay = {}) {
    scripts.insert(host + u':' + QString::number(port), Script{std::move(outcome), delay});
  }

  QHash<QString, Script> scripts;
  // "host:port" of each probe, in order, with the limit it was given.
  QStringList probed;
  // Entry i belongs to entry i of probed; connect() appends to both together.
  QList<std::chrono::milliseconds> limits;
};

// Records what would be started; with runAttached it also starts it as an
// ordinary child that the test waits for.
class FakeDetachedLauncher final : public platform::DetachedLauncher {
 public:
  platform::AppError launch(const QString& program, const QStringList& arguments, const QString& outputFile) override;

  struct Launch {
    QString program;
    QStringList arguments;
    QString outputFile;
  };
  QList<Launch> launches;
  // While this holds an error, launch() returns it and starts nothing, even with runAttached set.
  platform::AppError failure;
  bool runAttached = false;
  // Owns the started children. An entry stays after its process has exited, so a test can still
  // read the exit code, and destroying the launcher ends those still running.
  std::vector<std::unique_ptr<QProcess>> children;
};

// Time stands still until a test assigns current, so results that depend on the time can be
// repeated.
class FakeClock final : public platform::Clock {
 public:
  QDateTime now() const override { return current; }
  QDateTime current = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
};

// Millisecond waits with the same counts as production.
platform::Timings fastTimings();

}  // namespace vc::macos::testing
