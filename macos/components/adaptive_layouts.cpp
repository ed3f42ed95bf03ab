/*
 * Two layouts that choose their arrangement from the width they get: a box that puts two items
 * side by side or stacks them, and a grid that fits as many columns as it can. Each has one
 * arrange routine that measures when apply is false and also places the items when it is true.
 * heightForWidth and setGeometry both go through it, so the height promised for a width matches
 * the placement. Both layouts own their items until takeAt hands them over.
 */
#include "macos/components/adaptive_layouts.h"

#include <QWidget>

#include <algorithm>

namespace vc::macos::components {
namespace {

int heightAt(QLayoutItem* item, int width) {
  if (item->hasHeightForWidth()) return item->heightForWidth(width);
  return item->sizeHint().height();
}

// A hidden widget's item reports itself empty, so it takes neither room nor spacing.
bool visible(QLayoutItem* item) { return !item->isEmpty(); }

}  // namespace

AdaptiveBoxLayout::AdaptiveBoxLayout(int spacing, int secondWideWidth, bool narrowNaturalWidth, QWidget* parent)
    : QLayout(parent),
      m_spacing(spacing),
      m_secondWideWidth(secondWideWidth),
      m_narrowNaturalWidth(narrowNaturalWidth) {
  setContentsMargins(0, 0, 0, 0);
}

// QLayout leaves deleting the items to its subclasses; takeAt gives up ownership, so each item is
// deleted once.
AdaptiveBoxLayout::~AdaptiveBoxLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void AdaptiveBoxLayout::addItem(QLayoutItem* item) { m_items.append(item); }

QLayoutItem* AdaptiveBoxLayout::itemAt(int index) const {
  return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* AdaptiveBoxLayout::takeAt(int index) {
  if (index < 0 || index >= m_items.size()) return nullptr;
  invalidate();
  return m_items.takeAt(index);
}

// A positive fixed width takes the place of the second item's own hint.
int AdaptiveBoxLayout::secondWidth() const {
  if (m_items.size() < 2) return 0;
  return m_secondWideWidth > 0 ? m_secondWideWidth : m_items.at(1)->sizeHint().width();
}

bool AdaptiveBoxLayout::fitsWide(int width) const {
  // With nothing to put beside the first item the layout counts as wide, though arrange then
  // places what is shown through its stacking branch.
  if (m_items.size() < 2 || !visible(m_items.at(1))) return true;
  // The first item's ideal width: what it asks for, never less than it needs.
  const QLayoutItem* first = m_items.at(0);
  // The hint counts up to 360, but the minimum always holds. A first item with hint 500 and
  // minimum 200 counts as 360; with spacing 16 and a second width of 240, side by side needs 616.
  const int ideal = std::max(first->minimumSize().width(), std::min(first->sizeHint().width(), 360));
  return ideal + m_spacing + secondWidth() <= width;
}

int AdaptiveBoxLayout::itemHeight(QLayoutItem* item, int width) const { return heightAt(item, width); }

int AdaptiveBoxLayout::arrange(const QRect& rect, bool apply) {
  const bool wide = fitsWide(rect.width());
  // Measuring must not touch this flag: Qt may ask for the height at widths that are never
  // applied.
  if (apply) m_wide = wide;
  QList<QLayoutItem*> shown;
  for (QLayoutItem* item : m_items)
    if (visible(item)) shown.append(item);
  if (shown.isEmpty()) return 0;
  // Side by side takes exactly two shown items; other counts are stacked even when the width would
  // do.
  if (wide && shown.size() == 2) {
    const int second = secondWidth();
    // The first item gets all the width the second leaves, not just its ideal share.
    const int first = std::max(0, rect.width() - m_spacing - second);
    const int height = std::max(itemHeight(shown[0], first), itemHeight(shown[1], second));
    if (apply) {
      const int firstHeight = itemHeight(shown[0], first);
      const int secondHeight = itemHeight(shown[1], second);
      const int firstTop = rect.top() + (m_centredWhenWide ? (height - firstHeight) / 2 : 0);
      const int secondTop = rect.top() + (m_centredWhenWide ? (height - secondHeight) / 2 : 0);
      shown[0]->setGeometry(QRect(rect.left(), firstTop, first, firstHeight));
      shown[1]->setGeometry(QRect(rect.left() + first + m_spacing, secondTop, second, secondHeight));
    }
    return height;
  }
  int y = rect.top();
  for (QLayoutItem* item : shown) {
    // The natural width is the hint, raised to the minimum and capped at the room available;
    // otherwise items fill the full width.
    const int width =
        m_narrowNaturalWidth ? std::min(rect.width(), std::max(item->sizeHint().width(), item->minimumSize().width()))
                             : rect.width();
    const int height = itemHeight(item, width);
    if (apply) item->setGeometry(QRect(rect.left(), y, width, height));
    y += height + m_spacing;
  }
  // Takes off the spacing added after the last item.
  return y - m_spacing - rect.top();
}

QSize AdaptiveBoxLayout::sizeHint() const {
  int width = 0;
  for (QLayoutItem* item : m_items)
    if (visible(item)) width += item->sizeHint().width() + (width ? m_spacing : 0);
  // With a fixed second width the plain sum of hints would be wrong, so it is replaced.
  if (m_items.size() >= 2 && m_secondWideWidth > 0 && visible(m_items.at(1)))
    width = m_items.at(0)->sizeHint().width() + m_spacing + m_secondWideWidth;
  return {width, heightForWidth(width)};
}

// Stacking is the narrowest arrangement, so the widest single minimum is enough. The height is
// left at 0 because it depends on the width.
QSize AdaptiveBoxLayout::minimumSize() const {
  int width = 0;
  for (QLayoutItem* item : m_items)
    if (visible(item)) width = std::max(width, item->minimumSize().width());
  return {width, 0};
}

int AdaptiveBoxLayout::heightForWidth(int width) const {
  // Casting away const is sound here because arrange changes neither the flag nor an item's
  // geometry when apply is false.
  return const_cast<AdaptiveBoxLayout*>(this)->arrange(QRect(0, 0, width, 0), false);
}

void AdaptiveBoxLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

AdaptiveGridLayout::AdaptiveGridLayout(int minimumColumn, int maximumColumn, int columnSpacing, int rowSpacing,
                                       QWidget* parent)
    : QLayout(parent),
      m_minimum(minimumColumn),
      m_maximum(maximumColumn),
      m_columnSpacing(columnSpacing),
      m_rowSpacing(rowSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

AdaptiveGridLayout::~AdaptiveGridLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void AdaptiveGridLayout::addItem(QLayoutItem* item) { m_items.append(item); }

QLayoutItem* AdaptiveGridLayout::itemAt(int index) const {
  return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* AdaptiveGridLayout::takeAt(int index) {
  if (index < 0 || index >= m_items.size()) return nullptr;
  invalidate();
  return m_items.takeAt(index);
}

int AdaptiveGridLayout::columnsFor(int width) const {
  // n columns need n minimum widths and n - 1 gaps; adding one gap to both sides turns that into a
  // plain division. With minimum 200, gap 10 and width 640, 650 / 210 gives 3 columns. A width too
  // small for one column still gives 1, which also keeps the later divisions from dividing by
  // zero.
  return std::max(1, (width + m_columnSpacing) / (m_minimum + m_columnSpacing));
}

int AdaptiveGridLayout::columnWidthFor(int width) const {
  const int columns = columnsFor(width);
  // Shares out what the gaps leave, up to the maximum: (640 - 20) / 3 gives 206, or 200 if that is
  // the maximum.
  return std::min(m_maximum, std::max(0, (width - (columns - 1) * m_columnSpacing) / columns));
}

int AdaptiveGridLayout::arrange(const QRect& rect, bool apply) const {
  const int columns = columnsFor(rect.width());
  const int columnWidth = columnWidthFor(rect.width());
  const int total = columns * columnWidth + (columns - 1) * m_columnSpacing;
  // Columns held at their maximum leave room over, which is split between both sides: 3 columns of
  // 200 with two gaps of 10 take 620 of 640, so the grid starts 10 in.
  const int left = rect.left() + std::max(0, (rect.width() - total) / 2);
  QList<QLayoutItem*> shown;
  for (QLayoutItem* item : m_items)
    if (visible(item)) shown.append(item);
  // Used for both measuring and placing, so a cell never gets more height than its row was given.
  const auto cellHeight = [this, columnWidth](QLayoutItem* item) {
    const int wanted = heightAt(item, columnWidth);
    return m_cellsAtTop ? std::max(wanted, item->minimumSize().height()) : wanted;
  };
  int y = rect.top();
  for (int start = 0; start < shown.size(); start += columns) {
    int rowHeight = 0;
    // The last row may be short; its cells keep the same column positions and are not spread out.
    for (int i = start; i < std::min<int>(start + columns, shown.size()); ++i)
      rowHeight = std::max(rowHeight, cellHeight(shown[i]));
    if (apply) {
      for (int i = start; i < std::min<int>(start + columns, shown.size()); ++i) {
        const int x = left + (i - start) * (columnWidth + m_columnSpacing);
        const int h = cellHeight(shown[i]);
        // Cells shorter than their row sit at its top or are centred in it.
        const int top = m_cellsAtTop ? y : y + (rowHeight - h) / 2;
        shown[i]->setGeometry(QRect(x, top, columnWidth, h));
      }
    }
    y += rowHeight + m_rowSpacing;
  }
  return shown.isEmpty() ? 0 : y - m_rowSpacing - rect.top();
}

QSize AdaptiveGridLayout::sizeHint() const {
  const int count = std::max<int>(1, int(m_items.size()));
  // Asks for one row with all items at the minimum column width; an empty grid counts as one
  // column.
  const int width = count * m_minimum + (count - 1) * m_columnSpacing;
  return {width, heightForWidth(width)};
}

// One column is the narrowest the grid goes.
QSize AdaptiveGridLayout::minimumSize() const { return {m_minimum, 0}; }

int AdaptiveGridLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

void AdaptiveGridLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

}  // namespace vc::macos::components
