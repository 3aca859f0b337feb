// Directory access for tests: the real file system, with names listed in sorted order (so
// expected rows can be written down), a stand-in root folder, and refusals and attribute
// values put in the way of given paths. Paths are matched exactly as the scan passes them
// ("/tmp/x/T/Sub/" for a folder being listed, "/tmp/x/T/Sub" for the subfolder met in T).
// Also the helpers that build real folder trees.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "filelist/directory_access.h"
#include "fixtures/temp_dir.h"

namespace qm::test {

class TestDirectoryAccess : public filelist::SystemDirectoryAccess {
public:
    using Kind = filelist::DirectoryError::Kind;
    struct Refusal {
        Kind kind;
        int after = 0;  // entries handed out before the failure
    };

    // When set, every path is taken below this folder, so "/" stands for it.
    std::string root;
    bool sorted = true;
    std::map<std::string, Refusal> refusals;     // listing fails
    std::map<std::string, int> attributes;       // attribute values in place of the real ones
    std::set<std::string> unreadableAttributes;  // reading the attributes fails (the folder still exists)
    std::vector<std::string> listed;             // every folder listed, in order

    void listEntries(const std::string& folder, const std::function<void(const std::string&)>& each) override {
        listed.push_back(folder);
        const auto refusal = refusals.find(folder);
        std::vector<std::string> names;
        SystemDirectoryAccess::listEntries(real(folder), [&](const std::string& name) { names.push_back(name); });
        if (sorted) std::sort(names.begin(), names.end());
        int handed = 0;
        for (const std::string& name : names) {
            if (refusal != refusals.end() && handed == refusal->second.after) break;
            each(name);
            ++handed;
        }
        if (refusal != refusals.end())
            throw filelist::DirectoryError(refusal->second.kind, "Cannot list the folder \"" + folder + "\".");
    }

    filelist::EntryInfo info(const std::string& path) override {
        if (unreadableAttributes.count(path))
            throw filelist::DirectoryError(Kind::Other, "Cannot read the attributes of \"" + path + "\".");
        filelist::EntryInfo entry = SystemDirectoryAccess::info(real(path));
        if (const auto value = attributes.find(path); value != attributes.end()) entry.attributes = value->second;
        return entry;
    }

    bool folderExists(const std::string& path) override {
        if (path.empty()) return false;
        try {
            return (SystemDirectoryAccess::info(real(path)).attributes & filelist::attribute::kDirectory) != 0;
        } catch (const filelist::DirectoryError&) {
            return false;
        }
    }

private:
    std::string real(const std::string& path) const { return root.empty() ? path : root + path; }
};

// Real trees.
inline void makeFolder(const std::filesystem::path& path) { std::filesystem::create_directories(path); }
// The same, from a path as the program keeps it (UTF-8).
inline void makeFolder(const std::string& path) { makeFolder(pathOf(path)); }

inline void makeFile(const std::filesystem::path& path, const std::string& content = "x") {
    std::filesystem::create_directories(path.parent_path());
    writeFile(utf8Of(path), content);
}
inline void makeFile(const std::string& path, const std::string& content = "x") { makeFile(pathOf(path), content); }

inline void makeReadOnly(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, ec);
    if (ec) throw std::runtime_error("cannot make " + path.string() + " read-only");
}

inline void makeLink(const std::string& target, const std::filesystem::path& link) {
    std::filesystem::create_symlink(target, link);
}

// The tree the adding tests work on, under `t`:
//   Book1.xlsx old.XLS notes.txt README ~$Book1.xlsx .hidden.xlsx .hiddenro.xlsx (read-only)
//   ro.xlsx (read-only) Отчёт.xlsx 表.xlsm and a name that is not UTF-8 ("\xff.xlsx");
//   .hid/h.xlsx; Sub/s.xlsx Sub/~$s.xlsx Sub/deep/d.xlsb Sub/deep/data.csv and Sub/up, a
//   link back to `t`; Пап/я.xlsx; "bad<U+0001>dir"/x.xlsx.
inline void makeAddingTree(const std::filesystem::path& t) {
    for (const char* name :
         {"Book1.xlsx", "old.XLS", "notes.txt", "README", "~$Book1.xlsx", ".hidden.xlsx", ".hiddenro.xlsx", "ro.xlsx",
          "\u041e\u0442\u0447\u0451\u0442.xlsx", "\u8868.xlsm", "\xff.xlsx"})
        makeFile(t / name);
    makeReadOnly(t / ".hiddenro.xlsx");
    makeReadOnly(t / "ro.xlsx");
    makeFile(t / ".hid" / "h.xlsx");
    makeFile(t / "Sub" / "s.xlsx");
    makeFile(t / "Sub" / "~$s.xlsx");
    makeFile(t / "Sub" / "deep" / "d.xlsb");
    makeFile(t / "Sub" / "deep" / "data.csv");
    makeLink("..", t / "Sub" / "up");
    makeFile(t / "\u041f\u0430\u043f" / "\u044f.xlsx");
    makeFile(t /
             "bad\x01"
             "dir" /
             "x.xlsx");
}

}  // namespace qm::test
