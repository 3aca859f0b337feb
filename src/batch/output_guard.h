// Keeps a run from losing a workbook through its own saves. Outputs go into one folder under
// their sources' file names, so two sources with the same name, or an output folder that is
// one of the sources' folders, would have one save replace another workbook: the stamped copy
// of another source, or a listed original before or after its turn. The guard refuses such a
// save; the same workbook listed twice is still saved twice, and a source saved over itself
// is still replaced by its stamped copy.
#pragma once

#include <cstdint>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "workbook/workbook.h"

namespace qm::batch {

class OutputGuard {
public:
    // The workbooks the run lists, by path; those that do not exist are left out.
    void listed(const std::vector<std::string>& paths);

    // Throws, naming both files, when saving the workbook opened from `source` to `output` (as
    // the run has just looked at it, for the save too) would replace another workbook of the
    // run. Otherwise returns the source's key, which saved() takes once the save has succeeded.
    struct Key {
        uint64_t dev = 0;
        uint64_t ino = 0;
        auto operator<=>(const Key&) const = default;
    };
    Key check(const std::string& source, const wb::SaveTarget& output) const;
    // The save from `source` has put the file `written` (its key; none when nothing is there) at
    // its output.
    void saved(Key source, const std::string& sourcePath, std::optional<Key> written);

    // The refusal of a save over `output`, written earlier in the run from `earlier`, a
    // workbook of the same file name.
    static std::string sameNameRefusal(const std::string& source, const std::string& output,
                                       const std::string& earlier);
    // The file's key; false when there is no file at `path`.
    static bool identify(const std::string& path, Key& key);
    static Key keyOf(const platform::FileStatus& st) { return {st.device, st.inode}; }

private:
    // A file that this run wrote stands for the source it was written from.
    Key original(Key file) const;

    std::set<Key> listed_;
    std::map<Key, std::pair<Key, std::string>> written_;  // output -> source and its path
};

}  // namespace qm::batch
