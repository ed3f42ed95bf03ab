/*
 * Launches the companion as a child process on a loopback port picked beforehand, and stops it
 * when the object is destroyed. The port comes first because both the command line and url() need
 * it. The constructor only begins the launch, so a caller waits on started() and then polls url()
 * until the API answers.
 */
#include "macos/app/testing/companion_process.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QTcpServer>

namespace vc::macos::testing {
namespace {

// Port 0 makes the system pick an unused port; the server closes on return so that the child can
// bind the same number.
quint16 freeLoopbackPort() {
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  return server.serverPort();
}

}  // namespace

CompanionProcess::CompanionProcess(const QString& home, const std::string& hostedBaseUrl, int hostedPort)
    : m_port(freeLoopbackPort()) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home);
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
  QDir().mkpath(home + QStringLiteral("/config"));
  // Environment, channel mode and log file have to be set before start(), which reads them at
  // launch.
  m_process.setProcessEnvironment(env);
  m_process.setProcessChannelMode(QProcess::MergedChannels);
  m_process.setStandardOutputFile(home + QStringLiteral("/companion.log"));
  const QString base = QString::fromStdString(hostedBaseUrl);
  m_process.start(QStringLiteral(VC_COMPANION_PROGRAM),
                  {QStringLiteral("run"), QStringLiteral("-data-dir"), home + QStringLiteral("/data"),
                   QStringLiteral("-admin-listen"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                   QStringLiteral("-platform"), QStringLiteral("linux_desktop"), QStringLiteral("-host-name"),
                   QStringLiteral("Test Host"), QStringLiteral("-backend-api-base"), base,
                   QStringLiteral("-backend-presence-url"),
                   QStringLiteral("ws://127.0.0.1:%1/v1/presence/ws").arg(hostedPort),
                   QStringLiteral("-backend-jwks-url"), base + QStringLiteral("/.well-known/jwks.json")});
}

CompanionProcess::~CompanionProcess() {
  m_process.terminate();
  // A polite stop gets ten seconds; after a kill, the second wait reaps the child.
  if (!m_process.waitForFinished(10000)) {
    m_process.kill();
    m_process.waitForFinished(5000);
  }
}

bool CompanionProcess::started() { return m_process.waitForStarted(10000); }

QUrl CompanionProcess::url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }

}  // namespace vc::macos::testing
