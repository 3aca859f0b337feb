// Pictures of the program at work, as its README shows them: the window in the middle of a run
// over the sample workbooks, and each dialog the menu bar opens. The tour keeps its job in a
// store in memory and saves into a temporary folder, so the user's settings and files are left
// as they were; the only files it writes are the pictures.
#pragma once

#include <QString>
#include <QStringList>

#include "platform/result.h"

namespace qm::ui {

// The pictures' file names, in the order the tour takes them.
QStringList screenshotTourFiles();

// Takes the tour and saves its pictures into `folder` (which must exist). Fails, with a sentence
// naming what went wrong, when a picture cannot be saved, a dialog does not finish in time, or
// the program reports anything on the way: a picture of a failure is no picture of the program.
Status takeScreenshotTour(const QString& folder);

}  // namespace qm::ui
