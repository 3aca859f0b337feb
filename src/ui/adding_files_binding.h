// The window's side of the adding actions: its buttons "Add All Excel File(s) In Folder"
// (PushButton1), "Add Excel File(s)" (PushButton3) and "..." (PushButton9) connected to the
// handlers, the services the handlers get from the window, and the drop on the file list.
#pragma once

#include <QObject>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "filelist/adding_files.h"

class QMimeData;

namespace qm::ui {

class Form1;

// Rows through a function; the window passes its list's appendRow.
class FunctionRowSink : public filelist::RowSink {
public:
    explicit FunctionRowSink(std::function<void(const std::string&)> append) : append_(std::move(append)) {}
    void appendRow(const std::string& path) override { append_(path); }

private:
    std::function<void(const std::string&)> append_;
};

// The handlers' services from the window: the busy pointer is the window's pointer, the
// window processes its events through the application, the output folder is Text8, message
// boxes and the prompt carry the application title.
filelist::AddingServices windowAddingServices(Form1& form, app::SettingsStore& store, app::Dialogs& dialogs,
                                              app::MessageBoxes& boxes, app::ErrorReporter& reporter,
                                              filelist::RowSink& rows,
                                              filelist::DirectoryAccess& access = filelist::systemDirectoryAccess());

// Connects PushButton1, PushButton3 and PushButton9 to the handlers while both live.
class AddingFilesBinding : public QObject {
    Q_OBJECT
public:
    AddingFilesBinding(Form1& form, filelist::AddingFiles& adding, QObject* parent = nullptr);
};

// The list takes a drop only of a list of file URLs (text/uri-list) naming local files; for
// anything else the drag shows the no-drop effect.
bool acceptsDrop(const QMimeData* data);

// The local paths of the dropped URLs, in the order given; empty when the drop is refused.
std::vector<std::string> droppedPaths(const QMimeData* data);

// Adds what was dropped: folders with their whole tree, files as they are. False (and nothing
// added) when the data is refused.
bool dropRows(const QMimeData* data, filelist::AddingFiles& adding);

}  // namespace qm::ui
