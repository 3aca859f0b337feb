/*
 * Shrinks a dialog to its screen's available area less the frame allowance, centres it over its
 * parent or that area, and clamps it so the frame stays on screen.
 */
#include "ui/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace qm::ui {

void fitOnScreen(QWidget& dialog) {
    QWidget* over = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    QScreen* screen = over ? over->screen() : dialog.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    const QSize room(std::max(1, available.width() - kWindowFrameWidth),
                     std::max(1, available.height() - kWindowFrameHeight));
    dialog.resize(dialog.size().boundedTo(room));
    // Centred over the parent where it has one, on the screen's middle where not; then moved
    // back onto the screen.
    const QPoint centre = over && screen->geometry().intersects(over->frameGeometry()) ? over->frameGeometry().center()
                                                                                       : available.center();
    const int width = dialog.width() + kWindowFrameWidth, height = dialog.height() + kWindowFrameHeight;
    // The upper bound is where the frame just fits, and std::max keeps it at or above the lower
    // one when the frame is wider than the area. A 1008-wide frame centred at 1800 in a 1920-wide
    // area from 0 starts at 1296 and is clamped to 912.
    const int x =
        std::clamp(centre.x() - width / 2, available.left(), std::max(available.left(), available.right() + 1 - width));
    const int y = std::clamp(centre.y() - height / 2, available.top(),
                             std::max(available.top(), available.bottom() + 1 - height));
    dialog.move(x, y);
}

}  // namespace qm::ui
