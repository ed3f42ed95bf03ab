// The platform's button looks: the default bordered button and the prominent
// (accent-filled, capsule) one, at three control sizes; destructive buttons
// show red text. All stay keyboard-focusable with a visible focus ring.
#pragma once

class QPushButton;

namespace vc::macos::components {

enum class ButtonStyle { standard, prominent };
enum class ControlSize { small, regular, large };
enum class ButtonRole { normal, destructive };

void styleButton(QPushButton* button, ButtonStyle style, ControlSize size = ControlSize::regular,
                 ButtonRole role = ButtonRole::normal);

}  // namespace vc::macos::components
