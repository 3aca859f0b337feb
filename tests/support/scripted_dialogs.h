// Dialogs answered from a script, keeping every dialog opened, for tests. A dialog without a
// scripted answer is cancelled.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/dialogs.h"

namespace qm::test {

struct OpenedDialog {
    enum class Kind { OpenFiles, Prompt, BrowseFolder, SaveFile, OpenFile, Password };
    Kind kind;
    std::string text;    // title of the open-file and save-file dialogs, text of the prompt, prompt of the browser
    std::string title;   // filter of the open-file and save-file dialogs, title of the prompt
    std::string preset;  // the prompt's preset answer, the browser's start folder, the proposed file; "again"
                         // for a password asked again
    bool operator==(const OpenedDialog&) const = default;
};

class ScriptedDialogs : public app::Dialogs {
public:
    std::vector<OpenedDialog> opened;
    std::deque<app::OpenFilesAnswer> files;
    std::deque<std::string> oneFile;  // the one-file dialog's answers, paths
    std::deque<std::string> prompts;
    std::deque<std::string> folders;
    std::deque<std::string> saves;
    std::deque<app::PasswordAnswer> passwords;
    // Runs while a dialog is open, before it is answered.
    std::function<void(const OpenedDialog&)> onOpen;

    app::OpenFilesAnswer openFiles(const std::string& title, const std::string& filter) override {
        open({OpenedDialog::Kind::OpenFiles, title, filter, ""});
        return take(files, app::OpenFilesAnswer{});
    }
    std::string openFile(const std::string& title, const std::string& filter) override {
        open({OpenedDialog::Kind::OpenFile, title, filter, ""});
        return take(oneFile, std::string());
    }
    std::string prompt(const std::string& text, const std::string& title, const std::string& preset) override {
        open({OpenedDialog::Kind::Prompt, text, title, preset});
        return take(prompts, std::string());
    }
    std::string browseFolder(const std::string& prompt, const std::string& start) override {
        open({OpenedDialog::Kind::BrowseFolder, prompt, "", start});
        return take(folders, std::string());
    }
    std::string saveFile(const std::string& title, const std::string& filter, const std::string& preset) override {
        open({OpenedDialog::Kind::SaveFile, title, filter, preset});
        return take(saves, std::string());
    }

    app::PasswordAnswer askPassword(const std::string& file, const bool again) override {
        open({OpenedDialog::Kind::Password, file, "", again ? "again" : ""});
        return take(passwords, app::PasswordAnswer{});
    }

private:
    void open(const OpenedDialog& dialog) {
        opened.push_back(dialog);
        if (onOpen) onOpen(dialog);
    }
    template <class T>
    static T take(std::deque<T>& script, T cancelled) {
        if (script.empty()) return cancelled;
        T answer = script.front();
        script.pop_front();
        return answer;
    }
};

}  // namespace qm::test
