// The stored job as the headless command reads it, without Qt: the INI file the window's store
// writes (settings_store.h), read as QSettings reads it, and found where QSettings finds it.
// Loading Qt's libraries took about 2.5 ms of every start of the command; the window keeps
// QSettings, and a test holds the two readers to the same values.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings_store.h"
#include "platform/result.h"

namespace qm::app {

// The values of one INI file in Qt's INI format, by "group/key" (a key outside any group, or
// in [General], by its name alone).
class IniFile {
public:
    static IniFile parse(std::string_view bytes);

    // False where QSettings reports a format error: a group's line without its "]".
    bool wellFormed() const { return wellFormed_; }
    // Whether a value is stored (an empty one too); `text` then holds it, as QSettings's
    // QVariant::toString() gives it (a list joined with ", ").
    bool holds(const std::string& key) const { return values_.count(key) != 0; }
    // The value's text; nothing when the key is missing or the value is no value (@Invalid()).
    std::optional<std::string> text(const std::string& key) const;
    // Whether some key lies in this group ([Group] lines with no key under them make none).
    bool hasGroup(const std::string& group) const;

private:
    std::map<std::string, std::optional<std::string>> values_;
    bool wellFormed_ = true;
};

// A stored job's file: the one given, or the store's own file with the system folders' files
// behind it, a key being looked up in each in turn. The files are read once, when it is made:
// the command reads its job once.
class IniJobFile : public SettingsReader {
public:
    // The file at `path`, alone.
    explicit IniJobFile(std::string path);
    // The window's store: <user configuration>/Varnhold.ini, then each system folder's
    // (platform/user_folders.h).
    IniJobFile();

    std::string read(const std::string& key, const std::string& fallback) const override;

    const std::string& filePath() const { return path_; }
    // Whether the file given can serve as a stored job; the fault's sentence, as the window's
    // store gives it, says why not: it does not exist, cannot be read, is not in Qt's INI
    // format, or holds no [Quillmarch] section.
    Status checkJobFile() const;

private:
    std::string path_;
    std::vector<IniFile> files_;  // in lookup order
    Status unread_;               // why the given file could not be read (NotFound: it is missing)
};

// A job written into an INI file as the window's store writes it (Qt's INI format, the keys in
// the [Quillmarch] section), without Qt, for the headless command's --save-settings: the window
// and IniJobFile read the same values back. The values are kept until save() writes them all.
class IniJobWriter : public SettingsStore {
public:
    explicit IniJobWriter(std::string path);

    // The value written under the key, else `fallback`.
    std::string read(const std::string& key, const std::string& fallback) const override;
    void write(const std::string& key, const std::string& value) override;

    // Puts the values written into the file, whole or not at all. A file that is there keeps
    // every line but those of the keys written, which are replaced (as the window's store
    // replaces a key it writes): other sections, other keys and comments stay as they are.
    // Fails with a sentence naming the file when it cannot be read or written, or is not in Qt's
    // INI format (it is then left as it is).
    Status save() const;

private:
    std::string path_;
    std::vector<std::pair<std::string, std::string>> values_;  // in the order written
};

}  // namespace qm::app
