/*
 * Lays out cards in equal columns whose number follows from the width. One routine, arrange(),
 * does both the measuring for heightForWidth() and the placing for setGeometry(), so the height
 * asked for and the height used follow the same rules. Hidden items take no cell.
 */
#include "macos/windows/dashboard_card_grid.h"

#include <QWidget>

#include <algorithm>

namespace vc::macos::windows {

DashboardCardGrid::DashboardCardGrid(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

DashboardCardGrid::~DashboardCardGrid() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

int DashboardCardGrid::columnsFor(int width) {
  // Each column brings one gap except the last, hence the added kSpacing: 692 gives 708 / 236 = 3
  // columns, 691 gives 2.
  return std::max(1, (width + kSpacing) / (kMinimumColumn + kSpacing));
}

int DashboardCardGrid::columnWidthFor(int width) {
  const int columns = columnsFor(width);
  // A width of 700 holds 3 columns of (700 - 32) / 3 = 222. A width of 455 holds one, cut from 455
  // to 280.
  return std::min(kMaximumColumn, std::max(0, (width - (columns - 1) * kSpacing) / columns));
}

void DashboardCardGrid::addItem(QLayoutItem* item) { m_items.append(item); }

QLayoutItem* DashboardCardGrid::itemAt(int index) const {
  return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

// Ownership passes to the caller. Null past the end is what stops the destructor's loop.
QLayoutItem* DashboardCardGrid::takeAt(int index) {
  if (index < 0 || index >= m_items.size()) return nullptr;
  invalidate();
  return m_items.takeAt(index);
}

int DashboardCardGrid::arrange(const QRect& rect, bool apply) const {
  const int columns = columnsFor(rect.width());
  const int columnWidth = columnWidthFor(rect.width());
  const int total = columns * columnWidth + (columns - 1) * kSpacing;
  // Centres the block when the column cap leaves room: at width 455 one 280 column starts 87 from
  // the left.
  const int left = rect.left() + std::max(0, (rect.width() - total) / 2);
  QList<QLayoutItem*> shown;
  for (QLayoutItem* item : m_items)
    if (!item->isEmpty()) shown.append(item);
  const auto heightOf = [columnWidth](QLayoutItem* item) {
    const int wanted = item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : item->sizeHint().height();
    // An item never gets less than its minimum height, even if its hint is smaller.
    return std::max(wanted, item->minimumSize().height());
  };
  int y = rect.top();
  for (qsizetype start = 0; start < shown.size(); start += columns) {
    const qsizetype end = std::min<qsizetype>(start + columns, shown.size());
    int rowHeight = 0;
    for (qsizetype i = start; i < end; ++i) rowHeight = std::max(rowHeight, heightOf(shown[i]));
    if (apply)
      for (qsizetype i = start; i < end; ++i)
        shown[i]->setGeometry(
            QRect(left + int(i - start) * (columnWidth + kSpacing), y, columnWidth, heightOf(shown[i])));
    y += rowHeight + kSpacing;
  }
  // Removes the gap added after the last row: two rows of 120 give 272 - 16 = 256.
  return shown.isEmpty() ? 0 : y - kSpacing - rect.top();
}

QSize DashboardCardGrid::sizeHint() const {
  // Asks for all items in one row, counting hidden ones too; three items want a width of 692.
  const int count = std::max<int>(1, int(m_items.size()));
  const int width = count * kMinimumColumn + (count - 1) * kSpacing;
  return {width, heightForWidth(width)};
}

QSize DashboardCardGrid::minimumSize() const { return {kMinimumColumn, 0}; }

int DashboardCardGrid::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

void DashboardCardGrid::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

}  // namespace vc::macos::windows
