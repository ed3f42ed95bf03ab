// The admin API client against the real companion built by this repository,
// started on a free loopback port with a fresh data folder, and the
// hosted-service double standing in for the service while pairing begins.
#include "macos/model/companion_api.h"
#include "macos/testing/await_task.h"

#include <qcoro/qcorotimer.h>

#include "companion/testing/hosted_service/hosted_double.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace vc::macos::model {
namespace {

using vc::macos::testing::awaitTask;
using namespace std::chrono_literals;

// Waits without blocking the event loop the client needs.
QCoro::Task<bool> pause(std::chrono::milliseconds ms) {
  // The coroutine is suspended here while the event loop runs on, so sockets and process
  // notifications are still served during the wait.
  co_await QCoro::sleepFor(ms);
  // The value means nothing and callers drop it.
  co_return true;
}

// Owns one companion process together with its data folder, log and port. Call start first; the
// address, log and exit code describe that run.
class CompanionProgram {
 public:
  // Starts `run` as the app does, on a free port (a few tries: a port found
  // free may be taken before the companion binds it).
  bool start(const QStringList& extraArgs) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      // No port is given, so the system picks a free one.
      QTcpServer probe;
      if (!probe.listen(QHostAddress::LocalHost)) return false;
      m_port = probe.serverPort();
      // The port must be released before the companion can bind it, which opens the short gap the
      // retries are for.
      probe.close();
      m_process = std::make_unique<QProcess>();
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert(QStringLiteral("VELMARIN_CONNECT_COMMAND_NAME"), QStringLiteral("velmarin-connect"));
      m_process->setProcessEnvironment(env);
      m_process->setProcessChannelMode(QProcess::MergedChannels);
      // Appending keeps the output of a failed attempt in the log when the next attempt starts, so
      // a final failure shows them together.
      m_process->setStandardOutputFile(m_data.filePath(QStringLiteral("companion.log")), QIODevice::Append);
      // The arguments go as a list, without a shell, so "Test Mac" stays one argument. The macro
      // must be a string literal, because QStringLiteral works on the literal itself. The tests
      // later look for these same values in the snapshot.
      m_process->start(QStringLiteral(VC_COMPANION_PROGRAM),
                       QStringList{"run", "-data-dir", m_data.path(), "-platform", "linux_desktop", "-host-name",
                                   "Test Mac", "-agent-version", "9.9.9", "-admin-listen", listenAddress()} +
                           extraArgs);
      // A program that cannot be launched ends the attempts at once, as another port would not
      // change that.
      if (!m_process->waitForStarted(5000)) return false;
      if (waitUntilAnswering()) return true;
      // The old process has to be gone before the next attempt, since each one uses the same data
      // folder.
      stop();
    }
    return false;
  }

  // Runs before the members are destroyed, so the process has been stopped by the time its folder
  // is removed.
  ~CompanionProgram() { stop(); }

  // Does nothing when no process was started or it has already ended, so calling it by hand and
  // again from the destructor is fine. Asks politely first and waits up to 10 s, then kills and
  // waits up to 5 s more.
  void stop() {
    if (!m_process || m_process->state() == QProcess::NotRunning) return;
    m_process->terminate();
    if (!m_process->waitForFinished(10000)) {
      m_process->kill();
      m_process->waitForFinished(5000);
    }
  }

  // Needs an earlier start, as m_process is null until then, and has meaning only once the process
  // has ended.
  int exitCode() const { return m_process->exitCode(); }
  QString listenAddress() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
  QUrl baseUrl() const { return QUrl(QStringLiteral("http://") + listenAddress()); }
  QString dataDir() const { return m_data.path(); }
  // Gives an empty string when the log cannot be opened, which keeps failure messages usable
  // before anything was written.
  QString log() const {
    QFile f(m_data.filePath(QStringLiteral("companion.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

 private:
  // Polls the health route up to 200 times with 50 ms between tries, about 10 s of pauses plus the
  // requests. It stops early when the process dies, for instance because its port was taken. The
  // process state stays current because awaitTask runs the event loop.
  bool waitUntilAnswering() {
    const CompanionAPI api(baseUrl());
    for (int i = 0; i < 200 && m_process->state() == QProcess::Running; ++i) {
      // healthcheck yields an AppError that tests false when nothing went wrong, so the negation
      // means success.
      if (!awaitTask(api.healthcheck())) return true;
      awaitTask(pause(50ms));
    }
    return false;
  }

  // Declared before m_process so that it is destroyed after it.
  QTemporaryDir m_data;
  quint16 m_port = 0;
  std::unique_ptr<QProcess> m_process;
};

// Right after a start the snapshot's pairing status is still empty, which the
// app refuses; the first readable snapshot follows the supervisor's first pass.
Result<RuntimeSnapshot> firstReadableSnapshot(const CompanionAPI& api) {
  // The loop ends inside its body: at most 201 requests with 200 pauses between them, about 10 s
  // of waiting. The last failure is returned rather than dropped, so the caller's assertion can
  // print it.
  for (int i = 0;; ++i) {
    Result<RuntimeSnapshot> snapshot = awaitTask(api.runtimeSnapshot());
    if (snapshot.ok() || i == 200) return snapshot;
    awaitTask(pause(50ms));
  }
}

// Names its argument twice, so pass a variable and not a call, which would run again on failure.
// Like other ASSERT macros it returns from the function, so it fits only in functions returning
// void.
#define ASSERT_OK(result) ASSERT_TRUE((result).ok()) << (result).error().message().toStdString()

// One companion lives through the whole test and each step builds on the state left by the one
// before: start, save, probe, refusals, delete, rename, pair, cancel, stop. Moving a step changes
// what later ones should find.
TEST(CompanionApiCompanionTest, ReadsEveryRecordAndDrivesEveryRoute) {
  // Created before the companion, so it is destroyed after it and the companion has its service
  // for as long as it runs.
  auto hosted = vc::testing::HostedDouble::Start();
  ASSERT_TRUE(hosted.ok()) << hosted.error().Text();
  CompanionProgram companion;
  ASSERT_TRUE(companion.start({"-backend-api-base", QString::fromStdString((*hosted)->BaseUrl())})) << companion.log().toStdString();
  const CompanionAPI api(companion.baseUrl());

  const auto snapshot = firstReadableSnapshot(api);
  ASSERT_OK(snapshot);
  EXPECT_EQ(snapshot->state, "running");
  EXPECT_EQ(snapshot->dbPath, companion.dataDir() + "/velmarin-connect.db");
  EXPECT_EQ(snapshot->identity.platform, "linux_desktop");
  EXPECT_EQ(snapshot->identity.agentVersion, "9.9.9");
  EXPECT_EQ(snapshot->identity.displayName, "Test Mac");
  EXPECT_EQ(snapshot->identity.pairing.status, PairingStatus::unpaired);
  EXPECT_EQ(snapshot->admin.listenAddress, companion.listenAddress());
  EXPECT_EQ(snapshot->backend.apiBaseUrl, QString::fromStdString((*hosted)->BaseUrl()));
  EXPECT_EQ(snapshot->registeredAdapters.size(), 3);
  EXPECT_TRUE(snapshot->clients.isEmpty());
  EXPECT_EQ(snapshot->backendStatus.pairingStatus, PairingStatus::unpaired);

  const auto health = awaitTask(api.healthSummary());
  ASSERT_OK(health);
  EXPECT_EQ(health->pairing.status, PairingStatus::unpaired);
  ASSERT_TRUE(health->connection.lastConnectAt);  // the companion's "never" is year 1
  // A set optional therefore does not prove there ever was a connection; the year has to be looked
  // at too.
  EXPECT_EQ(health->connection.lastConnectAt->date().year(), 1);

  const auto events = awaitTask(api.diagnostics(20));
  ASSERT_OK(events);
  ASSERT_FALSE(events->isEmpty());
  EXPECT_TRUE(QRegularExpression("^[0-9]+$").match(events->first().id).hasMatch()) << events->first().id.toStdString();
  EXPECT_EQ(events->last().code, "runtime.started");

  // A client on a loopback port where nothing listens: saved, probed unreachable, removed.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  ClientConfig draft;
  draft.label = "Local qBittorrent";
  draft.type = ClientType::qbittorrent;
  // The fallback passed in is lan, yet the saved record is expected to be local: the loopback
  // address outweighs the fallback.
  draft.hostKind = inferredHostKind("127.0.0.1", HostKind::lan);
  draft.host = "127.0.0.1";
  // Read before close, because a server that no longer listens reports port 0.
  draft.port = closed.serverPort();
  draft.username = "admin";
  closed.close();
  const auto saved = awaitTask(api.saveClient(draft));
  ASSERT_OK(saved);
  // The draft had no id, so these 16 hex digits come from the companion.
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{16}$").match(saved->id).hasMatch()) << saved->id.toStdString();
  EXPECT_EQ(saved->authState, "unknown");
  EXPECT_EQ(saved->hostKind, HostKind::local);
  const auto withClient = awaitTask(api.runtimeSnapshot());
  ASSERT_OK(withClient);
  ASSERT_EQ(withClient->clients.size(), 1);
  EXPECT_EQ(withClient->clients[0].id, saved->id);
  EXPECT_EQ(withClient->clients[0].label, "Local qBittorrent");

  const auto probed = awaitTask(api.probeClients(saved->id));
  ASSERT_OK(probed);
  ASSERT_EQ(probed->size(), 1);
  // The probe as an operation succeeds; that the client cannot be reached is told in its record.
  EXPECT_EQ(probed->at(0).authState, "unreachable");
  EXPECT_TRUE(probed->at(0).lastError.has_value());
  const auto rolledUp = awaitTask(api.healthSummary());
  ASSERT_OK(rolledUp);
  EXPECT_EQ(rolledUp->clients.total, 1);
  ASSERT_EQ(rolledUp->clients.clients.size(), 1);
  EXPECT_EQ(rolledUp->clients.clients[0].authState, "unreachable");

  // The companion's refusals reach the caller as its own sentences.
  EXPECT_EQ(awaitTask(api.deleteClient("")).message(), "client_id is required");
  EXPECT_EQ(awaitTask(api.deleteClient("nope")).message(), "client nope not found");
  EXPECT_EQ(awaitTask(api.updateDisplayName("")).message(), "name is required");
  // Two characters are too few. The six of "abc123" are accepted further down and come back in
  // upper case with a hyphen after the third, as "ABC-123".
  EXPECT_EQ(awaitTask(api.pairingLink("ab")).error().message(), "pairing code must be 6 letters or digits");
  EXPECT_EQ(awaitTask(api.probeClients("nope")).error().message(), "client nope is not configured");
  ClientConfig hostless = draft;
  // An id is set so that the refusal can name the client.
  hostless.id = "abc";
  hostless.host = "";
  EXPECT_EQ(awaitTask(api.saveClient(hostless)).error().message(), "client abc host is required");

  // These calls return just an error, so false means the companion accepted them.
  EXPECT_FALSE(awaitTask(api.deleteClient(saved->id)));
  EXPECT_FALSE(awaitTask(api.updateDisplayName("Studio Mac")));
  const auto renamed = awaitTask(api.runtimeSnapshot());
  ASSERT_OK(renamed);
  EXPECT_TRUE(renamed->clients.isEmpty());
  EXPECT_EQ(renamed->identity.displayName, "Studio Mac");

  const auto link = awaitTask(api.pairingLink("abc123"));
  ASSERT_OK(link);
  EXPECT_EQ(link->code, "ABC-123");
  EXPECT_EQ(link->source, "companion_pair_link");
  EXPECT_TRUE(link->qrImageUrl.startsWith("/v1/pairing/qr?code=")) << link->qrImageUrl.toStdString();

  // Pairing begins at the double; the code shows in the snapshot and gives a link.
  const auto begun = awaitTask(api.beginPairing(" Pair Mac "));
  ASSERT_OK(begun);
  EXPECT_EQ(begun->status, PairingStatus::pending);
  ASSERT_TRUE(begun->code.has_value());
  EXPECT_TRUE(begun->expiresAt.has_value());
  const auto pending = awaitTask(api.runtimeSnapshot());
  ASSERT_OK(pending);
  EXPECT_EQ(pending->identity.pairing.code, begun->code);
  // The spaces around the name are gone, and beginning to pair has replaced the earlier "Studio
  // Mac".
  EXPECT_EQ(pending->identity.displayName, "Pair Mac");
  const auto pendingLink = awaitTask(api.pairingLink(*begun->code));
  ASSERT_OK(pendingLink);
  EXPECT_TRUE(pendingLink->webUrl.startsWith("https://")) << pendingLink->webUrl.toStdString();
  const auto cancelled = awaitTask(api.resetPairing("macos_app_cancel_pairing"));
  ASSERT_OK(cancelled);
  EXPECT_EQ(cancelled->status, PairingStatus::unpaired);
  // Cancelling must take the code away along with the pending status, or a dead code would still
  // be shown.
  EXPECT_EQ(cancelled->code, std::nullopt);

  // Shows the companion still answers, so the failure below can be put down to the stop.
  EXPECT_FALSE(awaitTask(api.healthcheck()));
  companion.stop();
  EXPECT_EQ(companion.exitCode(), 0);
  // Stopped: the transport's own failure, well within the time limit.
  QElapsedTimer clock;
  clock.start();
  const AppError gone = awaitTask(api.healthcheck());
  // System marks a failure of the connection, as opposed to CompanionAPI, which marks a refusal by
  // a companion that answered.
  EXPECT_EQ(gone.domain(), platform::ErrorDomain::System);
  EXPECT_LT(clock.elapsed(), 5000);
  // Reached after failed EXPECT checks; a failed ASSERT returns earlier and skips it.
  if (HasFailure()) std::cerr << companion.log().toStdString();
}

}  // namespace
}  // namespace vc::macos::model
