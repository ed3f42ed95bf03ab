// Layouts that pick their arrangement from the width they get: two items side
// by side while they fit, else one above the other; and a grid of adaptive
// columns (as many as fit at their least width, each no wider than its most).
#pragma once

#include <QLayout>
#include <QList>

namespace vc::macos::components {

class AdaptiveBoxLayout : public QLayout {
  Q_OBJECT

 public:
  // secondWideWidth: the second item's fixed width side by side (0: its natural width).
  // narrowNaturalWidth: stacked items keep their natural width instead of stretching.
  AdaptiveBoxLayout(int spacing, int secondWideWidth, bool narrowNaturalWidth = false, QWidget* parent = nullptr);
  ~AdaptiveBoxLayout() override;

  // True when the last layout put the items side by side.
  bool isWide() const { return m_wide; }
  // Side by side, the shorter item is centred on the taller one's height (else both sit at the top).
  void setCentredWhenWide(bool centred) { m_centredWhenWide = centred; }
  bool fitsWide(int width) const;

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
  int itemHeight(QLayoutItem* item, int width) const;
  int secondWidth() const;
  int arrange(const QRect& rect, bool apply);

  QList<QLayoutItem*> m_items;
  int m_spacing;
  int m_secondWideWidth;
  bool m_narrowNaturalWidth;
  bool m_wide = true;
  bool m_centredWhenWide = false;
};

class AdaptiveGridLayout : public QLayout {
  Q_OBJECT

 public:
  AdaptiveGridLayout(int minimumColumn, int maximumColumn, int columnSpacing, int rowSpacing,
                     QWidget* parent = nullptr);
  ~AdaptiveGridLayout() override;

  int columnsFor(int width) const;
  int columnWidthFor(int width) const;
  // Cells sit at the top of their row, never shorter than their minimum height
  // (else each is centred on its row's height).
  void setCellsAtTop(bool atTop) { m_cellsAtTop = atTop; }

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
  int m_minimum;
  int m_maximum;
  int m_columnSpacing;
  int m_rowSpacing;
  bool m_cellsAtTop = false;
};

}  // namespace vc::macos::components
