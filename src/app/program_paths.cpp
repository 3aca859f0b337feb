/*
 * Finds the executable's folder and the user's desktop, tests whether a path names a non-folder
 * file, and derives the application title from the product name. SetApplicationTitle computes the
 * title once into a function-local static, which ApplicationTitle returns by reference, so it is
 * empty until that call.
 */
#include "app/program_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QString>

#include <stdexcept>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace qm::app {

namespace {

std::string& storedTitle() {
    static std::string title;
    return title;
}

// Characters, not bytes: a UTF-8 continuation byte does not start a character.
std::size_t characterCount(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// The first `count` characters of a UTF-8 text.
std::string firstCharacters(const std::string& text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Returns the prefix that ends just before the character start numbered `count` from zero;
        // a text of `count` characters or fewer comes back whole.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == count) return text.substr(0, i);
    }
    return text;
}

}  // namespace

std::string ProgramFolder() {
    std::string folder;
    // Without a Qt application object, falls back to the platform's program file; an empty answer
    // leaves the folder empty.
    if (QCoreApplication::instance()) {
        folder = QCoreApplication::applicationDirPath().toStdString();
    } else {
        const std::string program = platform::programFile();
        if (!program.empty()) folder = platform::folderOf(program);
    }
    while (!folder.empty() && platform::isSeparator(folder.back())) folder.pop_back();
    return folder;
}

bool FileExists(const std::string& path) {
    if (path.empty()) return false;
    const Result<platform::FileStatus> st = platform::statusOf(path);
    return st && st->type != platform::FileType::Folder;
}

std::string DesktopFolderOf(const std::string& located) {
    if (located.empty()) throw std::runtime_error("The desktop folder could not be found.");
    return platform::isSeparator(located.back()) ? located : located + "/";
}

std::string DesktopFolderOf(const std::string& located, const std::string& home) {
    // An empty lookup is treated as a failed status, so the home folder is taken.
    const Result<platform::FileStatus> st =
        located.empty() ? Result<platform::FileStatus>(Fault{}) : platform::statusOf(located);
    const bool exists = st && st->type == platform::FileType::Folder;
    return DesktopFolderOf(exists ? located : home);
}

std::string DesktopFolder() {
    // The desktop's user-dirs settings name the folder (XDG_DESKTOP_DIR, ~/Desktop without
    // them); a fresh account often has none yet, and the home folder is always there.
    return DesktopFolderOf(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString(),
                           QDir::homePath().toStdString());
}

std::string ApplicationTitleOf(const std::string& productName) {
    std::string title = productName;
    bool first = true;
    // Runs at least once, so the last word always goes: "A B C" becomes "A B" and, being within 40
    // characters, stays; "Quillmarch" has no blank and stays whole.
    while (first || characterCount(title) > kMaxTitleLength) {
        first = false;
        const std::size_t blank = title.rfind(' ');
        if (blank == std::string::npos) {
            if (characterCount(title) > kMaxTitleLength) title = firstCharacters(title, kMaxTitleLength);
            break;
        }
        title.erase(blank);
    }
    return title;
}

void SetApplicationTitle() { storedTitle() = ApplicationTitleOf(kProductName); }

const std::string& ApplicationTitle() { return storedTitle(); }

}  // namespace qm::app
