// Work a window's first frame does not need waits until that frame is on its
// way to the screen, so the window comes up sooner.
#pragma once

#include <chrono>
#include <functional>

class QObject;
class QWidget;

namespace vc::macos::components {

// Runs `then` from the event loop once the top-level `window` is next exposed
// (its frame painted), or after `latest` when no exposure comes (a window
// opened minimised or on another workspace), whichever is first; once only,
// and not at all when `context` is gone by then.
void afterFirstFrame(QWidget& window, QObject* context, std::function<void()> then,
                     std::chrono::milliseconds latest = std::chrono::milliseconds(250));

}  // namespace vc::macos::components
