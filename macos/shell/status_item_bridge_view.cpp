#include "macos/shell/status_item_bridge_view.h"

#include "macos/app/companion_app_model.h"
#include "macos/components/after_first_frame.h"
#include "macos/platform/app_shell.h"
#include "macos/shell/app_action_router.h"
#include "macos/shell/companion_application_delegate.h"
#include "macos/shell/status_item_controller.h"

#include <QTimer>

namespace vc::macos::shell {

void configureBridge(const StatusItemBridgeParts& parts) {
  // Weak everywhere: none of these keeps another alive.
  QPointer<CompanionApplicationDelegate> delegate = &parts.applicationDelegate;
  QPointer<app::CompanionAppModel> model = &parts.model;
  QPointer<StatusItemController> controller = &parts.statusItemController;
  platform::AppShell* shell = &parts.shell;
  AppActionRouter& router = parts.actionRouter;

  router.prepareForForegroundAction = [delegate, shell] {
    if (!delegate) return;
    delegate->explicitTerminationRequested = false;
    delegate->isPreparingForTermination = false;
    shell->setActivationPolicy(platform::ActivationPolicy::Regular);
  };
  router.openDashboardAction = parts.openDashboardWindow;
  router.openSettingsAction = parts.openSettingsWindow;
  router.closeToMenuBarAction = [delegate] {
    if (delegate) delegate->closeToMenuBar();
  };
  router.quitCompletelyAction = [delegate, shell] {
    if (!delegate) return;
    delegate->explicitTerminationRequested = true;
    shell->setActivationPolicy(platform::ActivationPolicy::Regular);
    delegate->requestTermination();
  };
  parts.applicationDelegate.terminationPreparationHandler = [model]() -> QCoro::Task<void> {
    if (model) co_await model->shutdown();
  };
  QObject::disconnect(&parts.model, &app::CompanionAppModel::statusPresentationDidChange, nullptr, nullptr);
  QObject::connect(&parts.model, &app::CompanionAppModel::statusPresentationDidChange, &parts.statusItemController,
                   [controller, model] {
                     if (controller && model) controller->update(*model);
                   });
}

// The status item itself (its icon drawn, its menu built, the tray's window
// made) waits for the first frame.
void installStatusItem(const StatusItemBridgeParts& parts) {
  parts.statusItemController.installIfNeeded(parts.model, parts.actionRouter);
  parts.statusItemController.update(parts.model);
}

StatusItemBridgeView::StatusItemBridgeView(StatusItemBridgeParts parts, QWidget* parent)
    : QWidget(parent), m_parts(std::move(parts)) {
  setFixedSize(0, 0);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StatusItemBridgeView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Tasks of the shown view: the roads at once, so a window closed as it
  // opens already goes to the menu bar; the item once the frame is painted.
  QTimer::singleShot(0, this, [this] { configureBridge(m_parts); });
  components::afterFirstFrame(*this, this, [this] { installStatusItem(m_parts); });
}

}  // namespace vc::macos::shell
