// The per-user settings store: text values under application "Varnhold", section
// "Quillmarch", addressed by key. Every read names a default; every write is stored at once.
// The stores themselves are in settings/settings_stores.h.
#pragma once

#include <string>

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

}  // namespace qm::app
