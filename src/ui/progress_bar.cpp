#include "ui/progress_bar.h"

namespace qm::ui {

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    setValue(0);
    setTextVisible(true);
    setAlignment(Qt::AlignCenter);
    pending_.setSingleShot(true);
    connect(&pending_, &QTimer::timeout, this, [this] {
        update();
        shown_.restart();
    });
}

void ProgressBar::setCaption(const QString& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    if (!shown_.isValid() || shown_.elapsed() >= kRepaintMs) {
        update();
        shown_.restart();
    } else if (!pending_.isActive()) {
        pending_.start(kRepaintMs - static_cast<int>(shown_.elapsed()));
    }
}

}  // namespace qm::ui
