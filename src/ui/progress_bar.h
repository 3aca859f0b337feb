// A progress bar that shows a free text on the bar ("Progress Bar", "Processing: book.xlsx").
#pragma once

#include <QProgressBar>

namespace qm::ui {

class ProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget* parent = nullptr);

    // Shown as it is: unlike QProgressBar's format, "%p" or "%v" in a file name stay literal.
    void setCaption(const QString& caption);
    QString caption() const { return caption_; }

    QString text() const override { return caption_; }

private:
    QString caption_;
};

}  // namespace qm::ui
