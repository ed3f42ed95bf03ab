// For the start-up benchmark: notes when a window is first on screen.
#pragma once

#include <functional>

class QWidget;

namespace vc::macos::shell {

// When `window` is first exposed: prints "shown <epoch ms>" on standard output
// (when `report`), then runs `then` from the event loop.
void watchFirstShow(QWidget& window, bool report, std::function<void()> then);

}  // namespace vc::macos::shell
