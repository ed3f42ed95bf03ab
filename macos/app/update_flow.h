// UpdateFlow: the update check the user starts and the update action: an
// in-place install where the build can check a download's signature (https
// downloads only), else the release page. A busy update state ignores both.
// Owned by the model; its tasks end at their next step once the model is gone.
#pragma once

#include "macos/app/companion_app_services.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>

namespace vc::macos::app {

class CompanionAppModel;

class UpdateFlow {
 public:
  UpdateFlow(CompanionAppModel& model, std::shared_ptr<CompanionAppServices> services);

  QCoro::Task<void> checkForUpdates();
  void openUpdateAction();

 private:
  QCoro::Task<void> installUpdate(QUrl url, QString version);
  void requestFullTermination();

  CompanionAppModel& m_model;
  std::shared_ptr<CompanionAppServices> m_services;
};

}  // namespace vc::macos::app
