// Where a dialog opens: on the screen of the window that opens it, no larger than that screen's
// available area leaves room for, and whole on it. A large scale factor or a small display
// makes a dialog's usual size too large for the screen; its buttons then stay in reach.
#pragma once

class QWidget;

namespace qm::ui {

// Room left for the window manager's frame around a window.
inline constexpr int kWindowFrameWidth = 8;
inline constexpr int kWindowFrameHeight = 32;

// Cuts `dialog`'s size down to the available area of the screen it opens on (its parent
// window's, or the primary screen), and places it centred over its parent window, moved as
// far as needed to keep its frame on that screen. Call it before the dialog is shown.
void fitOnScreen(QWidget& dialog);

}  // namespace qm::ui
