/*
 * Shows the app::Dialogs requests as modal Qt dialogs over owner_, converting between std::string
 * and QString at each call. The two open-file methods each remember the folder of their last
 * choice in their own member and fall back to the home folder when it is unset or no longer a
 * folder. askPassword builds its own dialog with Ok and Skip buttons. Cancelling returns an empty
 * string, or for openFiles and askPassword an answer left as it was constructed.
 */
#include "ui/qt_dialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>

namespace qm::ui {

namespace {

// Turns CR LF and a lone CR into LF; the CR LF pass must come first, or "a\r\nb" would become
// "a\n\nb".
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
    // On cancel the remembered folder stays as it was.
    if (chosen.isEmpty()) return answer;
    // The folder of the first chosen file is where the next call opens.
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
    // Cancel gives an empty string, the same as an accepted empty field.
    return ok ? answer.toStdString() : std::string();
}

std::string QtDialogs::browseFolder(const std::string& prompt, const std::string& start) {
    // A start folder that no longer exists (or none yet) opens the browser in the home folder.
    const QString startFolder = QString::fromStdString(start);
    const QString opened = !startFolder.isEmpty() && QFileInfo(startFolder).isDir() ? startFolder : QDir::homePath();
    // Returns an empty string when the browser is cancelled.
    return QFileDialog::getExistingDirectory(owner_, QString::fromStdString(prompt), opened, QFileDialog::ShowDirsOnly)
        .toStdString();
}

std::string QtDialogs::saveFile(const std::string& title, const std::string& filter, const std::string& preset) {
    // Qt's dialog asks before a file is replaced.
    return QFileDialog::getSaveFileName(owner_, QString::fromStdString(title), QString::fromStdString(preset),
                                        QString::fromStdString(filter))
        .toStdString();
}

app::PasswordAnswer QtDialogs::askPassword(const std::string& file, bool again) {
    QDialog dialog(owner_);
    dialog.setWindowTitle(QStringLiteral("Password"));
    auto* layout = new QVBoxLayout(&dialog);
    const QString path = QString::fromStdString(file);
    QString question = again ? QStringLiteral("That password does not open it.\n") : QString();
    question += QStringLiteral("Enter the password to open %1:").arg(QFileInfo(path).fileName());
    auto* label = new QLabel(question, &dialog);
    label->setToolTip(path);
    auto* field = new QLineEdit(&dialog);
    field->setObjectName(QStringLiteral("password"));
    field->setEchoMode(QLineEdit::Password);
    label->setBuddy(field);
    auto* forTheRest = new QCheckBox(QStringLiteral("Use for the other protected workbooks of this run"), &dialog);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    buttons->addButton(QStringLiteral("Skip"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(label);
    layout->addWidget(field);
    layout->addWidget(forTheRest);
    layout->addWidget(buttons);
    // Focus goes to the field so the password can be typed at once.
    field->setFocus();

    app::PasswordAnswer answer;
    // Skip has RejectRole, so Skip, Escape and closing the window all reject and leave the answer
    // at its defaults; only Ok sets skipped to false and fills in the password and the checkbox's
    // choice.
    if (dialog.exec() == QDialog::Accepted) {
        answer.skipped = false;
        answer.password = field->text().toStdString();
        answer.forTheRest = forTheRest->isChecked();
    }
    field->clear();
    return answer;
}

}  // namespace qm::ui
