/*
 * Draws a preview of a header and a footer on an A4-shaped page scaled to the widget's width.
 * setBands stores copies of both bands and clear drops them; each call repaints. paintEvent draws
 * the page and its faint margin guides, then hands each band to paintBand: the header is laid out
 * from the top of the printable area and the footer up from its bottom. paintBand measures every
 * line of a section first, to know the block's height, then draws its runs left to right in fonts
 * built by runFont.
 */
#include "ui/header_band.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>

namespace qm::ui {

namespace {

// A4 is 210 mm wide; Excel's default margins leave 0.7 inch (17.8 mm) on either side.
constexpr double kPageWidthMm = 210.0;
constexpr double kMarginMm = 17.8;
// 72 / 25.4 ≈ 2.835 points per millimetre, so A4's 210 mm width is about 595 points.
constexpr double kPointsPerMm = 72.0 / 25.4;

// The run's font at `scale` pixels per point; super- and subscript are drawn smaller.
QFont runFont(const batch::RunStyle& style, const QFont& base, double scale) {
    QFont font = base;
    if (!style.font.empty()) font.setFamily(QString::fromStdString(style.font));
    double points = style.size;
    // Super- and subscript runs shrink to 64% of their size: a 10-point run is drawn at 6.4
    // points.
    if (style.script != batch::Script::Normal) points *= 0.64;
    // Rounded to whole pixels, never below 1: 11 points at 1.2 pixels per point gives 13.7, which
    // becomes 13.
    font.setPixelSize(std::max(1, static_cast<int>(points * scale + 0.5)));
    font.setBold(style.bold);
    font.setItalic(style.italic);
    font.setUnderline(style.underline != batch::Underline::None);
    font.setStrikeOut(style.strike);
    return font;
}

struct LineMetrics {
    double width = 0;
    double ascent = 0;
    double descent = 0;
};

// Width is the sum of the runs' advances plus 6 pixels per picture run, the same padding paintBand
// gives the picture box. Ascent and descent are the largest over the runs, starting from the
// default style, so no line is shorter than the default font.
LineMetrics measure(const std::vector<batch::StyledRun>& line, const QFont& base, double scale) {
    LineMetrics m;
    // An empty line still takes a line's height in the default font.
    const QFontMetricsF plain(runFont(batch::RunStyle{}, base, scale));
    m.ascent = plain.ascent();
    m.descent = plain.descent();
    for (const batch::StyledRun& run : line) {
        const QFontMetricsF fm(runFont(run.style, base, scale));
        m.width += fm.horizontalAdvance(QString::fromStdString(run.text)) + (run.picture ? 6 : 0);
        m.ascent = std::max(m.ascent, fm.ascent());
        m.descent = std::max(m.descent, fm.descent());
    }
    return m;
}

// Paints one band's sections from `top` down (or, for a footer, up to `bottom`).
void paintBand(QPainter& painter, const batch::BandLayout& band, const QRectF& area, bool fromBottom, const QFont& base,
               double scale) {
    for (const batch::SectionLayout& section : band.sections) {
        std::vector<LineMetrics> metrics;
        double height = 0;
        for (const auto& line : section.lines) {
            metrics.push_back(measure(line, base, scale));
            height += metrics.back().ascent + metrics.back().descent;
        }
        // A footer's block is placed so its last line ends on the area's bottom; its lines are
        // still drawn top to bottom from there.
        double y = fromBottom ? area.bottom() - height : area.top();
        for (std::size_t k = 0; k < section.lines.size(); ++k) {
            const LineMetrics& m = metrics[k];
            // Centred lines straddle the area's middle and right-aligned lines end on its right
            // edge, each by its measured width.
            double x = section.align == batch::Align::Left     ? area.left()
                       : section.align == batch::Align::Center ? area.center().x() - m.width / 2
                                                               : area.right() - m.width;
            const double baseline = y + m.ascent;
            for (const batch::StyledRun& run : section.lines[k]) {
                const QFont font = runFont(run.style, base, scale);
                const QFontMetricsF fm(font);
                const QString text = QString::fromStdString(run.text);
                double shift = 0;
                // A negative shift raises the text: superscript goes up 40% of the line's ascent,
                // subscript down 80% of its descent.
                if (run.style.script == batch::Script::Superscript) shift = -m.ascent * 0.4;
                if (run.style.script == batch::Script::Subscript) shift = m.descent * 0.8;
                painter.setFont(font);
                painter.setPen(run.style.colour ? QColor::fromRgb(*run.style.colour) : QColor(Qt::black));
                const double width = fm.horizontalAdvance(text);
                if (run.picture) {
                    // A picture run is drawn as its text centred in a rectangle, ignoring any
                    // super- or subscript shift.
                    const QRectF box(x, baseline - fm.ascent(), width + 6, fm.height());
                    painter.drawRect(box);
                    painter.drawText(box, Qt::AlignCenter, text);
                    x += width + 6;
                    continue;
                }
                painter.drawText(QPointF(x, baseline + shift), text);
                // This pen, at least one pixel wide, serves the second underline below and any
                // later picture box's outline.
                painter.setPen(QPen(painter.pen().color(), std::max(1.0, fm.lineWidth())));
                if (run.style.underline == batch::Underline::Double) {
                    // Qt underlines once; the second line is drawn below it.
                    const double below = baseline + shift + fm.underlinePos() + std::max(2.0, fm.lineWidth() * 2.5);
                    painter.drawLine(QPointF(x, below), QPointF(x + width, below));
                }
                x += width;
            }
            y += m.ascent + m.descent;
        }
    }
}

}  // namespace

HeaderBandWidget::HeaderBandWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("HeaderBand"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // With the fixed vertical policy, the widget stays 150 pixels tall.
    setMinimumHeight(minimumSizeHint().height());
}

void HeaderBandWidget::clear() {
    header_.reset();
    footer_.reset();
    update();
}

void HeaderBandWidget::setBands(const batch::BandLayout& header, const batch::BandLayout& footer) {
    header_ = header;
    footer_ = footer;
    update();
}

QSize HeaderBandWidget::sizeHint() const { return {800, 150}; }
QSize HeaderBandWidget::minimumSizeHint() const { return {300, 150}; }

void HeaderBandWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    // The page, as wide as the widget: its pixels per point follow from A4's width.
    const QRectF page = QRectF(rect()).adjusted(4, 4, -4, -4);
    painter.fillRect(page, Qt::white);
    painter.setPen(QColor(160, 160, 160));
    painter.drawRect(page);
    // A page 595 pixels wide gives about 1 pixel per point, so an 11-point run is about 11 pixels
    // high.
    const double scale = page.width() / (kPageWidthMm * kPointsPerMm);
    // The side margins keep 17.8/210 of the page's width; top and bottom take that inset divided
    // by 2.5.
    const double margin = kMarginMm / kPageWidthMm * page.width();
    const QRectF area = page.adjusted(margin, margin / 2.5, -margin, -margin / 2.5);
    // The margins the sections stand within, faintly.
    painter.setPen(QPen(QColor(225, 225, 225), 1, Qt::DashLine));
    painter.drawLine(QPointF(area.left(), page.top()), QPointF(area.left(), page.bottom()));
    painter.drawLine(QPointF(area.right(), page.top()), QPointF(area.right(), page.bottom()));
    // Every section of a band starts from the same edge, so left, centre and right sections share
    // rows and are told apart only by alignment.
    if (header_) paintBand(painter, *header_, area, false, font(), scale);
    if (footer_) paintBand(painter, *footer_, area, true, font(), scale);
}

}  // namespace qm::ui
