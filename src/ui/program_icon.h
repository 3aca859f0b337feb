// The program's icon: a sheet with a header and a footer band and a quill across it.
#pragma once

#include <QIcon>

namespace qm::ui {

QIcon programIcon();

}  // namespace qm::ui
