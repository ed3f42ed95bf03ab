// The application's icon on a rounded square with a soft shadow; every part
// scales with the badge's size.
#pragma once

#include <QIcon>
#include <QWidget>

namespace vc::macos::components {

class CompanionAppIconBadge : public QWidget {
  Q_OBJECT
  Q_PROPERTY(qreal badgeSize READ badgeSize)

 public:
  explicit CompanionAppIconBadge(qreal size, QWidget* parent = nullptr);

  qreal badgeSize() const { return m_size; }
  qreal cornerRadius() const { return 0.28 * m_size; }
  qreal shadowRadius() const { return 0.14 * m_size; }
  qreal shadowOffset() const { return 0.05 * m_size; }
  // The badge's square inside the widget (the rest is room for the shadow).
  QRectF badgeRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QMargins shadowMargins() const;
  qreal m_size;
};

// The app's own icon, drawn at the sizes windows, task bars and trays ask for.
QIcon companionAppIcon();

// Makes companionAppIcon() the application's window icon unless it has one.
void ensureCompanionAppIcon();

}  // namespace vc::macos::components
