#include "filelist/add_folder.h"

#include <algorithm>
#include <set>

#include "platform/letter_case.h"
#include "platform/paths.h"
#include "workbook/text/utf16.h"

namespace qm::filelist {

namespace {

// A byte that is not part of valid UTF-8 stands for itself in this private range, so it
// matches nothing but the same byte.
constexpr char32_t kStrayByte = 0xDC00;

// The code points of the text; `valid` tells whether it was valid UTF-8 throughout.
std::u32string decodeUtf8(const std::string& text, bool* valid = nullptr) {
    std::u32string out;
    out.reserve(text.size());
    bool ok = true;
    for (std::size_t i = 0; i < text.size();) {
        const wb::Utf8Char c = wb::utf8CharAt(text, i);
        if (c.length == 0) {
            ok = false;
            out += kStrayByte + static_cast<unsigned char>(text[i]);
            ++i;
            continue;
        }
        out += static_cast<char32_t>(c.value);
        i += c.length;
    }
    if (valid) *valid = ok;
    return out;
}

// Letter case folded as Unicode lower case; a stray byte stays itself.
char32_t fold(char32_t c) {
    if (c >= kStrayByte && c <= kStrayByte + 0xFF) return c;
    return platform::lowerCase(c);
}

std::u32string folded(const std::string& text) {
    std::u32string out = decodeUtf8(text);
    for (char32_t& c : out) c = fold(c);
    return out;
}

// Whole-text match with "*" and "?", both already folded.
bool globMatch(std::u32string_view pattern, std::u32string_view name) {
    std::size_t p = 0, n = 0;
    std::size_t starAt = std::u32string_view::npos, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == U'*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (starAt != std::u32string_view::npos) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    return p == pattern.size();
}

// Attribute values of hidden system folders, which the scan leaves alone: directory + system
// + hidden, and the same with alias.
bool hiddenSystemFolder(int attributes) { return attributes == 22 || attributes == 1046; }

// GetSubDirectories2016's numbered lines, in source order. The report quotes them.
namespace line {
constexpr int kStartLevel = 100;      // start this level's list of subfolders
constexpr int kNextFolder = 102;      // take the next folder of the list
constexpr int kFolderExists = 104;    // skip it unless it exists
constexpr int kPathLength = 106;      // skip it unless its path is short enough
constexpr int kYieldFolder = 108;     // let the window process its events
constexpr int kHiddenSystem = 110;    // skip it when it is a hidden system folder (not a root)
constexpr int kListSubfolders = 112;  // list its subfolders (quietly: a failure ends the listing)
constexpr int kRecurse = 114;         // expand the subfolders found, level by level
constexpr int kNextFound = 116;       // take the next subfolder found
constexpr int kFoundExists = 118;     // skip it unless it exists
constexpr int kYieldFound = 120;      // let the window process its events
constexpr int kAddFound = 122;        // add it unless it is a hidden system folder (not a root)
}  // namespace line

void yieldTo(const ScanServices& services) {
    if (services.yield) services.yield();
}

// Appends the accepted subfolders of `folder` to `found`. The listing has a trap of its own
// that stays silent: a failure ends the listing of this folder, and what was found so far
// stays. True when the failure was a refusal or a vanished path, so that the folder is to
// leave its list.
bool listSubfolders(const std::string& folder, const ScanServices& services, std::set<FileIdentity>& taken,
                    std::vector<std::string>& found) {
    DirectoryAccess& access = services.access;
    // This folder's subfolders are taken by name, whatever order the listing had; a listing
    // that fails part-way keeps what it found, sorted the same way.
    std::vector<std::string> mine;
    bool dropFolder = false;
    try {
        access.listEntries(folder, [&](const std::string& name) {
            EntryInfo entry;
            try {
                entry = access.info(folder + name);
            } catch (const DirectoryError&) {
                return;  // gone since it was listed
            }
            if (!(entry.attributes & attribute::kDirectory)) return;
            yieldTo(services);
            if (!(name.size() < kNameLimit) || HasBadCharacters(name) || name == "." || name == "..") return;
            // A folder met before (through a link, or a link back up the tree) is not taken
            // again: it would be listed twice, or the scan would go round for ever.
            if (entry.identity && !taken.insert(*entry.identity).second) return;
            mine.push_back(folder + name + "/");
        });
    } catch (const DirectoryError& e) {
        dropFolder =
            e.kind() == DirectoryError::Kind::PermissionDenied || e.kind() == DirectoryError::Kind::PathNotFound;
    } catch (...) {
    }
    SortNames(mine);
    found.insert(found.end(), mine.begin(), mine.end());
    return dropFolder;
}

// One call of the scan on one folder list; `taken` holds the folders met so far.
void expand(std::vector<std::string>& folders, bool recursive, const ScanServices& services,
            std::set<FileIdentity>& taken) {
    app::Trap trap(services.reporter, app::location::kFolderScan);
    DirectoryAccess& access = services.access;

    std::vector<std::string> found;
    trap.step(line::kStartLevel, [&] { found.clear(); });

    std::size_t i = 0;
    while (i < folders.size()) {
        std::string folder;
        trap.step(line::kNextFolder, [&] { folder = folders[i]; });
        if (!trap.test(line::kFolderExists, [&] { return access.folderExists(folder); })) {
            ++i;
            continue;
        }
        if (!trap.test(line::kPathLength, [&] { return folder.size() < kPathLimit; })) {
            ++i;
            continue;
        }
        trap.step(line::kYieldFolder, [&] { yieldTo(services); });
        if (!trap.test(line::kHiddenSystem,
                       [&] { return IsRootFolder(folder) || !hiddenSystemFolder(access.info(folder).attributes); })) {
            ++i;
            continue;
        }

        bool dropFolder = false;
        trap.step(line::kListSubfolders, [&] { dropFolder = listSubfolders(folder, services, taken, found); });
        if (dropFolder) {
            // The first entry equal to this folder goes; it is this one or an earlier one, so
            // the entry after it has moved into its place.
            for (std::size_t j = 0; j < folders.size(); ++j) {
                if (folders[j] == folder) {
                    folders.erase(folders.begin() + static_cast<std::ptrdiff_t>(j));
                    break;
                }
            }
            continue;
        }
        ++i;
    }

    if (recursive && !found.empty()) trap.step(line::kRecurse, [&] { expand(found, recursive, services, taken); });

    for (std::size_t k = 0; k < found.size(); ++k) {
        std::string sub;
        trap.step(line::kNextFound, [&] { sub = found[k]; });
        if (!trap.test(line::kFoundExists, [&] { return access.folderExists(sub); })) continue;
        trap.step(line::kYieldFound, [&] { yieldTo(services); });
        if (trap.test(line::kAddFound,
                      [&] { return IsRootFolder(sub) || !hiddenSystemFolder(access.info(sub).attributes); }))
            folders.push_back(sub);
    }
}

}  // namespace

std::string PickFolder(app::Dialogs& dialogs, const std::string& prompt, const std::string& start) {
    std::string chosen = dialogs.browseFolder(prompt, start);
    if (chosen.empty()) return chosen;
    if (IsRootFolder(chosen)) return "/";
    while (chosen.size() > 1 && platform::isSeparator(chosen.back())) chosen.pop_back();
    return chosen;
}

void GetSubDirectories2016(std::vector<std::string>& folders, bool recursive, const ScanServices& services) {
    // The folders of the list and the folders above them count as met, so a link back to one
    // of them is not followed.
    std::set<FileIdentity> taken;
    for (const std::string& folder : folders) {
        std::string path = folder;
        for (;;) {
            try {
                const EntryInfo entry = services.access.info(path);
                if (entry.identity) taken.insert(*entry.identity);
            } catch (const DirectoryError&) {
            }
            auto end = path.size();
            while (end > 0 && platform::isSeparator(path[end - 1])) --end;
            if (end == 0) break;  // the root folder
            const auto slash = platform::lastSeparator(path, end - 1);
            if (slash == std::string::npos) break;
            path.resize(slash + 1);
        }
    }
    expand(folders, recursive, services, taken);
}

std::vector<std::string> ListFolderFiles(DirectoryAccess& access, const std::string& folder,
                                         const std::string& pattern) {
    const std::string base = !folder.empty() && platform::isSeparator(folder.back()) ? folder : folder + "/";
    std::vector<std::string> names;
    access.listEntries(base, [&](const std::string& name) {
        if (WildcardMatch(pattern, name) && FileIsPresent(access, base + name)) names.push_back(name);
    });
    return names;
}

bool FileIsPresent(DirectoryAccess& access, const std::string& path) {
    if (path.empty() || !IsValidUtf8(path)) return false;
    try {
        return access.info(path).regularFile;
    } catch (...) {
        return false;
    }
}

bool AttributesUnreadable(DirectoryAccess& access, const std::string& path) {
    if (!IsValidUtf8(path)) return true;
    try {
        access.info(path);
        return false;
    } catch (...) {
        return true;
    }
}

bool HasBadCharacters(const std::string& name) {
    bool valid = true;
    const std::u32string codes = decodeUtf8(name, &valid);
    if (!valid) return true;
    for (const char32_t c : codes)
        if (c < 32 || (c >= 127 && c <= 159)) return true;
    return false;
}

bool WildcardMatch(const std::string& pattern, const std::string& name) {
    const std::u32string p = folded(pattern);
    const std::u32string n = folded(name);
    if (globMatch(p, n)) return true;
    const std::u32string_view view(p);
    return view.size() >= 2 && view.ends_with(U".*") && globMatch(view.substr(0, view.size() - 2), n);
}

namespace {

bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// -1, 0 or 1 as `a` comes before, level with or after `b`: folded letters compared one by one,
// a run of digits by its value (its length once leading zeros are gone, then its digits).
int compareNames(const std::u32string& a, const std::u32string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t ai = i, bj = j;
            while (ai < a.size() && a[ai] == U'0') ++ai;
            while (bj < b.size() && b[bj] == U'0') ++bj;
            std::size_t aEnd = ai, bEnd = bj;
            while (aEnd < a.size() && isDigit(a[aEnd])) ++aEnd;
            while (bEnd < b.size() && isDigit(b[bEnd])) ++bEnd;
            if (aEnd - ai != bEnd - bj) return aEnd - ai < bEnd - bj ? -1 : 1;
            for (; ai < aEnd; ++ai, ++bj)
                if (a[ai] != b[bj]) return a[ai] < b[bj] ? -1 : 1;
            i = aEnd;
            j = bEnd;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace

bool NameBefore(const std::string& a, const std::string& b) {
    const int order = compareNames(folded(a), folded(b));
    return order != 0 ? order < 0 : a < b;
}

void SortNames(std::vector<std::string>& names) { std::sort(names.begin(), names.end(), NameBefore); }

bool IsRootFolder(const std::string& path) {
    return !path.empty() && std::all_of(path.begin(), path.end(), platform::isSeparator);
}

bool IsValidUtf8(const std::string& text) {
    bool valid = true;
    decodeUtf8(text, &valid);
    return valid;
}

}  // namespace qm::filelist
