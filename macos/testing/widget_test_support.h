// Helpers for widget tests: show a view offscreen at a size, find what a
// person would see, and write screenshots for review when asked to.
#pragma once

#include "macos/model/runtime_records.h"
#include "macos/components/companion_palette.h"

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
// True when $VC_APP_SCREENSHOTS names a folder: a test that only writes
// screenshots skips itself otherwise.
bool screenshotsAsked();

// Puts the app in that appearance, as the desktop switching would.
void setAppearance(components::Appearance appearance);
// Runs paint in both appearances ("light", then "dark"), for screenshots; light again afterwards.
template <typename F>
void inBothAppearances(F&& paint) {
  for (const components::Appearance appearance : {components::Appearance::light, components::Appearance::dark}) {
    setAppearance(appearance);
    paint(appearance == components::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"));
  }
  setAppearance(components::Appearance::light);
}
// A client record to stage.
model::ClientConfig client(const QString& id, const QString& label, model::ClientType type, const QString& host,
                           qint64 port, bool useTls = false, const QString& authState = QStringLiteral("unknown"),
                           std::optional<QString> lastError = std::nullopt);

}  // namespace vc::macos::testing
