// The dashboard window once against the real companion built here: ten
// clients of the three types added through the editor (a real qBittorrent and
// a real Transmission daemon, the rest on closed loopback ports), every row
// shown, Test All updating them, an edit that leaves the password empty
// keeping the stored one, a removal taking the row away at once, and bad
// input refused before and after sending.
#include "companion/testing/daemons/daemon.h"
#include "macos/app/testing/model_test_access.h"
#include "companion/testing/hosted_service/hosted_double.h"
#include "macos/app/companion_app_model.h"
#include "macos/app/testing/app_fakes.h"
#include "macos/components/companion_status_pill.h"
#include "macos/components/companion_text.h"
#include "macos/testing/widget_test_support.h"
#include "macos/dashboard/client_editor_sheet.h"
#include "macos/dashboard/companion_status_banner.h"
#include "macos/dashboard/dashboard_client_row.h"
#include "macos/dashboard/dashboard_clients_section.h"
#include "macos/dashboard/dashboard_window_view.h"
#include "macos/dashboard/operational_dashboard_view.h"
#include "macos/onboarding/client_row_list.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace vc::macos::dashboard {
namespace {

using model::ClientType;
using vc::macos::testing::findShown;
using vc::macos::testing::saveScreenshot;
using vc::macos::testing::settleLayouts;
using vc::macos::testing::showAt;

// Port 0 lets the system pick a free port. The server closes when the function returns, so the
// companion can listen on that number, and a client pointed at one that nobody took finds no one
// answering.
quint16 freePort() {
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  return server.serverPort();
}

// The companion as the app runs it, on a private port and data folder, its
// hosted service the local double; stopped and reaped by the destructor.
class CompanionProcess {
 public:
  // Environment, channel mode and log file must be set before start to have an effect. Both home
  // variables point into the given folder, which keeps the user's own settings out of the run, and
  // the three backend addresses lead to the local double. Output and errors go to one log file
  // there.
  CompanionProcess(const QString& home, quint16 port, const std::string& doubleBase, int doublePort) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    QDir().mkpath(home + "/config");
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(home + "/companion.log");
    const QString base = QString::fromStdString(doubleBase);
    m_process.start(QStringLiteral(VC_COMPANION_PROGRAM),
                    {"run", "-data-dir", home + "/data", "-admin-listen", QStringLiteral("127.0.0.1:%1").arg(port),
                     "-platform", "linux_desktop", "-host-name", "Dashboard Test", "-backend-api-base", base,
                     "-backend-presence-url", QStringLiteral("ws://127.0.0.1:%1/v1/presence/ws").arg(doublePort),
                     "-backend-jwks-url", base + "/.well-known/jwks.json"});
  }
  // Asks the process to end and gives it ten seconds, then kills it and waits up to five more.
  // Without the waits the QProcess could be destroyed while its program still runs.
  ~CompanionProcess() {
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
      m_process.kill();
      m_process.waitForFinished(5000);
    }
  }
  // True once the program has been launched, which does not mean that it answers requests yet;
  // SetUp polls for that.
  bool started() { return m_process.waitForStarted(10000); }

 private:
  QProcess m_process;
};

// What one client's editor form is filled with; the host is the same for all and set by
// addThroughTheEditor.
struct ClientInput {
  QString label;
  ClientType type;
  quint16 port;
  QString username;
  QString password;
};

// Runs the real window and model against a real companion process. Tests act through widgets, wait
// with idle, and then read rows, banner and model.
class DashboardAgainstTheCompanion : public ::testing::Test {
 protected:
  // The order matters: the double must run before the companion, which is given its addresses, and
  // the model needs the companion's port. The window comes last, when a snapshot has been read and
  // the guided setup is marked as finished.
  void SetUp() override {
    m_hosted = vc::testing::HostedDouble::Start();
    ASSERT_TRUE(m_hosted.ok()) << m_hosted.error().Text();
    m_qbittorrent = vc::testing::Daemon::Start(vc::testing::DaemonKind::kQBittorrent);
    ASSERT_TRUE(m_qbittorrent.ok()) << m_qbittorrent.error().Text();
    m_transmission = vc::testing::Daemon::Start(vc::testing::DaemonKind::kTransmission);
    ASSERT_TRUE(m_transmission.ok()) << m_transmission.error().Text();

    const quint16 port = freePort();
    m_companion = std::make_unique<CompanionProcess>(m_home.path(), port, (*m_hosted)->BaseUrl(), (*m_hosted)->Port());
    ASSERT_TRUE(m_companion->started());
    m_env.companionUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    m_env.timings.noticeDuration = std::chrono::milliseconds(600000);  // notices stay to be read
    m_model = m_env.makeModel();
    // A readable snapshot comes once the companion's supervisor has run.
    bool readable = false;
    // refresh gives back a value on failure and none on success, hence the negation. Up to 100
    // tries with pauses of 100 ms allow about ten seconds, plus the time of the requests
    // themselves.
    for (int i = 0; i < 100 && !readable; ++i) {
      readable = !QCoro::waitFor(m_model->refresh(false));
      if (!readable) QTest::qWait(100);
    }
    ASSERT_TRUE(readable) << "no readable snapshot from the companion";
    // Must come before the window is made: with the setup finished the page shows the operational
    // dashboard, which clients() relies on.
    stage(*m_model).setHasCompletedGuidedExperience(true);
    m_window = std::make_unique<DashboardWindowView>(*m_model);
    showAt(m_window.get(), {1180, 820});
    ASSERT_TRUE(idle());
  }
  void TearDown() override {
    // The model is missing when SetUp stopped early. Otherwise running work is given time to end,
    // and the window goes before the model because it holds a reference to it.
    if (m_model) (void)idle();
    m_window.reset();
    m_model.reset();
  }

  // Runs the event loop until the model has neither an action nor a refresh under way, and gives
  // false after 30 seconds. It returns at once when the model is at rest, so call it after the
  // click that starts the work.
  bool idle() {
    return QTest::qWaitFor([this] { return !m_model->isBusy() && !m_model->isRefreshing(); }, 30000);
  }
  DashboardClientsSection* clients() const { return m_window->operationalDashboard()->clientsSection(); }
  // The whole list, in order: rows exist only for what is in view.
  QStringList rowLabels() const {
    QStringList labels;
    for (const model::ClientConfig& client : clients()->list()->clients()) labels.append(client.label);
    return labels;
  }
  // The client's row, scrolled into view.
  CompanionDashboardClientRow* row(const QString& label) const {
    // Finds the id by label in the list's data, then has the section bring that row into view. An
    // unknown label gives null, which the removal check below uses; the first match wins, so
    // labels in a test must differ.
    for (const model::ClientConfig& client : clients()->list()->clients())
      if (client.label == label) return clients()->reveal(client.id);
    return nullptr;
  }
  QString status(const QString& label) const {
    return findShown<components::CompanionStatusPill>(row(label), "clientStatusPill")->title();
  }
  void chooseMenuItem(const QString& label, const char* item) {
    // Triggers the action by its object name without opening the menu on screen.
    row(label)->menu()->findChild<QAction*>(QString::fromLatin1(item))->trigger();
  }
  QLineEdit* field(const char* name) const { return findShown<QLineEdit>(m_window->editorSheet(), name); }
  // Empties the field, then types the text key by key so that the field's own input handling takes
  // part.
  void setField(const char* name, const QString& text) {
    field(name)->selectAll();
    field(name)->del();
    QTest::keyClicks(field(name), text);
  }
  QPushButton* saveButton() const { return findShown<QPushButton>(m_window->editorSheet(), "saveButton"); }
  // Takes one client the whole way from the Add button to the closed sheet, and fails if the model
  // reports an error. The assertions end this helper only, so the caller has to check for a fatal
  // failure itself.
  void addThroughTheEditor(const ClientInput& input) {
    QTest::mouseClick(findShown<QPushButton>(clients(), "addClientButton"), Qt::LeftButton);
    ASSERT_TRUE(m_window->editorSheet());
    auto* picker = findShown<QComboBox>(m_window->editorSheet(), "typePicker");
    // Looks the type up by its stored value, not its position. The type has to be set before the
    // port, because changing it writes that type's default port over whatever the field holds.
    picker->setCurrentIndex(picker->findData(int(input.type)));
    setField("labelField", input.label);
    setField("hostField", QStringLiteral("127.0.0.1"));
    setField("portField", QString::number(input.port));
    setField("usernameField", input.username);
    setField("passwordField", input.password);
    ASSERT_TRUE(saveButton()->isEnabled()) << input.label.toStdString();
    QTest::mouseClick(saveButton(), Qt::LeftButton);
    ASSERT_TRUE(idle());
    ASSERT_FALSE(m_model->errorMessage()) << m_model->errorMessage()->toStdString();
    // The window closes the sheet once the save has succeeded, so a sheet still open here means
    // that the client was not accepted.
    ASSERT_FALSE(m_window->editorSheet()) << input.label.toStdString();
  }

  // Members are destroyed from last to first, so the companion is stopped before the daemons and
  // the double it talks to, and the folder with its data and log is removed at the very end.
  QTemporaryDir m_home;
  // The three results start as errors, so they hold no server until SetUp has started one.
  base::Result<std::unique_ptr<vc::testing::HostedDouble>> m_hosted = base::Error::New("not started");
  base::Result<std::unique_ptr<vc::testing::Daemon>> m_qbittorrent = base::Error::New("not started");
  base::Result<std::unique_ptr<vc::testing::Daemon>> m_transmission = base::Error::New("not started");
  std::unique_ptr<CompanionProcess> m_companion;
  vc::macos::testing::FakeAppEnvironment m_env;
  std::unique_ptr<app::CompanionAppModel> m_model;
  std::unique_ptr<DashboardWindowView> m_window;
};

TEST_F(DashboardAgainstTheCompanion, TenClientsAddedTestedEditedAndRemoved) {
  const QString qbUser = QString::fromStdString((*m_qbittorrent)->username());
  const QString qbPassword = QString::fromStdString((*m_qbittorrent)->password());
  const QString trUser = QString::fromStdString((*m_transmission)->username());
  const QString trPassword = QString::fromStdString((*m_transmission)->password());
  QList<ClientInput> inputs = {
      {"Real qBittorrent", ClientType::qbittorrent, quint16((*m_qbittorrent)->port()), qbUser, qbPassword},
      {"Real Transmission", ClientType::transmission, quint16((*m_transmission)->port()), trUser, trPassword}};
  // With the two real daemons these eight make ten clients: three qBittorrent, four Transmission
  // and three Deluge.
  const ClientType others[] = {ClientType::qbittorrent, ClientType::qbittorrent, ClientType::transmission,
                               ClientType::transmission, ClientType::transmission, ClientType::deluge,
                               ClientType::deluge, ClientType::deluge};
  int n = 0;
  for (const ClientType type : others)
    inputs.append({QStringLiteral("Closed %1").arg(++n), type, freePort(), QStringLiteral("user"), QStringLiteral("pw")});
  // The helper's own assertions would not stop this loop; the wrapper ends the test at the first
  // client that fails.
  for (const ClientInput& input : inputs) ASSERT_NO_FATAL_FAILURE(addThroughTheEditor(input));

  // Every card shows its client, in label order.
  QStringList expected;
  for (const ClientInput& input : inputs) expected.append(input.label);
  // The real clients were added first but belong after the "Closed" ones, so the check fails if
  // the list merely keeps the order of adding. The numbers have one digit, so sorting as text also
  // gives 1 to 8 in order.
  expected.sort(Qt::CaseInsensitive);
  EXPECT_EQ(rowLabels(), expected);
  EXPECT_EQ(findShown<components::CompanionText>(row("Real Transmission"), "clientAddress")->text(),
            QStringLiteral("Transmission • http://127.0.0.1:%1").arg((*m_transmission)->port()));

  // Test All updates every row: the daemons answer, the closed ports do not.
  QTest::mouseClick(findShown<QPushButton>(clients(), "testAllButton"), Qt::LeftButton);
  ASSERT_TRUE(idle());
  // Eight clients failed their test: no success look.
  EXPECT_EQ(m_window->banner()->title(), "Needs attention");
  EXPECT_EQ(m_window->banner()->message(), "All configured clients were tested. 8 clients need attention.");
  EXPECT_EQ(status("Real qBittorrent"), "Reachable");
  EXPECT_EQ(status("Real Transmission"), "Reachable");
  for (int i = 1; i <= 8; ++i) {
    const QString label = QStringLiteral("Closed %1").arg(i);
    EXPECT_EQ(status(label), "Needs Attention") << label.toStdString();
    EXPECT_TRUE(findShown<components::CompanionText>(row(label), "clientError")) << label.toStdString();
  }
  settleLayouts();
  saveScreenshot(m_window.get(), QStringLiteral("dashboard-real-companion-ten-clients"));

  // Editing with the password left empty keeps the stored one: the client still logs in.
  CompanionDashboardClientRow* const qbRow = row("Real qBittorrent");
  chooseMenuItem("Real qBittorrent", "editAction");
  ASSERT_TRUE(m_window->editorSheet());
  // The field is empty although a password is stored, and it is left that way for the save.
  EXPECT_EQ(field("passwordField")->text(), "");
  setField("labelField", QStringLiteral("Real qBittorrent (edited)"));
  QTest::mouseClick(saveButton(), Qt::LeftButton);
  ASSERT_TRUE(idle());
  ASSERT_FALSE(m_model->errorMessage()) << m_model->errorMessage()->toStdString();
  ASSERT_TRUE(row("Real qBittorrent (edited)"));
  EXPECT_EQ(row("Real qBittorrent (edited)"), qbRow);  // the same row, updated in place
  chooseMenuItem("Real qBittorrent (edited)", "testAgainAction");
  // The new test is what proves the password: the companion has to log in again with what it kept.
  // The status alone could be left over from Test All, so the banner's text confirms that this
  // test ran.
  ASSERT_TRUE(idle());
  EXPECT_EQ(status("Real qBittorrent (edited)"), "Reachable");
  EXPECT_EQ(m_window->banner()->message(), "Real qBittorrent (edited) was tested again.");

  // Removing takes the row away at once (no wait for the periodic refresh).
  chooseMenuItem("Closed 3", "removeAction");
  ASSERT_TRUE(idle());
  // row gives null once the label is gone from the list, and 10 − 1 leaves nine clients.
  EXPECT_FALSE(row("Closed 3"));
  EXPECT_EQ(clients()->list()->clients().size(), 9);
  EXPECT_EQ(m_window->banner()->message(), "Closed 3 was removed.");

  // Bad input never leaves the editor; a refusal after sending keeps its contents.
  QTest::mouseClick(findShown<QPushButton>(clients(), "addClientButton"), Qt::LeftButton);
  ASSERT_TRUE(m_window->editorSheet());
  // The host is not touched, so the value a new client starts with has to be enough for the save
  // further down.
  setField("labelField", QStringLiteral("Too far"));
  setField("portField", QStringLiteral("70000"));
  EXPECT_FALSE(saveButton()->isEnabled());
  setField("portField", QStringLiteral("8080"));
  // A label too long for the companion to announce: its own sentence comes back.
  const QString hugeLabel(300000, u'x');
  // A QLineEdit holds 32767 characters by default and would cut the label, so the limit is raised
  // before the text is set. Setting it in one go also avoids 300000 key presses.
  field("labelField")->setMaxLength(hugeLabel.size());
  field("labelField")->setText(hugeLabel);
  // A QPointer turns null if the sheet is destroyed, so the checks below can tell the same sheet
  // left open from a new one opened in its place.
  QPointer<ClientEditorSheet> sheet = m_window->editorSheet();
  QTest::mouseClick(saveButton(), Qt::LeftButton);
  ASSERT_TRUE(idle());
  ASSERT_TRUE(m_model->errorMessage());
  // The general sentence would mean that the companion's own reason was lost on the way; the
  // banner must show that same reason.
  EXPECT_NE(*m_model->errorMessage(), "Could not save the torrent client.");
  EXPECT_EQ(m_window->banner()->message(), *m_model->errorMessage());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(m_window->editorSheet(), sheet);
  EXPECT_EQ(field("labelField")->text(), hugeLabel);
  EXPECT_EQ(field("portField")->text(), "8080");
  // Still the nine left after the removal: the refused client was not added to the list.
  EXPECT_EQ(clients()->list()->clients().size(), 9);
}

}  // namespace
}  // namespace vc::macos::dashboard
