// The parts every guided-setup step is made of: the heading (eyebrow, title,
// subtitle), the footer (Back, secondary, primary) and the progress across the
// four steps. They take plain values and callbacks and read no model.
#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace vc::macos::components {
class CompanionText;
}  // namespace vc::macos::components

namespace vc::macos::onboarding {

class CompanionStepHeading : public QWidget {
  Q_OBJECT

 public:
  CompanionStepHeading(const QString& eyebrow, const QString& title, const QString& subtitle,
                       QWidget* parent = nullptr);

  components::CompanionText* eyebrowText() const { return m_eyebrow; }
  components::CompanionText* titleText() const { return m_title; }
  components::CompanionText* subtitleText() const { return m_subtitle; }

 private:
  components::CompanionText* m_eyebrow;
  components::CompanionText* m_title;
  components::CompanionText* m_subtitle;
};

struct StepFooterValues {
  bool showBack = false;
  QString primaryTitle;
  bool primaryDisabled = false;
  std::function<void()> primaryAction;
  std::optional<QString> secondaryActionTitle;
  std::function<void()> secondaryAction;
  std::function<void()> backAction;
};

class CompanionStepFooter : public QWidget {
  Q_OBJECT

 public:
  explicit CompanionStepFooter(StepFooterValues values = {}, QWidget* parent = nullptr);

  // Redraws the footer from new values (steps call it on every model change).
  void setValues(StepFooterValues values);

  QPushButton* backButton() const { return m_back; }
  QPushButton* secondaryButton() const { return m_secondary; }
  QPushButton* primaryButton() const { return m_primary; }

 private:
  StepFooterValues m_values;
  QPushButton* m_back;
  QPushButton* m_secondary;
  QPushButton* m_primary;
};

// The bar and the row of step items.
class CompanionOnboardingProgressView : public QWidget {
  Q_OBJECT

 public:
  enum class Mark { done, now, next };

  // labels: one per section in their order; selected: the current section's position.
  explicit CompanionOnboardingProgressView(QWidget* parent = nullptr);
  void setState(const QStringList& labels, int selectedIndex, int completedSteps, qreal progressValue);

  qreal progressValue() const { return m_progress; }
  // The fill's width at the current width (never under 24).
  qreal fillWidth() const;
  Mark markAt(int index) const;
  QColor dotColourAt(int index) const;
  components::CompanionText* labelAt(int index) const;
  components::CompanionText* markTextAt(int index) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  class Dot;
  QStringList m_labels;
  int m_selected = 0;
  int m_completed = 0;
  qreal m_progress = 0;
  QWidget* m_row;
  QList<QWidget*> m_items;
};

}  // namespace vc::macos::onboarding
