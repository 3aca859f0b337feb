#include "filelist/adding_files.h"

#include "auxiliary/paths.h"
#include "filelist/add_folder.h"
#include "platform/paths.h"

namespace qm::filelist {

namespace {

// The handlers' numbered lines, in source order. The reports quote them.

// PushButton1_Click, Add All.
namespace add_all {
constexpr int kPrompt = 100;          // ask for the extension
constexpr int kNoAnswer = 102;        // end when the answer is empty
constexpr int kStoreExtension = 104;  // store the answer under "Extension"
constexpr int kPickFolder = 106;      // pick the folder, starting at "LastFolder"
constexpr int kNoFolder = 108;        // end when none was chosen
constexpr int kStoreFolder = 110;     // store it under "LastFolder"
constexpr int kBusy = 112;            // show the busy pointer
// Steps over the folder tree (addTree), shared with a dropped folder.
constexpr int kExpand = 114;          // the folder list: the folder and its whole tree
constexpr int kNextFolder = 116;      // take the next folder of the list
constexpr int kTrimFolder = 118;      // drop its trailing "/"
constexpr int kListFiles = 120;       // list its files that match the pattern
constexpr int kNextName = 122;        // take the next name
constexpr int kTilde = 124;           // skip a name that begins with "~"
constexpr int kJoin = 126;            // path = folder + "/" + name
constexpr int kPresent = 128;         // present, and not a hidden file (attributes exactly 34)?
constexpr int kAppend = 130;          // append the tidied path
constexpr int kDefaultPointer = 132;  // set the pointer back to the default
}  // namespace add_all

// PushButton3_Click, Add Excel File(s).
namespace add_files {
constexpr int kDialog = 100;      // show the open-file dialog
constexpr int kTooMany = 102;     // too many names for the dialog: say so and end
constexpr int kCancelled = 104;   // end when nothing was chosen
constexpr int kOneFile = 106;     // one file chosen?
constexpr int kAppendOne = 108;   // append it unchanged when its attributes can be read
constexpr int kRefuseOne = 110;   // otherwise name it in the bad-characters message
constexpr int kNextFile = 112;    // several: take the next one
constexpr int kTidy = 114;        // tidy its path
constexpr int kAppendNext = 116;  // append it when its attributes can be read
constexpr int kRefuseNext = 118;  // otherwise name it in the bad-characters message
}  // namespace add_files

// PushButton9_Click, the output folder.
namespace output_folder {
constexpr int kPickFolder = 100;   // pick the folder, starting at "LastFolderDot"
constexpr int kNoFolder = 102;     // end when none was chosen
constexpr int kStoreFolder = 104;  // store it under "LastFolderDot"
constexpr int kShow = 106;         // put it into Text8, ending in "/"
}  // namespace output_folder

// A drop reports nothing: its failing steps are skipped.
class SilentReporter : public app::ErrorReporter {
public:
    void showErrorReport(const std::string&, const std::string&, int) override {}
};

}  // namespace

void AddingFiles::message(const std::string& text) { s_.boxes.show(text, title(), app::Buttons::Ok, app::Icon::None); }

void AddingFiles::addFiles() {
    using namespace add_files;
    app::Trap trap(s_.reporter, app::location::kAddFiles);

    app::OpenFilesAnswer answer;
    trap.step(kDialog, [&] { answer = s_.dialogs.openFiles(kAddFilesTitle, kAddFilesFilter); });
    if (answer.outcome == app::OpenFilesAnswer::Outcome::TooMany) {
        // Nothing is added: a shortened selection would go unnoticed.
        trap.step(kTooMany, [&] { message(kTooManyFilesMessage); });
        return;
    }
    if (trap.test(kCancelled,
                  [&] { return answer.outcome != app::OpenFilesAnswer::Outcome::Chosen || answer.paths.empty(); }))
        return;

    const auto badCharacters = [](const std::string& path) { return path + "\r\r" + kBadCharactersMessage; };
    if (trap.test(kOneFile, [&] { return answer.paths.size() == 1; })) {
        const std::string& path = answer.paths.front();
        if (trap.test(kAppendOne, [&] { return !AttributesUnreadable(s_.access, path); }))
            trap.step(kAppendOne, [&] { s_.rows.appendRow(path); });
        else
            trap.step(kRefuseOne, [&] { message(badCharacters(path)); });
        return;
    }
    for (std::size_t i = 0; i < answer.paths.size(); ++i) {
        std::string path;
        trap.step(kNextFile, [&] { path = answer.paths[i]; });
        // Joined from folder and name, the path of a file in the root folder keeps one "/".
        trap.step(kTidy, [&] { path = aux::CollapseBackslashes(path); });
        if (trap.test(kAppendNext, [&] { return !AttributesUnreadable(s_.access, path); }))
            trap.step(kAppendNext, [&] { s_.rows.appendRow(path); });
        else
            trap.step(kRefuseNext, [&] { message(badCharacters(path)); });
    }
}

void AddingFiles::addAll() {
    using namespace add_all;
    app::Trap trap(s_.reporter, app::location::kAddAll);

    std::string answer;
    trap.step(kPrompt, [&] {
        answer = s_.dialogs.prompt(kExtensionPrompt, title(), s_.store.read(kExtensionKey, kExtensionDefault));
    });
    if (trap.test(kNoAnswer, [&] { return answer.empty(); })) return;
    // Used as typed: no trimming, no check, no removal of a leading dot or star.
    trap.step(kStoreExtension, [&] { s_.store.write(kExtensionKey, answer); });

    std::string folder;
    trap.step(kPickFolder,
              [&] { folder = PickFolder(s_.dialogs, kPickFolderPrompt, s_.store.read(kLastFolderKey, "")); });
    if (trap.test(kNoFolder, [&] { return folder.empty(); })) return;
    trap.step(kStoreFolder, [&] { s_.store.write(kLastFolderKey, folder); });

    trap.step(kBusy, [&] {
        if (s_.showBusy) s_.showBusy(true);
    });
    addTree(folder, "*." + answer, trap);
    trap.step(kDefaultPointer, [&] {
        if (s_.showBusy) s_.showBusy(false);
    });
}

void AddingFiles::addTree(const std::string& folder, const std::string& pattern, app::Trap& trap) {
    using namespace add_all;
    std::vector<std::string> folders;
    trap.step(kExpand, [&] {
        folders.push_back(folder + "/");
        GetSubDirectories2016(folders, true, ScanServices{s_.access, s_.reporter, s_.yield});
    });
    for (std::size_t f = 0; f < folders.size(); ++f) {
        std::string current;
        trap.step(kNextFolder, [&] { current = folders[f]; });
        trap.step(kTrimFolder, [&] {
            if (!current.empty() && platform::isSeparator(current.back())) current.pop_back();
        });
        std::vector<std::string> names;
        trap.step(kListFiles, [&] {
            names = ListFolderFiles(s_.access, current, pattern);
            SortNames(names);
        });
        for (std::size_t n = 0; n < names.size(); ++n) {
            std::string name;
            trap.step(kNextName, [&] { name = names[n]; });
            if (trap.test(kTilde, [&] { return !name.empty() && name.front() == '~'; })) continue;
            std::string path;
            trap.step(kJoin, [&] { path = current + "/" + name; });
            if (trap.test(kPresent, [&] {
                    return FileIsPresent(s_.access, path) && s_.access.info(path).attributes != kHiddenFileAttributes;
                }))
                trap.step(kAppend, [&] { s_.rows.appendRow(aux::CollapseBackslashes(path)); });
        }
    }
}

void AddingFiles::chooseOutputFolder() {
    using namespace output_folder;
    app::Trap trap(s_.reporter, app::location::kOutputFolder);

    std::string folder;
    trap.step(kPickFolder,
              [&] { folder = PickFolder(s_.dialogs, kPickFolderPrompt, s_.store.read(kLastFolderDotKey, "")); });
    if (trap.test(kNoFolder, [&] { return folder.empty(); })) return;
    trap.step(kStoreFolder, [&] { s_.store.write(kLastFolderDotKey, folder); });
    trap.step(kShow, [&] {
        if (s_.setOutputFolder) s_.setOutputFolder(platform::isSeparator(folder.back()) ? folder : folder + "/");
    });
}

void AddingFiles::addDropped(const std::vector<std::string>& paths) {
    SilentReporter silent;
    app::Trap trap(silent, "");
    for (const std::string& path : paths) {
        EntryInfo entry;
        try {
            entry = s_.access.info(path);
        } catch (...) {
            continue;  // attributes that cannot be read: skipped
        }
        if (entry.attributes & attribute::kDirectory)
            addTree(path, "*.*", trap);
        else
            trap.step(0, [&] { s_.rows.appendRow(path); });
    }
}

}  // namespace qm::filelist
