// The colour roles of every status the app shows. The views map them to
// colours in one place: tintColour() in the widget kit.
#pragma once

namespace vc::macos::app {

enum class StatusTint { Green, Blue, Orange, Yellow, Red, Secondary };

}  // namespace vc::macos::app
