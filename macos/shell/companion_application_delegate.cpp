/*
 * Carries out quit requests. Each one gathers the flags, the stored preference and the tray state,
 * passes them to decideTermination and acts on the answer. An immediate end and the end of a
 * preparation both arrive at terminate(), which raises a flag that lets quit events through the
 * filter. Until then the filter holds such events back and turns them into requests.
 */
#include "macos/shell/companion_application_delegate.h"

#include "macos/platform/app_shell.h"
#include "macos/platform/preferences.h"
#include "macos/shell/shell_log.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <cstdio>

namespace vc::macos::shell {

namespace {
const QString kKeepRunningKey = QStringLiteral("keepRunningInMenuBarWhenQuitting");
}

CompanionApplicationDelegate::CompanionApplicationDelegate(Dependencies deps, QObject* parent)
    : QObject(parent), m_deps(std::move(deps)) {}

void CompanionApplicationDelegate::closeToMenuBar() {
  // Staying in the menu bar drops any pending quit, so the next request is decided from fresh
  // flags.
  explicitTerminationRequested = false;
  isPreparingForTermination = false;
  m_deps.shell.closeTitledWindows();
  m_deps.shell.setActivationPolicy(platform::ActivationPolicy::Accessory);
  m_deps.shell.hideApp();
}

TerminationReply CompanionApplicationDelegate::applicationShouldTerminate() {
  TerminationInputs in;
  in.explicitTerminationRequested = explicitTerminationRequested;
  in.storedKeepRunning = m_deps.preferences.value(kKeepRunningKey);
  in.isPreparingForTermination = isPreparingForTermination;
  in.hasPreparationHandler = static_cast<bool>(terminationPreparationHandler);
  in.menuBarAvailable = !m_deps.menuBarAvailable || m_deps.menuBarAvailable();
  const TerminationDecision decision = decideTermination(in);
  if (decision.closeToMenuBar) {
    qCInfo(lcShell).noquote() << "quit request: closing to the menu bar, the companion keeps running";
    closeToMenuBar();
  }
  if (decision.startPreparation) {
    qCInfo(lcShell).noquote() << "quitting: stopping the companion first";
    // Set before the call, because the coroutine runs at once up to its first suspension. With a
    // handler that finishes without suspending, setting it afterwards would undo the reset at the
    // coroutine's end.
    isPreparingForTermination = true;
    prepareForTermination();  // runs on by itself; its end terminates
  }
  return decision.reply;
}

void CompanionApplicationDelegate::requestTermination() {
  if (applicationShouldTerminate() == TerminationReply::Now) terminate();
}

QCoro::Task<void> CompanionApplicationDelegate::prepareForTermination() {
  // The handler may be replaced while it runs; keep the one started.
  auto handler = terminationPreparationHandler;
  co_await handler();
  m_deps.preferences.sync();
  std::fflush(stdout);
  std::fflush(stderr);
  isPreparingForTermination = false;
  Q_EMIT terminationPrepared();
  terminate();
}

void CompanionApplicationDelegate::terminate() {
  // Raised before the quit below, which can come back as a Quit event; eventFilter would otherwise
  // ignore it and start another request.
  m_terminating = true;
  if (m_deps.terminateApplication)
    m_deps.terminateApplication();
  else
    QCoreApplication::quit();
}

bool CompanionApplicationDelegate::applicationShouldHandleReopen() {
  explicitTerminationRequested = false;
  isPreparingForTermination = false;
  // Takes back the Accessory policy that closeToMenuBar set.
  m_deps.shell.setActivationPolicy(platform::ActivationPolicy::Regular);
  return true;
}

bool CompanionApplicationDelegate::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Quit || m_terminating) return QObject::eventFilter(watched, event);
  // Ignored and then swallowed by returning true: the sender sees the quit refused and the watched
  // object never receives it.
  event->ignore();
  // Decided outside the quit event's delivery, where windows may be closed.
  QTimer::singleShot(0, this, [this] { requestTermination(); });
  return true;
}

}  // namespace vc::macos::shell
