// Helpers for widget tests: show a view offscreen at a size, find what a
// person would see, and write screenshots for review when asked to.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace vc::macos::testing {

// Shows the widget as a top-level window of the given size and waits until it is laid out.
void showAt(QWidget* widget, QSize size);
// Runs posted layout requests until nested layouts have settled.
void settleLayouts();
// True when the widget and all its ancestors up to the window are visible.
bool isShown(const QWidget* widget);
// The texts of every shown text, label and button under root, in layout order.
QStringList shownTexts(const QWidget* root);
// The shown child of that object name (nullptr when none is shown).
template <typename T>
T* findShown(const QWidget* root, const QString& objectName) {
  for (T* child : root->findChildren<T*>(objectName))
    if (isShown(child)) return child;
  return nullptr;
}
// Writes root's grab() to $VC_APP_SCREENSHOTS/<name>.png when that variable is set.
// Screenshots are for people to look at; no test compares them.
void saveScreenshot(QWidget* root, const QString& name);

}  // namespace vc::macos::testing
