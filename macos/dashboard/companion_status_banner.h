// The window's one banner: a symbol, a title and a message on a tinted
// rounded surface, with a close button. Plain values, made anew on each sync.
#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class QPushButton;
class QToolButton;

namespace vc::macos::components {
class CompanionText;
class SymbolIcon;
}  // namespace vc::macos::components

namespace vc::macos::dashboard {

class CompanionStatusBanner : public QWidget {
  Q_OBJECT

 public:
  explicit CompanionStatusBanner(QWidget* parent = nullptr);

  void setValues(const QString& title, const QString& message, const QColor& tint, std::function<void()> onDismiss);
  // A button beside the message ("actionButton"); an empty title hides it.
  void setAction(const QString& title, std::function<void()> onAction);
  QString title() const;
  QString message() const;
  QColor tint() const { return m_tint; }
  QString symbolName() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  components::SymbolIcon* m_symbol;
  components::CompanionText* m_title;
  components::CompanionText* m_message;
  QPushButton* m_action;
  QToolButton* m_close;
  QColor m_tint;
  std::function<void()> m_onDismiss;
  std::function<void()> m_onAction;
};

}  // namespace vc::macos::dashboard
