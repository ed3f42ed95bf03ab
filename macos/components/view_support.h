// Small helpers every view shares: stacks without margins, the one map from the
// state object's status tints to this palette's colours, and words capitalised for tiles.
#pragma once

#include "macos/app/status_tint.h"

#include <QBoxLayout>
#include <QColor>
#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

namespace vc::macos::components {

QVBoxLayout* vstack(QWidget* owner, int spacing);
QHBoxLayout* hstack(QWidget* owner, int spacing);
QVBoxLayout* vstack(int spacing);
QHBoxLayout* hstack(int spacing);

// The only place a status tint becomes a colour.
QColor tintColour(app::StatusTint tint);
// The first (or last) control under root that Tab can reach, in Tab order; nullptr when none.
QWidget* firstTabStop(QWidget* root, bool last = false);
// Starts a model action from a button and returns at once; the task runs to
// its end on the main thread (a dropped task is not cancelled).
void runAndForget(QCoro::Task<void> task);

// The companion writes "never" as the first instant of year 1: not a time to show.
std::optional<QDateTime> shownInstant(const std::optional<QDateTime>& instant);

// "local_and_relay_ready" -> "Local And Relay Ready".
QString capitalisedWords(QString text);

}  // namespace vc::macos::components
