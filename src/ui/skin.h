// The window's skin: the side file "x/o.cjs" in the program folder, a Qt style sheet.
#pragma once

#include <QString>

class QWidget;

namespace qm::ui {

// Without a file at `path` nothing changes and the result is false. Otherwise the window, its
// option buttons, check boxes, frames and labels take the system's button-face colour (text
// boxes, combo boxes, lists, the tab control and push buttons keep theirs), and the file's
// style sheet is applied to the window. Throws std::runtime_error naming the file when it
// cannot be read; the colours have changed by then.
bool ApplySkin(QWidget& window, const QString& path);

}  // namespace qm::ui
