// The dashboard's clients card: a header with "Test All" and "Add Client",
// then the clients in a 220-point scrolling list (or the empty state). The
// list makes rows only for what is in view, kept by client id and updated in
// place on every refresh.
#pragma once

#include "macos/components/companion_surfaces.h"

#include <QList>
#include <QString>

class QPushButton;

namespace vc::macos::app {
class CompanionAppModel;
}
namespace vc::macos::components {
class AdaptiveBoxLayout;
}
namespace vc::macos::onboarding {
class ClientRowList;
}

namespace vc::macos::dashboard {

class CompanionDashboardClientRow;

// A title (title 3, semibold) over a wrapping secondary subtitle.
class CompanionSectionHeader : public QWidget {
  Q_OBJECT

 public:
  CompanionSectionHeader(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
};

class DashboardClientsSection : public components::CompanionSurfaceCard {
  Q_OBJECT

 public:
  static constexpr int kListHeight = 220;

  explicit DashboardClientsSection(app::CompanionAppModel& model, QWidget* parent = nullptr);
  void sync();

  // The rows made for the clients in view, in list order.
  QList<CompanionDashboardClientRow*> rows() const;
  bool headerIsWide() const;
  onboarding::ClientRowList* list() const { return m_list; }
  // Scrolls the client's row into view and returns it; null for an unknown id.
  CompanionDashboardClientRow* reveal(const QString& clientId);

 private:
  app::CompanionAppModel& m_model;
  components::AdaptiveBoxLayout* m_header;
  QPushButton* m_testAll;
  QWidget* m_emptyState;
  onboarding::ClientRowList* m_list;
};

}  // namespace vc::macos::dashboard
