#include "ui/progress_bar.h"

namespace qm::ui {

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    setValue(0);
    setTextVisible(true);
    setAlignment(Qt::AlignCenter);
}

void ProgressBar::setCaption(const QString& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    update();
}

}  // namespace qm::ui
