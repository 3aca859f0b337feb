// Mouse pointers of the main window.
#pragma once

#include <QCursor>
#include <QString>

#include <optional>

namespace qm::ui {

// The window's pointer setting. Busy doubles as the window's busy mark: while it is shown,
// mouse moves never change the setting.
enum class Pointer { Default, Busy, Hand };

// Reads a Windows cursor (.cur) or icon (.ico) file. The hot spot is taken from a cursor
// file's directory; an icon's hot spot is its top-left corner. Nothing when the file is
// missing or cannot be decoded.
std::optional<QCursor> loadCursorFile(const QString& path);

}  // namespace qm::ui
