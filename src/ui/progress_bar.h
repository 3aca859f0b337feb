// A progress bar that shows a free text on the bar ("Progress Bar", "Processing: book.xlsx").
#pragma once

#include <QElapsedTimer>
#include <QProgressBar>
#include <QTimer>

namespace qm::ui {

class ProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget* parent = nullptr);

    // Shown as it is: unlike QProgressBar's format, "%p" or "%v" in a file name stay literal.
    // A batch changes it for every workbook, faster than anyone reads: the bar is repainted
    // for it at most every kRepaintMs milliseconds, and the last caption is always shown.
    void setCaption(const QString& caption);
    static constexpr int kRepaintMs = 33;
    QString caption() const { return caption_; }

    QString text() const override { return caption_; }

    // The run's progress, through the same throttle. QProgressBar::setValue repaints at once
    // for every visible step, which for a batch of small workbooks cost more than stamping
    // them. value() is what the bar shows; progress() is the last value set, shown within
    // kRepaintMs.
    void setProgress(int value);
    int progress() const { return progress_; }

private:
    void repaintThrottled();
    void showNow();

    int progress_ = 0;
    QString caption_;
    QElapsedTimer shown_;
    QTimer pending_;
};

}  // namespace qm::ui
