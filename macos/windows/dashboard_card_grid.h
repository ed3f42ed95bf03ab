// The dashboard's grid of status cards: as many columns of at least 220
// points as fit (16 apart), each at most 280 wide, centred; cells fill the
// rows left to right and sit at the top of their row.
#pragma once

#include <QLayout>
#include <QList>

namespace vc::macos::windows {

class DashboardCardGrid : public QLayout {
  Q_OBJECT

 public:
  static constexpr int kMinimumColumn = 220;
  static constexpr int kMaximumColumn = 280;
  static constexpr int kSpacing = 16;

  explicit DashboardCardGrid(QWidget* parent = nullptr);
  ~DashboardCardGrid() override;

  // The largest n (at least 1) with n x 220 + (n - 1) x 16 <= width.
  static int columnsFor(int width);
  static int columnWidthFor(int width);

  void addItem(QLayoutItem* item) override;
  int count() const override { return int(m_items.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

 private:
  int arrange(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> m_items;
};

}  // namespace vc::macos::windows
