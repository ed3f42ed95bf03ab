// A system symbol drawn by the project: the symbol's name is kept, so tests can
// ask which symbol a view shows; the art is ours and follows the given colour.
#pragma once

#include <QColor>
#include <QIcon>
#include <QWidget>

#include <functional>

namespace vc::macos::components {

// An icon drawn at twice its size, sharp on high-density screens: `paint`
// draws into the square (0, 0, pixelSize, pixelSize).
QIcon paintedIcon(int pixelSize, const std::function<void(QPainter&, const QRectF& box)>& paint);

class SymbolIcon : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString symbolName READ symbolName WRITE setSymbolName)

 public:
  // pointSize is the symbol font's size; the symbol fills about that many pixels.
  SymbolIcon(const QString& symbolName, qreal pointSize, const QColor& colour, QWidget* parent = nullptr);
  // A symbol in one of the palette's colours, which follows the appearance.
  using ColourRole = QColor (*)();
  SymbolIcon(const QString& symbolName, qreal pointSize, ColourRole role, QWidget* parent = nullptr);

  QString symbolName() const { return m_symbolName; }
  void setSymbolName(const QString& name);
  void setColor(const QColor& colour);
  QColor color() const { return m_role ? m_role() : m_colour; }
  // The symbol's line weight: 1 regular, larger for semibold or bold.
  void setWeight(qreal weight);

  QSize sizeHint() const override;

  // Draws a symbol into a square; unknown names draw a plain circle.
  static void paintSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& colour,
                          qreal weight = 1.0);
  // The symbol as an icon for buttons and labels.
  static QIcon icon(const QString& name, int pixelSize, const QColor& colour, qreal weight = 1.0);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_symbolName;
  qreal m_pointSize;
  QColor m_colour;
  ColourRole m_role = nullptr;
  qreal m_weight = 1.0;
};

}  // namespace vc::macos::components
