/*
 * Lays out a row of widgets that turns into a stack when the width runs short. Adding items fills
 * one list of entries, and the measuring and placing methods read that list afresh, so no computed
 * geometry is cached. arrange() does both jobs: heightForWidth() calls it to measure only, and
 * setGeometry() calls it to move the items. Both therefore use the same wide-or-narrow decision,
 * made by fitsWide() from the column widths, and reported heights agree with what is placed.
 */
#include "macos/settings/settings_adaptive_layout.h"

#include <QWidget>

#include <algorithm>

namespace vc::macos::settings {
namespace {

// Wrapping text gets taller as it gets narrower, so its height must be asked for at the width it
// will really have; other items use their size hint.
int heightAt(QLayoutItem* item, int width) {
  return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

}  // namespace

SettingsAdaptiveLayout::SettingsAdaptiveLayout(int wideSpacing, int narrowSpacing, Qt::Alignment wideAlignment,
                                               QWidget* parent)
    : QLayout(parent), m_wideSpacing(wideSpacing), m_narrowSpacing(narrowSpacing), m_wideAlignment(wideAlignment) {
  // arrange() uses the whole rectangle and subtracts no margins, so they have to be zero.
  setContentsMargins(0, 0, 0, 0);
}

// takeAt() returns null once the list is empty, which ends the loop. Deleting an item does not
// delete its widget, which belongs to its parent.
SettingsAdaptiveLayout::~SettingsAdaptiveLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void SettingsAdaptiveLayout::addAdaptiveWidget(QWidget* widget, int floor, int fixedWidth,
                                               bool naturalWidthWhenStacked, int column) {
  // Reparents the widget to the one this layout manages; wrapping it in an item below would not do
  // that.
  addChildWidget(widget);
  int lastColumn = -1;
  for (const Entry& entry : m_entries) lastColumn = std::max(lastColumn, entry.column);
  // The search starts at -1, so the first automatic column is 0. With columns 0, 0 and 1 in use,
  // the next is 2.
  m_entries.append(
      {new QWidgetItem(widget), floor, fixedWidth, naturalWidthWhenStacked, column < 0 ? lastColumn + 1 : column});
  invalidate();
}

// The list need not be complete: when stacking, arrange() skips indices out of range and puts
// unlisted items after the listed ones.
void SettingsAdaptiveLayout::setNarrowOrder(QList<int> order) {
  m_narrowOrder = std::move(order);
  invalidate();
}

void SettingsAdaptiveLayout::addItem(QLayoutItem* item) {
  int lastColumn = -1;
  for (const Entry& entry : m_entries) lastColumn = std::max(lastColumn, entry.column);
  m_entries.append({item, 0, 0, false, lastColumn + 1});
}

QLayoutItem* SettingsAdaptiveLayout::itemAt(int index) const {
  return index >= 0 && index < m_entries.size() ? m_entries.at(index).item : nullptr;
}

QLayoutItem* SettingsAdaptiveLayout::takeAt(int index) {
  if (index < 0 || index >= m_entries.size()) return nullptr;
  invalidate();
  return m_entries.takeAt(index).item;
}

// The natural width is tested first because its marker is negative. For a sharing item with floor
// 200 and minimum width 240 the result is 240.
int SettingsAdaptiveLayout::wideWidthOf(const Entry& entry) const {
  if (entry.fixedWidth == kNaturalWidth) return entry.item->sizeHint().width();
  if (entry.fixedWidth > 0) return entry.fixedWidth;
  return std::max(entry.floor, entry.item->minimumSize().width());
}

// Columns come out in the order in which their numbers first appear, not sorted by number. They
// hold pointers into m_entries, so a result must not be kept once that list changes.
QList<SettingsAdaptiveLayout::Column> SettingsAdaptiveLayout::wideColumns() const {
  QList<Column> columns;
  QList<int> ids;
  for (const Entry& entry : m_entries) {
    if (entry.item->isEmpty()) continue;
    qsizetype at = ids.indexOf(entry.column);
    if (at < 0) {
      ids.append(entry.column);
      columns.append(Column{});
      at = columns.size() - 1;
    }
    // The reference is taken after the append above, which may move the list's storage.
    Column& column = columns[at];
    column.entries.append(&entry);
    // One entry with a fixed width makes its whole column fixed, and the width becomes that of the
    // widest entry.
    if (entry.fixedWidth != 0) column.fixedWidth = entry.fixedWidth;
    column.width = std::max(column.width, wideWidthOf(entry));
  }
  return columns;
}

int SettingsAdaptiveLayout::columnHeight(const Column& column, int width) const {
  int height = 0;
  // A gap is added only once there is height above it: heights 20 and 30 with spacing 8 give 58.
  for (const Entry* entry : column.entries) height += heightAt(entry->item, width) + (height ? m_narrowSpacing : 0);
  return height;
}

bool SettingsAdaptiveLayout::fitsWide(int width) const {
  const QList<Column> columns = wideColumns();
  int needed = 0;
  for (const Column& column : columns) needed += column.width;
  // Columns of 200, 150 and 100 with spacing 10 need 470, so 470 is wide and 469 stacks.
  if (!columns.isEmpty()) needed += m_wideSpacing * int(columns.size() - 1);
  return needed <= width;
}

int SettingsAdaptiveLayout::arrange(const QRect& rect, bool apply) const {
  QList<const Entry*> shown;
  for (const Entry& entry : m_entries)
    if (!entry.item->isEmpty()) shown.append(&entry);
  // Leaving early also ensures at least one column or item below, which the spacing sums rely on.
  if (shown.isEmpty()) return 0;
  const bool wide = fitsWide(rect.width());
  // Measuring must not change the state, so isWide() tells how the items were last placed, not
  // last measured.
  if (apply) m_wide = wide;

  if (wide) {
    // Fixed columns first; the shared ones split what is left.
    QList<Column> columns = wideColumns();
    int fixedTotal = m_wideSpacing * int(columns.size() - 1);
    int sharing = 0;
    for (const Column& column : columns) {
      if (column.fixedWidth != 0)
        fixedTotal += column.width;
      else
        ++sharing;
    }
    // With 500 to fill, spacing 10, one fixed column of 100 and two sharing, 120 is taken and each
    // share is 190. Division drops any remainder.
    const int share = sharing ? std::max(0, rect.width() - fixedTotal) / sharing : 0;
    int height = 0;
    for (Column& column : columns) {
      if (column.fixedWidth == 0) column.width = share;
      height = std::max(height, columnHeight(column, column.width));
    }
    if (apply) {
      int x = rect.left();
      for (const Column& column : columns) {
        const int own = columnHeight(column, column.width);
        // Centring is relative to the tallest column, not the rectangle: a column of 40 beside one
        // of 100 starts 30 lower.
        int y = m_wideAlignment & Qt::AlignVCenter ? rect.top() + (height - own) / 2 : rect.top();
        for (const Entry* entry : column.entries) {
          const int itemHeight = heightAt(entry->item, column.width);
          entry->item->setGeometry(QRect(x, y, column.width, itemHeight));
          y += itemHeight + m_narrowSpacing;
        }
        x += column.width + m_wideSpacing;
      }
    }
    return height;
  }

  // With three visible items and order {2, 0}, the stack becomes 2, 0, 1.
  QList<const Entry*> ordered;
  for (int index : m_narrowOrder)
    if (index >= 0 && index < m_entries.size() && !m_entries.at(index).item->isEmpty())
      ordered.append(&m_entries.at(index));
  for (const Entry* entry : shown)
    if (!ordered.contains(entry)) ordered.append(entry);
  int y = rect.top();
  for (const Entry* entry : ordered) {
    const int width = entry->naturalWidthWhenStacked ? std::min(rect.width(), entry->item->sizeHint().width())
                                                     : rect.width();
    const int height = heightAt(entry->item, width);
    if (apply) entry->item->setGeometry(QRect(rect.left(), y, width, height));
    y += height + m_narrowSpacing;
  }
  // The loop adds a gap after the last item too, so one is taken off again.
  return y - m_narrowSpacing - rect.top();
}

// Each column counts with at least the width that fitsWide() needs, so the height below is that of
// the side-by-side arrangement.
QSize SettingsAdaptiveLayout::sizeHint() const {
  const QList<Column> columns = wideColumns();
  int width = 0;
  for (const Column& column : columns) {
    int natural = column.width;
    if (column.fixedWidth == 0)
      for (const Entry* entry : column.entries) natural = std::max(natural, entry->item->sizeHint().width());
    width += natural;
  }
  if (!columns.isEmpty()) width += m_wideSpacing * int(columns.size() - 1);
  return {width, heightForWidth(width)};
}

// The widest single item, not the sum, so that the window can shrink far enough to stack. Height
// is left to heightForWidth().
QSize SettingsAdaptiveLayout::minimumSize() const {
  int width = 0;
  for (const Entry& entry : m_entries)
    if (!entry.item->isEmpty()) width = std::max(width, entry.item->minimumSize().width());
  return {width, 0};
}

int SettingsAdaptiveLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

void SettingsAdaptiveLayout::setGeometry(const QRect& rect) {
  // The base class records the rectangle that geometry() returns; it moves no items itself.
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

}  // namespace vc::macos::settings
