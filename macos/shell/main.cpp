// VelmarinConnect_Macos: the desktop app. It installs the companion shipped
// beside it into its own folder, starts it and shows its state.
//
//   VelmarinConnect_Macos                      the app
//   VelmarinConnect_Macos --screenshots DIR    writes PNGs of its windows and
//                                               status menu, then quits fully
// Two hidden switches serve the start-up benchmark: --report-shown prints
// "shown <epoch ms>" when the first window is on screen, --close-after-shown
// then closes the app to the menu bar.
//
// One app runs per user session: a later launch asks the running one to bring
// its dashboard forward and exits 0 (1 when that app does not answer).
// For tests, VC_APP_TEST_PORT=<port> moves every address the app uses
// (companion, release feed, downloads page) to 127.0.0.1:<port>.
#include "macos/app/companion_app_model.h"
#include "macos/shell/production_services.h"
#include "macos/components/companion_palette.h"
#include "macos/components/control_style.h"
#include "macos/platform/font_warm_up.h"
#include "macos/platform/platform_services.h"
#include "macos/shell/app_action_router.h"
#include "macos/shell/app_screenshots.h"
#include "macos/shell/shell_log.h"
#include "macos/shell/companion_application_delegate.h"
#include "macos/shell/first_show.h"
#include "macos/shell/velmarin_connect_app.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QMainWindow>
#include <QTimer>

namespace {

using namespace vc::macos;

// Screenshot mode: once the first refresh has run (or 20 s passed), the
// pictures; the status menu stays open 3 s for a screen capture, then a full quit.
void scheduleScreenshots(shell::VelmarinConnectApp& app, const QString& folder) {
  auto* poll = new QTimer(&app);
  QObject::connect(poll, &QTimer::timeout, &app, [&app, folder, poll, waited = 0]() mutable {
    if (!app.model().lastUpdated() && !app.model().errorMessage() && ++waited < 200) return;
    poll->stop();
    if (!shell::writeScreenshots(app, folder))
      qCWarning(shell::lcShell).noquote() << "some screenshots could not be written to" << folder;
    QFile ready(folder + QStringLiteral("/ready"));
    ready.open(QIODevice::WriteOnly);
    QTimer::singleShot(3000, &app, [&app] {
      app.delegate().explicitTerminationRequested = true;
      app.delegate().requestTermination();
    });
  });
  poll->start(100);
}

// The addresses the app uses; all on one loopback port under test.
runtime::CompanionAddresses addresses() {
  runtime::CompanionAddresses result = runtime::CompanionAddresses::production();
  bool ok = false;
  const int port = qEnvironmentVariableIntValue("VC_APP_TEST_PORT", &ok);
  if (!ok || port < 1 || port > 65535) return result;
  result.endpoint.port = static_cast<quint16>(port);
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
  result.manifestURL = QUrl(base + QStringLiteral("/releases/companion.json"));
  result.downloadsURL = QUrl(base + QStringLiteral("/downloads"));
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  // Warnings say so; the session's journal (or the system log) adds the time.
  qSetMessagePattern(QStringLiteral("%{if-category}%{category}: %{endif}%{if-warning}warning: %{endif}"
                                    "%{if-critical}error: %{endif}%{message}"));
  platform::FontWarmUp fonts;
  QApplication application(argc, argv);
  fonts.wait();
  QApplication::setApplicationName(QStringLiteral("Velmarin Connect"));
  QApplication::setApplicationVersion(QStringLiteral(VC_APP_VERSION));
  // Closing the last window is the application delegate's decision.
  QApplication::setQuitOnLastWindowClosed(false);
  // The app's own colours in the desktop's light or dark appearance, so the
  // standard controls sit on the cards as the views were drawn for.
  components::installControlStyle();
  QApplication::setPalette(components::CompanionPalette::widgetPalette(components::CompanionPalette::appearance()));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("The Velmarin Connect desktop app."));
  parser.addHelpOption();
  parser.addVersionOption();
  QCommandLineOption screenshots(QStringLiteral("screenshots"),
                                 QStringLiteral("Write PNGs of the windows and the status menu, then quit."),
                                 QStringLiteral("folder"));
  parser.addOption(screenshots);
  QCommandLineOption reportShown(QStringLiteral("report-shown"));
  reportShown.setFlags(QCommandLineOption::HiddenFromHelp);
  parser.addOption(reportShown);
  QCommandLineOption closeAfterShown(QStringLiteral("close-after-shown"));
  closeAfterShown.setFlags(QCommandLineOption::HiddenFromHelp);
  parser.addOption(closeAfterShown);
  parser.process(application);

  platform::PlatformServices platform = platform::makePlatformServices();
  switch (platform.singleInstance->claim()) {
    case platform::SingleInstance::Claim::First:
      break;
    case platform::SingleInstance::Claim::HandedOver:
      qCInfo(shell::lcShell).noquote() << "the app already runs in this session: asked it to come forward";
      return 0;
    case platform::SingleInstance::Claim::Unreachable:
      qCWarning(shell::lcShell).noquote() << "the app already runs in this session but does not answer";
      return 1;
  }
  shell::VelmarinConnectApp::Setup setup;
  setup.shell = std::move(platform.shell);
  setup.singleInstance = std::move(platform.singleInstance);
#ifdef Q_OS_MACOS
  // Elsewhere the app draws its own icon (VelmarinConnectApp), and decoding
  // the bundle's picture would load every image format plugin first.
  setup.logo = platform.bundle->logo();
#endif
  setup.services = shell::makeProductionServices(std::move(platform), addresses());

  shell::VelmarinConnectApp app(std::move(setup));
  if (parser.isSet(reportShown) || parser.isSet(closeAfterShown))
    shell::watchFirstShow(app.dashboardWindow(), parser.isSet(reportShown), [&app, &parser, &closeAfterShown] {
      if (parser.isSet(closeAfterShown)) app.router().closeToMenuBarAction();
    });
  app.start();
  if (parser.isSet(screenshots)) scheduleScreenshots(app, parser.value(screenshots));
  return QApplication::exec();
}
