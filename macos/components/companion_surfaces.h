// The surfaces every screen is built from: the card around a section and the
// inset surface of panels, rows and tiles. Both are containers: the caller
// gives the content (the card pads it, the inset surface does not).
#pragma once

#include <QMargins>
#include <QWidget>

namespace vc::macos::components {

class CompanionSurfaceCard : public QWidget {
  Q_OBJECT
  Q_PROPERTY(bool emphasized READ emphasized WRITE setEmphasized)

 public:
  static constexpr int kPadding = 24;
  static constexpr qreal kCornerRadius = 28;

  explicit CompanionSurfaceCard(bool emphasized = false, QWidget* content = nullptr, QWidget* parent = nullptr);

  bool emphasized() const { return m_emphasized; }
  void setEmphasized(bool emphasized);
  // Replaces the card's body; the card owns it.
  void setContent(QWidget* content);
  QWidget* content() const { return m_content; }
  // Room kept around the card's shape for its shadow; the same for both kinds.
  static QMargins shadowMargins();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool m_emphasized;
  QWidget* m_content = nullptr;
};

class InsetSurface : public QWidget {
  Q_OBJECT
  Q_PROPERTY(qreal cornerRadius READ cornerRadius)

 public:
  explicit InsetSurface(qreal cornerRadius, QWidget* parent = nullptr);
  qreal cornerRadius() const { return m_cornerRadius; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal m_cornerRadius;
};

// Wraps a view in an inset surface without padding; the caller pads first.
InsetSurface* companionInsetSurface(QWidget* content, qreal cornerRadius);

}  // namespace vc::macos::components
