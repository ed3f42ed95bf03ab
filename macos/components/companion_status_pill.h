// A capsule with a coloured dot and a short title, e.g. "Step 2 of 4".
#pragma once

#include <QColor>
#include <QWidget>

namespace vc::macos::components {

class CompanionStatusPill : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString title READ title WRITE setTitle)
  Q_PROPERTY(QColor tint READ tint WRITE setTint)

 public:
  CompanionStatusPill(const QString& title, const QColor& tint, QWidget* parent = nullptr);

  QString title() const { return m_title; }
  void setTitle(const QString& title);
  QColor tint() const { return m_tint; }
  void setTint(const QColor& tint);
  // The dot's square in widget coordinates.
  QRectF dotRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_title;
  QColor m_tint;
};

}  // namespace vc::macos::components
