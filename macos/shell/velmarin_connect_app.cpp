#include "macos/shell/velmarin_connect_app.h"

#include "macos/app/companion_app_model.h"
#include "macos/components/after_first_frame.h"
#include "macos/components/companion_app_icon_badge.h"
#include "macos/dashboard/dashboard_window_view.h"
#include "macos/platform/app_shell.h"
#include "macos/platform/preferences.h"
#include "macos/platform/single_instance.h"
#include "macos/settings/settings_window_view.h"
#include "macos/shell/app_action_router.h"
#include "macos/shell/app_commands.h"
#include "macos/shell/companion_application_delegate.h"
#include "macos/shell/shell_log.h"
#include "macos/shell/shell_texts.h"
#include "macos/shell/status_item_bridge_view.h"
#include "macos/shell/status_item_controller.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace vc::macos::shell {

VelmarinConnectApp::VelmarinConnectApp(Setup setup, QObject* parent)
    : QObject(parent),
      m_shell(std::move(setup.shell)),
      m_singleInstance(std::move(setup.singleInstance)),
      m_menuBarAvailable(std::move(setup.menuBarAvailable)) {
#ifdef Q_OS_MACOS
  // On macOS the bundle gives the icon and the status-bar logo.
  std::function<QImage()> logo = [logo = std::move(setup.logo)] { return logo; };
#else
  // Elsewhere the app draws its own, for its windows and the task bar, and as
  // the picture under the tray's status dot (a tray has no menu-bar template
  // look). Drawn after the first window's frame (start()), or when the tray
  // item is first drawn.
  std::function<QImage()> logo = [] {
    components::ensureCompanionAppIcon();
    return QApplication::windowIcon().pixmap(64).toImage();
  };
#endif
  platform::Preferences& preferences = *setup.services.preferences;
  m_model = std::make_unique<app::CompanionAppModel>(std::move(setup.services));
  m_router = std::make_unique<AppActionRouter>(*m_shell);
  m_delegate = std::make_unique<CompanionApplicationDelegate>(CompanionApplicationDelegate::Dependencies{
      preferences, *m_shell, [this] { return menuBarAvailable(); }, std::move(setup.terminateApplication)});
  m_statusItem = std::make_unique<StatusItemController>(std::move(logo), [this] { m_delegate->requestTermination(); });
  m_commands = std::make_unique<AppCommands>(
      *m_model, *m_router,
      AppCommandRoads{[this] { openDashboardWindow(); }, [this] { m_router->openSettings(); },
                      [this] { m_delegate->requestTermination(); }, [this] { return commandsSeeMenuBar(); }});

  buildDashboardWindow();
  connect(m_commands.get(), &AppCommands::applicationMenuChanged, this, &VelmarinConnectApp::rebuildApplicationMenu);
  rebuildApplicationMenu();

  connect(m_router.get(), &AppActionRouter::showSettingsWindowRequested, this, &VelmarinConnectApp::openSettingsWindow);
  // An update handed to its installer asks for a real quit.
  connect(m_model.get(), &app::CompanionAppModel::fullTerminationRequested, this, [this] {
    m_delegate->explicitTerminationRequested = true;
    m_shell->setActivationPolicy(platform::ActivationPolicy::Regular);
    m_delegate->requestTermination();
  });
  m_shell->setReopenHandler([this] {
    m_delegate->applicationShouldHandleReopen();
    if (!m_dashboardWindow->isVisible() && !settingsWindowVisible()) openDashboardWindow();
  });
  // A later launch of the app stands for the user opening it again: the
  // dashboard comes forward, whatever else is open.
  if (m_singleInstance)
    m_singleInstance->setShowRequestHandler([this] {
      qCInfo(lcShell).noquote() << "another launch handed over: bringing the dashboard forward";
      m_delegate->applicationShouldHandleReopen();
      openDashboardWindow();
    });
  qApp->installEventFilter(m_delegate.get());
}

VelmarinConnectApp::~VelmarinConnectApp() {
  qApp->removeEventFilter(m_delegate.get());
  // Windows and the status item read the model: they go first.
  m_dashboardWindow.reset();
  m_settingsWindow.reset();
  m_statusItem.reset();
}

bool VelmarinConnectApp::menuBarAvailable() const {
  return m_menuBarAvailable ? m_menuBarAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
}

// Asking the desktop for a tray takes round trips to the session bus and the
// display. Until the first window is on screen the commands assume one (their
// shortcuts cannot be used before it), and start() rebuilds them then.
bool VelmarinConnectApp::commandsSeeMenuBar() const {
  if (!m_firstFrameShown && !m_menuBarAvailable) return true;
  return menuBarAvailable();
}

void VelmarinConnectApp::buildDashboardWindow() {
  m_dashboardWindow = std::make_unique<QMainWindow>();
  m_dashboardWindow->setObjectName(QStringLiteral("dashboardWindow"));
  m_dashboardWindow->setWindowTitle(texts::appName());
  auto* content = new QWidget;
  content->setMinimumSize(920, 680);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new dashboard::DashboardWindowView(*m_model));
  auto* bridge = new StatusItemBridgeView(
      StatusItemBridgeParts{*m_model, *m_router, *m_statusItem, *m_delegate, *m_shell,
                            [this] { openDashboardWindow(); }, [this] { openSettingsWindow(); }},
      content);
  bridge->setObjectName(QStringLiteral("statusItemBridge"));
  m_dashboardWindow->setCentralWidget(content);
  m_dashboardWindow->resize(1180, 820);
  m_dashboardWindow->installEventFilter(this);

  m_applicationMenu = m_dashboardWindow->menuBar()->addMenu(texts::appName());
  QMenu* companion = m_dashboardWindow->menuBar()->addMenu(texts::companionMenu());
  companion->setObjectName(QStringLiteral("companionMenu"));
  addActions(*companion, m_commands->companionMenuActions());
}

QWidget& VelmarinConnectApp::settingsWindow() {
  if (!m_settingsWindow) buildSettingsWindow();
  return *m_settingsWindow;
}

bool VelmarinConnectApp::settingsWindowVisible() const { return m_settingsWindow && m_settingsWindow->isVisible(); }

void VelmarinConnectApp::buildSettingsWindow() {
  m_settingsWindow = std::make_unique<QWidget>();
  m_settingsWindow->setObjectName(QStringLiteral("settingsWindow"));
  m_settingsWindow->setWindowTitle(texts::settingsWindowTitle());
  m_settingsWindow->setMinimumSize(760, 620);
  auto* layout = new QVBoxLayout(m_settingsWindow.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new settings::SettingsWindowView(*m_model));
  m_settingsWindow->installEventFilter(this);
  addShortcuts(*m_settingsWindow);
}

void VelmarinConnectApp::rebuildApplicationMenu() {
  m_applicationMenu->clear();
  addActions(*m_applicationMenu, m_commands->applicationMenuActions());
  if (m_settingsWindow) addShortcuts(*m_settingsWindow);
}

// The settings window has no menu bar; its shortcuts are the same commands.
void VelmarinConnectApp::addShortcuts(QWidget& window) {
  for (QAction* action : window.actions()) window.removeAction(action);
  window.addActions(m_commands->shortcutActions());
}

void VelmarinConnectApp::start() {
  components::afterFirstFrame(*m_dashboardWindow, this, [this] {
#ifndef Q_OS_MACOS
    // Drawing the icon at eight sizes and handing them to the window system
    // would hold the first window back by a few milliseconds.
    components::ensureCompanionAppIcon();
#endif
    m_firstFrameShown = true;
    m_commands->rebuildTerminationCommands();
  });
  openDashboardWindow();
}

namespace {
void bringForward(QWidget& window) {
  window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
  window.show();
  window.raise();
  window.activateWindow();
}
}  // namespace

void VelmarinConnectApp::openDashboardWindow() { bringForward(*m_dashboardWindow); }

void VelmarinConnectApp::openSettingsWindow() {
  const bool firstShow = !m_settingsWindow || !m_settingsWindow->testAttribute(Qt::WA_WState_ExplicitShowHide);
  QWidget& window = settingsWindow();
  if (firstShow) placeOnScreen(window);
  bringForward(window);
}

// A window's first showing fits it into the screen's free area, centred:
// it asks for more than that when its content is tall.
void VelmarinConnectApp::placeOnScreen(QWidget& window) {
  const QScreen* screen = m_dashboardWindow->screen() ? m_dashboardWindow->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  const QSize size = window.sizeHint().boundedTo(available.size()).expandedTo(window.minimumSize());
  window.resize(size);
  QRect placed(QPoint(), size);
  placed.moveCenter(available.center());
  window.move(std::max(placed.left(), available.left()), std::max(placed.top(), available.top()));
}

bool VelmarinConnectApp::eventFilter(QObject* watched, QEvent* event) {
  const bool ownWindow = watched == m_dashboardWindow.get() || watched == m_settingsWindow.get();
  // Showing either window starts the state object; later shows start nothing.
  if (ownWindow && event->type() == QEvent::Show) m_model->startIfNeeded();
  // Without a tray host nothing would be left to reach the app by: closing
  // the last window quits it (the companion is stopped first).
  if (ownWindow && event->type() == QEvent::Close)
    QTimer::singleShot(0, this, [this] {
      if (!menuBarAvailable() && !m_dashboardWindow->isVisible() && !settingsWindowVisible()) {
        qCInfo(lcShell).noquote() << "no tray shows the app: closing its last window quits it";
        m_delegate->requestTermination();
      }
    });
  return QObject::eventFilter(watched, event);
}

}  // namespace vc::macos::shell
