// The third guided-setup step: the torrent clients the companion knows, with
// add, edit, test and remove; "Continue" once at least one exists.
#pragma once

#include "macos/model/runtime_records.h"

#include <QList>
#include <QWidget>

class QPushButton;

namespace vc::macos::app {
class CompanionAppModel;
}

namespace vc::macos::onboarding {

class ClientRowList;
class CompanionStepFooter;

class ClientsStep : public QWidget {
  Q_OBJECT

 public:
  explicit ClientsStep(app::CompanionAppModel& model, QWidget* parent = nullptr);
  void sync();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  app::CompanionAppModel& m_model;
  QPushButton* m_testAll = nullptr;
  QWidget* m_emptyCard = nullptr;
  ClientRowList* m_list = nullptr;
  CompanionStepFooter* m_footer = nullptr;
};

}  // namespace vc::macos::onboarding
