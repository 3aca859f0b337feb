#include "ui/qt_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>

namespace qm::ui {

namespace {

QString shownText(const std::string& text) {
    QString shown = QString::fromStdString(text);
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

}  // namespace

app::OpenFilesAnswer QtDialogs::openFiles(const std::string& title, const std::string& filter) {
    // The file-name field starts empty: no file is preselected. The dialog opens where the last
    // choice was made, the first time in the home folder (the folder the program was started
    // from means nothing to the user).
    const QString opened =
        !lastFilesFolder_.isEmpty() && QFileInfo(lastFilesFolder_).isDir() ? lastFilesFolder_ : QDir::homePath();
    const QStringList chosen =
        QFileDialog::getOpenFileNames(owner_, QString::fromStdString(title), opened, QString::fromStdString(filter));
    app::OpenFilesAnswer answer;
    if (chosen.isEmpty()) return answer;
    lastFilesFolder_ = QFileInfo(chosen.front()).absolutePath();
    answer.outcome = app::OpenFilesAnswer::Outcome::Chosen;
    for (const QString& path : chosen) answer.paths.push_back(path.toStdString());
    return answer;
}

std::string QtDialogs::openFile(const std::string& title, const std::string& filter) {
    const QString opened =
        !lastFileFolder_.isEmpty() && QFileInfo(lastFileFolder_).isDir() ? lastFileFolder_ : QDir::homePath();
    const QString chosen =
        QFileDialog::getOpenFileName(owner_, QString::fromStdString(title), opened, QString::fromStdString(filter));
    if (chosen.isEmpty()) return {};
    lastFileFolder_ = QFileInfo(chosen).absolutePath();
    return chosen.toStdString();
}

std::string QtDialogs::prompt(const std::string& text, const std::string& title, const std::string& preset) {
    bool ok = false;
    const QString answer = QInputDialog::getText(owner_, QString::fromStdString(title), shownText(text),
                                                 QLineEdit::Normal, QString::fromStdString(preset), &ok);
    return ok ? answer.toStdString() : std::string();
}

std::string QtDialogs::browseFolder(const std::string& prompt, const std::string& start) {
    // A start folder that no longer exists (or none yet) opens the browser in the home folder.
    const QString startFolder = QString::fromStdString(start);
    const QString opened = !startFolder.isEmpty() && QFileInfo(startFolder).isDir() ? startFolder : QDir::homePath();
    return QFileDialog::getExistingDirectory(owner_, QString::fromStdString(prompt), opened, QFileDialog::ShowDirsOnly)
        .toStdString();
}

std::string QtDialogs::saveFile(const std::string& title, const std::string& filter, const std::string& preset) {
    // Qt's dialog asks before a file is replaced.
    return QFileDialog::getSaveFileName(owner_, QString::fromStdString(title), QString::fromStdString(preset),
                                        QString::fromStdString(filter))
        .toStdString();
}

}  // namespace qm::ui
