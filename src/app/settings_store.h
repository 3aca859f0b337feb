// The per-user settings store: text values under application "Varnhold", section
// "Quillmarch", addressed by key. Every read names a default; every write is stored at once.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

class QSettings;

namespace qm::app {

class SettingsReader {
public:
    virtual ~SettingsReader() = default;
    // The stored text, or `fallback` when the key does not exist (an existing empty value
    // reads as empty).
    virtual std::string read(const std::string& key, const std::string& fallback) const = 0;
};

class SettingsStore : public SettingsReader {
public:
    virtual void write(const std::string& key, const std::string& value) = 0;
};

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

    // Why the file cannot serve as a stored job: it cannot be read, it is not in Qt's INI
    // format, or it holds no [Quillmarch] section. Nothing when it can.
    std::optional<std::string> jobFileProblem() const;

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
