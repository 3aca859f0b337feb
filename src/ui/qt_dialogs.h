// The window's dialogs as Qt shows them: the open-file dialogs, the text prompt, the folder
// browser and the question for a workbook's password, modal over the window.
#pragma once

#include <QString>

#include "app/dialogs.h"

class QWidget;

namespace qm::ui {

class QtDialogs : public app::Dialogs {
public:
    explicit QtDialogs(QWidget* owner) : owner_(owner) {}

    // Never reports too many files: Qt's dialog hands back every chosen name.
    app::OpenFilesAnswer openFiles(const std::string& title, const std::string& filter) override;
    // Opens where its last choice was made (a picture is seldom where the workbooks are), the
    // first time in the home folder.
    std::string openFile(const std::string& title, const std::string& filter) override;
    std::string prompt(const std::string& text, const std::string& title, const std::string& preset) override;
    // The prompt is the browser's caption; only folders are shown. Opens at `start`, or in the
    // home folder when that is no folder.
    std::string browseFolder(const std::string& prompt, const std::string& start) override;
    std::string saveFile(const std::string& title, const std::string& filter, const std::string& preset) override;
    // The file's name in the question, its whole path as the question's tool tip.
    app::PasswordAnswer askPassword(const std::string& file, bool again) override;

private:
    QWidget* owner_;
    QString lastFilesFolder_;  // where the open-file dialog's last choice was made
    QString lastFileFolder_;   // where the one-file dialog's last choice was made
};

}  // namespace qm::ui
