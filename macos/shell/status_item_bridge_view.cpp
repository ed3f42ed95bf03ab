#include "macos/shell/status_item_bridge_view.h"

#include "macos/app/companion_app_model.h"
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
  parts.statusItemController.installIfNeeded(parts.model, router);
  parts.statusItemController.update(parts.model);
}

StatusItemBridgeView::StatusItemBridgeView(StatusItemBridgeParts parts, QWidget* parent)
    : QWidget(parent), m_parts(std::move(parts)) {
  setFixedSize(0, 0);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StatusItemBridgeView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A task of the shown view: it runs once the window is on its way to the screen.
  QTimer::singleShot(0, this, [this] { configureBridge(m_parts); });
}

}  // namespace vc::macos::shell
