// How long the window's event loop stalls while the views take in a refresh:
// a 1 ms timer records the longest gap between its ticks while one state
// change and the layout and painting it causes run. Prints one line per case.
//
//   vc_app_stall_bench [--clients N]
#include "macos/app/companion_app_model.h"
#include "macos/app/testing/model_test_access.h"
#include "macos/app/testing/app_fakes.h"
#include "macos/testing/widget_test_support.h"
#include "macos/dashboard/dashboard_window_view.h"
#include "macos/settings/settings_window_view.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

using namespace vc::macos;

// The longest time between two ticks of a 1 ms timer while `change` and what
// it causes run; the loop spins `settle` afterwards so queued layouts count.
double longestStallMs(const std::function<void()>& change, std::chrono::milliseconds settle) {
  QElapsedTimer clock;
  // Starts at zero, the moment the clock starts, so a late first tick counts as a gap too.
  qint64 last = 0;
  qint64 longest = 0;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    // A blocked loop delivers no ticks, so the stall shows up as one late tick: with ticks at 5 ms
    // and then 47 ms, the gap recorded is 42 ms.
    longest = std::max(longest, now - last);
    last = now;
  });
  QEventLoop loop;
  clock.start();
  probe.start(1);
  // The delay lets the probe start ticking before the change runs inside the loop.
  QTimer::singleShot(5, change);
  // The settle time is counted from here, not from the end of the change.
  QTimer::singleShot(settle, &loop, &QEventLoop::quit);
  loop.exec();
  // Nanoseconds to milliseconds.
  return longest / 1e6;
}

// Builds a whole snapshot for each refresh, with the pairing status set alike in both places that
// hold it, so cases differ just in the clients and the name passed in.
model::RuntimeSnapshot runtimeWith(QList<model::ClientConfig> clients, QString displayName = "Studio Mac") {
  model::RuntimeSnapshot runtime;
  runtime.state = QStringLiteral("running");
  runtime.identity.displayName = std::move(displayName);
  runtime.identity.agentVersion = QStringLiteral("1.4.0");
  runtime.identity.pairing.status = model::PairingStatus::paired;
  runtime.backendStatus.pairingStatus = model::PairingStatus::paired;
  runtime.clients = std::move(clients);
  return runtime;
}

QList<model::ClientConfig> manyClients(int count) {
  QList<model::ClientConfig> clients;
  for (int i = 0; i < count; ++i)
    clients.append(testing::client(QStringLiteral("id-%1").arg(i), QStringLiteral("Client %1").arg(i, 6, 10, QChar(u'0')),
                                   model::ClientType(i % 3), QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250),
                                   8000 + i % 1000, false, QStringLiteral("ok")));
  return clients;
}

// A torrent client's HTTP 500 page the companion stored as its error: 300 KB, many lines.
QString longErrorText() {
  // The loop stops at the first whole line that reaches 307200 characters, so the text can run
  // slightly over.
  QString text = QStringLiteral("HTTP 500: ");
  while (text.size() < 300 * 1024) text += QStringLiteral("<p>Internal Server Error while reading the torrent list</p>\n");
  return text;
}

// The longest stall a person does not notice during a refresh.
constexpr double kGoalMs = 50;

// Cases without a goal print just their time. The comparison is strict, so exactly 50 ms is a
// miss, and a miss changes the printed line but not the exit code.
void report(const char* name, double ms, bool goal = false) {
  std::printf("%-52s %8.1f ms%s\n", name, ms, goal ? (ms < kGoalMs ? "  goal < 50 ms: met" : "  goal < 50 ms: MISSED") : "");
}

}  // namespace

int main(int argc, char** argv) {
  // The environment has to be set before the QApplication is built, since Qt picks its platform
  // plugin there. A platform chosen by the caller is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Home and the XDG directories point into a temporary directory, which keeps lookups through
  // these variables away from the user's own files. It is declared first, so it is removed after
  // everything below is destroyed.
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
  qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QCommandLineParser parser;
  QCommandLineOption clientsOption(QStringLiteral("clients"), QStringLiteral("Clients in the long list."),
                                   QStringLiteral("n"), QStringLiteral("1000"));
  parser.addOption(clientsOption);
  parser.process(application);
  // Text that is not a number converts to 0, which becomes 1 here, so the list cases have at least
  // one client.
  const int count = std::max(1, parser.value(clientsOption).toInt());
  const auto settle = std::chrono::milliseconds(300);

  testing::FakeAppEnvironment env;
  env.timings.noticeDuration = std::chrono::hours(1);
  std::unique_ptr<app::CompanionAppModel> model = env.makeModel();
  stage(*model).setHasCompletedGuidedExperience(true);
  stage(*model).setRuntime(runtimeWith({}));
  dashboard::DashboardWindowView dashboard(*model);
  dashboard.resize(1120, 900);
  dashboard.show();
  // An empty change with its result thrown away: the window's first layout and painting happen
  // here and not in the first measured case.
  longestStallMs([] {}, settle);

  QList<model::ClientConfig> clients = manyClients(count);
  const QByteArray first = QStringLiteral("dashboard: first refresh, %1 clients").arg(count).toUtf8();
  report(first.constData(), longestStallMs([&] { stage(*model).setRuntime(runtimeWith(clients)); }, settle), true);
  // Changes clients 0, 100, 200 and so on: 10 of the default 1000. The others stay equal to the
  // previous refresh, so this shows what a small change costs in a long list.
  for (int i = 0; i < clients.size(); i += 100) clients[i].lastError = QStringLiteral("timeout");
  const QByteArray next = QStringLiteral("dashboard: next refresh, %1 clients, 1% changed").arg(count).toUtf8();
  report(next.constData(), longestStallMs([&] { stage(*model).setRuntime(runtimeWith(clients)); }, settle), true);
  report("dashboard: back to no clients", longestStallMs([&] { stage(*model).setRuntime(runtimeWith({})); }, settle));

  const QString error = longErrorText();
  QList<model::ClientConfig> one = manyClients(1);
  one[0].lastError = error;
  report("dashboard: one client with a 300 KB error", longestStallMs([&] { stage(*model).setRuntime(runtimeWith(one)); }, settle),
         true);
  // Sends equal content a second time, to show what a refresh costs when nothing in it is new.
  report("dashboard: the same refresh again", longestStallMs([&] { stage(*model).setRuntime(runtimeWith(one)); }, settle), true);
  report("dashboard: a 300 KB banner", longestStallMs([&] { stage(*model).setErrorMessage(error); }, settle));
  // The banner is cleared and the dashboard hidden before the settings window is measured, so that
  // their painting stays out of its figure.
  stage(*model).setErrorMessage(std::nullopt);
  dashboard.hide();

  settings::SettingsWindowView settings(*model);
  settings.resize(900, 800);
  settings.show();
  longestStallMs([] {}, settle);
  // One unbroken word, which offers no space to wrap at.
  const QString longLabel = QString(100 * 1024, u'W');
  QList<model::ClientConfig> labelled = manyClients(1);
  labelled[0].label = longLabel;
  report("settings: a 100 KB name and client label",
         longestStallMs([&] { stage(*model).setRuntime(runtimeWith(labelled, longLabel)); }, settle));
  return 0;
}
