/*
 * Joins the main window to the adding handlers. windowAddingServices bundles the caller's services
 * with lambdas that reach back into the form, so the form must outlive the bundle.
 * AddingFilesBinding connects three buttons to the handlers. The drop functions turn a drop's URL
 * list into local paths.
 */
#include "ui/adding_files_binding.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include <stdexcept>

#include "app/program_paths.h"
#include "ui/form1.h"

namespace qm::ui {

namespace {

// Throws when the form lacks the button, so a missing button fails when the binding is built
// rather than leaving a click unconnected.
QPushButton* button(Form1& form, int n) {
    QPushButton* found = form.pushButton(n);
    if (!found) throw std::logic_error("The main window has no PushButton" + std::to_string(n) + ".");
    return found;
}

}  // namespace

filelist::AddingServices windowAddingServices(Form1& form, app::SettingsStore& store, app::Dialogs& dialogs,
                                              app::MessageBoxes& boxes, app::ErrorReporter& reporter,
                                              filelist::RowSink& rows, filelist::DirectoryAccess& access) {
    return filelist::AddingServices{
        .store = store,
        .dialogs = dialogs,
        .boxes = boxes,
        .reporter = reporter,
        .rows = rows,
        .access = access,
        .title = [] { return app::ApplicationTitle(); },
        .yield = [] { QCoreApplication::processEvents(); },
        .showBusy = [&form](bool busy) { form.setPointer(busy ? Pointer::Busy : Pointer::Default); },
        .setOutputFolder =
            [&form](const std::string& folder) { form.lineBox(8)->setText(QString::fromStdString(folder)); },
    };
}

AddingFilesBinding::AddingFilesBinding(Form1& form, filelist::AddingFiles& adding, QObject* parent) : QObject(parent) {
    // The connections are owned by this object and end with it; `adding` is captured by reference
    // and must outlive it.
    connect(button(form, 1), &QPushButton::clicked, this, [&adding] { adding.addAll(); });
    connect(button(form, 3), &QPushButton::clicked, this, [&adding] { adding.addFiles(); });
    connect(button(form, 9), &QPushButton::clicked, this, [&adding] { adding.chooseOutputFolder(); });
}

// All or nothing: with two local file URLs and one web URL the whole drop is refused.
bool acceptsDrop(const QMimeData* data) {
    if (!data || !data->hasUrls()) return false;
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty()) return false;
    for (const QUrl& url : urls)
        if (!url.isLocalFile() || url.toLocalFile().isEmpty()) return false;
    return true;
}

std::vector<std::string> droppedPaths(const QMimeData* data) {
    std::vector<std::string> paths;
    if (!acceptsDrop(data)) return paths;
    for (const QUrl& url : data->urls()) paths.push_back(url.toLocalFile().toStdString());
    return paths;
}

bool dropRows(const QMimeData* data, filelist::AddingFiles& adding) {
    if (!acceptsDrop(data)) return false;
    adding.addDropped(droppedPaths(data));
    return true;
}

}  // namespace qm::ui
