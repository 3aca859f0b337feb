/*
 * Checks each save of a run against the workbooks the run listed and the files it has already
 * written. It tells files apart by device and inode rather than by path. listed() resets both
 * records, check() runs before each save and either throws a refusal or returns the source's key,
 * and saved() then records which source the written file came from.
 */
#include "batch/output_guard.h"

#include <stdexcept>

#include "platform/files.h"

namespace qm::batch {

namespace {

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

}  // namespace

// Two paths naming one file give equal keys.
bool OutputGuard::identify(const std::string& path, Key& key) {
    const Result<platform::FileStatus> st = platform::statusOf(path);
    if (!st) return false;
    key = keyOf(*st);
    return true;
}

std::string OutputGuard::sameNameRefusal(const std::string& source, const std::string& output,
                                         const std::string& earlier) {
    return "The stamped copy of " + quoted(source) + " is not saved: " + quoted(output) +
           " was written in this run from " + quoted(earlier) +
           ", which has the same file name, and would be replaced.";
}

void OutputGuard::listed(const std::vector<std::string>& paths) {
    listed_.clear();
    written_.clear();
    for (const std::string& path : paths) {
        Key key;
        if (identify(path, key)) listed_.insert(key);
    }
}

OutputGuard::Key OutputGuard::original(Key file) const {
    const auto it = written_.find(file);
    return it == written_.end() ? file : it->second.first;
}

OutputGuard::Key OutputGuard::check(const std::string& source, const wb::SaveTarget& output) const {
    Key sourceKey;
    if (!identify(source, sourceKey))
        throw std::runtime_error("The workbook " + quoted(source) + " can no longer be found, so it is not saved.");
    // A source this run already wrote over counts as its original, so the checks compare
    // originals.
    sourceKey = original(sourceKey);
    if (!output.found) return sourceKey;  // nothing there to lose
    const Key outputKey = keyOf(output.status);
    // Example: sources a/book.xlsx and b/book.xlsx saved to one folder; the second save finds the
    // first's output here and is refused.
    if (const auto it = written_.find(outputKey); it != written_.end()) {
        if (it->second.first != sourceKey)
            throw std::runtime_error(sameNameRefusal(source, output.path, it->second.second));
        return sourceKey;
    }
    // Saving over the source itself stays allowed.
    if (outputKey != sourceKey && listed_.count(outputKey))
        throw std::runtime_error("The stamped copy of " + quoted(source) + " is not saved: " + quoted(output.path) +
                                 " is another workbook of the list, and would be replaced.");
    return sourceKey;
}

void OutputGuard::saved(Key source, const std::string& sourcePath, std::optional<Key> written) {
    // With nothing at the output, nothing is recorded.
    if (written) written_[*written] = {source, sourcePath};
}

}  // namespace qm::batch
