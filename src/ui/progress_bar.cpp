/*
 * Throttles repaints: setCaption and setProgress store their value and call repaintThrottled,
 * which paints at once if kRepaintMs have passed since the last paint and otherwise arms a
 * single-shot timer for the remainder, so the last value set still shows.
 */
#include "ui/progress_bar.h"

namespace qm::ui {

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    setValue(0);
    setTextVisible(true);
    setAlignment(Qt::AlignCenter);
    pending_.setSingleShot(true);
    connect(&pending_, &QTimer::timeout, this, &ProgressBar::showNow);
}

void ProgressBar::setCaption(const QString& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    repaintThrottled();
}

void ProgressBar::setProgress(int value) {
    if (value < minimum() || value > maximum() || value == progress_) return;
    progress_ = value;
    repaintThrottled();
}

void ProgressBar::repaintThrottled() {
    if (!shown_.isValid() || shown_.elapsed() >= kRepaintMs)
        showNow();
    else if (!pending_.isActive())
        pending_.start(kRepaintMs - static_cast<int>(shown_.elapsed()));
}

void ProgressBar::showNow() {
    pending_.stop();
    // setValue repaints at once when the bar changes; update() covers a new caption alone.
    if (value() != progress_) setValue(progress_);
    update();
    shown_.restart();
}

}  // namespace qm::ui
