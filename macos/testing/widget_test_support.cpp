/*
 * Stages widgets for tests and reads back what they show. A test usually calls showAt() first,
 * which applies the style, shows the widget and settles its layouts; the text and screenshot
 * helpers then work on the settled result. Screenshots depend on an environment variable, and the
 * appearance switch changes state shared by the whole application.
 */
#include "macos/testing/widget_test_support.h"

#include "macos/components/control_style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QTest>

#include <algorithm>

namespace vc::macos::testing {

void showAt(QWidget* widget, QSize size) {
  // The app's style, as main puts it on.
  components::installControlStyle();
  widget->resize(size);
  widget->show();
  (void)QTest::qWaitForWindowExposed(widget);
  settleLayouts();
}

void settleLayouts() {
  // Each nesting level posts its request to its parent: a few rounds reach the window.
  for (int round = 0; round < 12; ++round) {
    // The null receiver means every object, so requests posted by any nested layout are delivered
    // in this round.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
  }
}

bool isShown(const QWidget* widget) {
  // A null widget counts as not shown, so the result of a failed lookup can be passed straight in.
  return widget && widget->isVisible();
}

// Looks at descendants only, so the root's own text is not in the list.
QStringList shownTexts(const QWidget* root) {
  struct Found {
    QPoint at;
    QString text;
  };
  QList<Found> found;
  for (const QWidget* child : root->findChildren<QWidget*>()) {
    if (!isShown(child)) continue;
    QString text;
    // The known Qt classes come first. Other widgets are read through a "text" property and, only
    // if they have none, a "title" property.
    if (auto* button = qobject_cast<const QAbstractButton*>(child))
      text = button->text();
    else if (auto* label = qobject_cast<const QLabel*>(child))
      text = label->text();
    else if (auto* edit = qobject_cast<const QLineEdit*>(child))
      text = edit->text();
    else if (child->property("text").isValid())
      text = child->property("text").toString();
    else if (child->property("title").isValid())
      text = child->property("title").toString();
    // Positions are taken relative to the window, so that widgets with different parents can be
    // compared.
    if (!text.isEmpty()) found.append({child->mapTo(root->window(), QPoint(0, 0)), text});
  }
  // Rows are compared by exact pixel: a text at (200, 10) comes before one at (0, 11). Texts at
  // the same point keep the order findChildren gave them.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.at.y() != b.at.y() ? a.at.y() < b.at.y() : a.at.x() < b.at.x();
  });
  QStringList texts;
  for (const Found& f : found) texts.append(f.text);
  return texts;
}

bool screenshotsAsked() { return !qEnvironmentVariable("VC_APP_SCREENSHOTS").isEmpty(); }

void saveScreenshot(QWidget* root, const QString& name) {
  if (!screenshotsAsked()) return;
  const QString folder = qEnvironmentVariable("VC_APP_SCREENSHOTS");
  QDir().mkpath(folder);
  // Text or visibility changed just before the call may still have layout requests waiting;
  // without this the picture would show the old geometry.
  settleLayouts();
  root->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

void setAppearance(components::Appearance appearance) {
  using components::CompanionPalette;
  // Set before the palette, so that a view rereading its colours on the palette change already
  // gets the new appearance.
  CompanionPalette::setAppearanceOverride(appearance);
  // Only the application palette changes, as when the desktop switches: the
  // views must notice that by themselves.
  QApplication::setPalette(CompanionPalette::widgetPalette(appearance));
}

model::ClientConfig client(const QString& id, const QString& label, model::ClientType type, const QString& host,
                           qint64 port, bool useTls, const QString& authState, std::optional<QString> lastError) {
  model::ClientConfig c;
  c.id = id;
  c.label = label;
  c.type = type;
  c.host = host;
  c.port = port;
  c.useTls = useTls;
  c.authState = authState;
  c.lastError = std::move(lastError);
  return c;
}

}  // namespace vc::macos::testing
