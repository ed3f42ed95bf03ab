// The colour roles of every status the app shows, mapped to colours in one place.
#pragma once

#include <QColor>

namespace vc::macos::app {

enum class StatusTint { Green, Blue, Orange, Yellow, Red, Secondary };

// The palette: system colours for the coloured roles, the palette's secondary
// text colour for Secondary.
QColor statusTintColor(StatusTint tint);

}  // namespace vc::macos::app
