// The settings stores: the INI file the window and the command share, and one in memory.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/settings_store.h"
#include "platform/result.h"

class QSettings;

namespace qm::app {

// The store as an INI file in the user's configuration folder (<config>/Varnhold.ini,
// group "Quillmarch"), or in a given file. Every read looks at the file again, so values that
// another running copy wrote are seen; a write merges with what the file holds (the last
// writer of a key wins) and replaces the file as a whole, through a temporary file renamed
// over it, so the file is never left half-written.
class IniSettingsStore : public SettingsStore {
public:
    IniSettingsStore();
    explicit IniSettingsStore(const std::string& filePath);
    ~IniSettingsStore() override;

    std::string read(const std::string& key, const std::string& fallback) const override;
    void write(const std::string& key, const std::string& value) override;

    std::string filePath() const;

    // Whether the file can serve as a stored job; the fault's sentence says why not: it cannot
    // be read, it is not in Qt's INI format, or it holds no [Quillmarch] section.
    Status checkJobFile() const;

private:
    std::unique_ptr<QSettings> settings_;
};

// A store that lives in memory only.
class MemorySettingsStore : public SettingsStore {
public:
    std::string read(const std::string& key, const std::string& fallback) const override;
    void write(const std::string& key, const std::string& value) override;

private:
    std::map<std::string, std::string> values_;
};

}  // namespace qm::app
