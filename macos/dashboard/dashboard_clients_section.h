// The dashboard's clients card: a header with "Test All" and "Add Client",
// then the clients in a 220-point scrolling list (or the empty state). Rows
// are kept by client id and updated in place on every refresh.
#pragma once

#include "macos/components/companion_surfaces.h"

#include <QHash>
#include <QList>
#include <QString>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vc::macos::app {
class CompanionAppModel;
}
namespace vc::macos::onboarding {
class AdaptiveBoxLayout;
}

namespace vc::macos::windows {

class CompanionDashboardClientRow;

// A title (title 3, semibold) over a wrapping secondary subtitle.
class CompanionSectionHeader : public QWidget {
  Q_OBJECT

 public:
  CompanionSectionHeader(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
};

class DashboardClientsSection : public onboarding::CompanionSurfaceCard {
  Q_OBJECT

 public:
  static constexpr int kListHeight = 220;

  explicit DashboardClientsSection(app::CompanionAppModel& model, QWidget* parent = nullptr);
  void sync();

  // The rows in list order.
  QList<CompanionDashboardClientRow*> rows() const;
  bool headerIsWide() const;
  QScrollArea* list() const { return m_list; }

 private:
  app::CompanionAppModel& m_model;
  onboarding::AdaptiveBoxLayout* m_header;
  QPushButton* m_testAll;
  QWidget* m_emptyState;
  QScrollArea* m_list;
  QVBoxLayout* m_rowsLayout;
  QHash<QString, CompanionDashboardClientRow*> m_rowsById;
  QList<QString> m_order;
};

}  // namespace vc::macos::windows
