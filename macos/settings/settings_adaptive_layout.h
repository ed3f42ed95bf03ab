// The settings window's "wide or narrow" arrangement: its items side by side
// while each gets at least its floor width, else stacked (optionally in
// another order). Side by side, columns with a fixed width keep it and the
// others share the rest equally; items given the same column stand one above
// the other in it, the stacked spacing apart.
#pragma once

#include <QLayout>
#include <QList>

namespace vc::macos::settings {

class SettingsAdaptiveLayout : public QLayout {
  Q_OBJECT

 public:
  // A fixed width of kNaturalWidth keeps the item at its size hint side by side.
  static constexpr int kNaturalWidth = -1;

  SettingsAdaptiveLayout(int wideSpacing, int narrowSpacing, Qt::Alignment wideAlignment, QWidget* parent = nullptr);
  ~SettingsAdaptiveLayout() override;

  // floor: the least width the item takes side by side (its minimum width counts too).
  // fixedWidth: 0 to share the rest, kNaturalWidth, or a width in points.
  // column: the side-by-side column (-1: a new column after the last).
  void addAdaptiveWidget(QWidget* widget, int floor, int fixedWidth = 0, bool naturalWidthWhenStacked = false,
                         int column = -1);
  // The order of the items when stacked, by the index they were added with.
  void setNarrowOrder(QList<int> order);

  bool isWide() const { return m_wide; }
  bool fitsWide(int width) const;

  void addItem(QLayoutItem* item) override;
  int count() const override { return int(m_entries.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

 private:
  struct Entry {
    QLayoutItem* item;
    int floor = 0;
    int fixedWidth = 0;
    bool naturalWidthWhenStacked = false;
    int column = 0;
  };
  struct Column {
    QList<const Entry*> entries;
    int fixedWidth = 0;
    int width = 0;
  };
  int wideWidthOf(const Entry& entry) const;
  QList<Column> wideColumns() const;
  int columnHeight(const Column& column, int width) const;
  int arrange(const QRect& rect, bool apply) const;

  QList<Entry> m_entries;
  QList<int> m_narrowOrder;
  int m_wideSpacing;
  int m_narrowSpacing;
  Qt::Alignment m_wideAlignment;
  mutable bool m_wide = true;
};

}  // namespace vc::macos::settings
