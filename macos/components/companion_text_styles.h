// The platform's text styles as Qt fonts, so every screen sizes text alike.
#pragma once

#include <QFont>

#include <optional>

namespace vc::macos::components {

enum class TextStyle { largeTitle, title2, title3, headline, body, callout, subheadline, caption, caption2 };

// The style's font at the given weight; headline is semibold unless told otherwise.
QFont companionFont(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt, bool monospaced = false);
// A plain system font of a point size, as the views' fixed-size texts use.
QFont companionSystemFont(qreal points, QFont::Weight weight = QFont::Normal, bool monospaced = false);

}  // namespace vc::macos::components
