/*
 * Draws the program's icon on a 64-unit square scaled to each pixel size, and programIcon puts one
 * pixmap per size into a QIcon, so each size is drawn fresh rather than shrunk or stretched from a
 * single image.
 */
#include "ui/program_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace qm::ui {

namespace {

QPixmap drawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Every coordinate below is in 64ths of the side: at size 16 one unit is a quarter pixel, at
    // size 128 two pixels.
    painter.scale(size / 64.0, size / 64.0);

    // The sheet, its header and footer bands and a few grid lines.
    painter.setPen(QPen(QColor(0x2e, 0x5e, 0x3a), 2));
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(10, 4, 40, 56));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x21, 0x8a, 0x4c));
    painter.drawRect(QRectF(11, 5, 38, 9));
    painter.drawRect(QRectF(11, 50, 38, 9));
    painter.setPen(QPen(QColor(0xb5, 0xcc, 0xbb), 1));
    // Five horizontal lines, at 20, 26, 32, 38 and 44, then one vertical line crossing them.
    for (int y = 20; y <= 44; y += 6) painter.drawLine(QPointF(14, y), QPointF(46, y));
    painter.drawLine(QPointF(26, 17), QPointF(26, 47));

    // The quill.
    QPainterPath feather;
    feather.moveTo(58, 6);
    feather.cubicTo(50, 10, 38, 22, 30, 40);
    feather.cubicTo(40, 32, 52, 22, 58, 6);
    painter.setPen(QPen(QColor(0x6b, 0x3d, 0x12), 1.5));
    painter.setBrush(QColor(0xf2, 0xc1, 0x4e));
    painter.drawPath(feather);
    painter.drawLine(QPointF(30, 40), QPointF(25, 50));
    return pixmap;
}

}  // namespace

QIcon programIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(drawIcon(size));
    return icon;
}

}  // namespace qm::ui
