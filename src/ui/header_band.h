// The header and footer of one worksheet as its printed page shows them: a strip as wide as
// the page (A4 upright) with the header at its top and the footer at its bottom, each section
// left-aligned, centred or right-aligned in the page's margins. What is drawn is laid out by
// batch::bandLayout (batch/page_band.h); this only paints it.
#pragma once

#include <QWidget>

#include <optional>

#include "batch/page_band.h"

namespace qm::ui {

class HeaderBandWidget : public QWidget {
public:
    explicit HeaderBandWidget(QWidget* parent = nullptr);

    // Nothing to show: an empty page.
    void clear();
    void setBands(const batch::BandLayout& header, const batch::BandLayout& footer);
    // What is painted, nothing while the page is empty.
    const std::optional<batch::BandLayout>& header() const { return header_; }
    const std::optional<batch::BandLayout>& footer() const { return footer_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<batch::BandLayout> header_;
    std::optional<batch::BandLayout> footer_;
};

}  // namespace qm::ui
