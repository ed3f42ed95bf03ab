// Decides what a quit request does: with "Keep Running in Menu Bar" on it
// only closes the windows to the menu bar (the companion keeps running);
// otherwise, before the app really ends, it awaits the preparation handler,
// which stops the companion. Main thread only.
#pragma once

#include "macos/shell/termination_decision.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>

namespace vc::macos::platform {
class AppShell;
class Preferences;
}  // namespace vc::macos::platform

namespace vc::macos::shell {

class CompanionApplicationDelegate : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    platform::Preferences& preferences;
    platform::AppShell& shell;
    // False while no tray host shows the status item (keep-running then counts as off).
    std::function<bool()> menuBarAvailable;
    // Ends the application's event loop; by default it quits the application.
    std::function<void()> terminateApplication;
  };
  explicit CompanionApplicationDelegate(Dependencies deps, QObject* parent = nullptr);

  bool explicitTerminationRequested = false;
  bool isPreparingForTermination = false;
  std::function<QCoro::Task<void>()> terminationPreparationHandler;

  void closeToMenuBar();
  // The decision for one quit request, carried out; "later" ends the
  // application by itself once the preparation has finished.
  TerminationReply applicationShouldTerminate();
  // Asks the application to terminate: the decision, and an immediate end on "now".
  void requestTermination();
  bool applicationShouldHandleReopen();

  // Quit events from elsewhere (the session, a plain quit()) go through the
  // decision too; only the delegate's own end passes.
  bool eventFilter(QObject* watched, QEvent* event) override;

 Q_SIGNALS:
  // The preparation has finished and the application is about to end.
  void terminationPrepared();

 private:
  QCoro::Task<void> prepareForTermination();
  void terminate();

  Dependencies m_deps;
  bool m_terminating = false;
};

}  // namespace vc::macos::shell
