#include "ui/pointer.h"

#include <QFile>
#include <QImage>
#include <QPixmap>

namespace qm::ui {

namespace {

int readLe16(const QByteArray& data, int at) {
    return static_cast<unsigned char>(data[at]) | (static_cast<unsigned char>(data[at + 1]) << 8);
}

}  // namespace

std::optional<QCursor> loadCursorFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray data = file.readAll();

    QImage image;
    if (!image.loadFromData(data, "ICO") || image.isNull()) return std::nullopt;

    // Directory: reserved, type (1 icon, 2 cursor), count; then 16-byte entries whose
    // bytes 4..7 hold the hot spot in a cursor file.
    int hotX = 0;
    int hotY = 0;
    if (data.size() >= 6 + 16 && readLe16(data, 0) == 0 && readLe16(data, 2) == 2 && readLe16(data, 4) >= 1) {
        hotX = readLe16(data, 6 + 4);
        hotY = readLe16(data, 6 + 6);
    }
    return QCursor(QPixmap::fromImage(image), hotX, hotY);
}

}  // namespace qm::ui
