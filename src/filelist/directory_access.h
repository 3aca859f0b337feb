// Directory access for the folder scan and the adding actions: listing a folder's entries and
// reading a path's attributes. The scan reaches the file system only through DirectoryAccess,
// so that a test can put refusals and vanished folders in its way.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/result.h"

namespace qm::filelist {

// Attribute values as the program tests them. On this platform: read-only when the mode bits
// deny writing to the class (owner, group, others) the user belongs to; hidden when the name
// begins with "."; system never; directory for a folder; archive for every regular file;
// alias for a symbolic link. Links are followed for read-only, directory and archive.
namespace attribute {
inline constexpr int kReadOnly = 1;
inline constexpr int kHidden = 2;
inline constexpr int kSystem = 4;
inline constexpr int kDirectory = 16;
inline constexpr int kArchive = 32;
inline constexpr int kAlias = 1024;
}  // namespace attribute

// What a path names once links are followed: the same folder reached by two paths has one
// identity.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

struct EntryInfo {
    int attributes = 0;
    bool regularFile = false;              // links followed
    std::optional<FileIdentity> identity;  // none for a link that leads nowhere
};

// A folder that cannot be listed or a path whose attributes cannot be read. The kind tells
// the cases the scan treats apart; what() is a sentence naming the path.
class DirectoryError : public std::runtime_error {
public:
    enum class Kind { PermissionDenied, PathNotFound, Other };
    DirectoryError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

class DirectoryAccess {
public:
    virtual ~DirectoryAccess() = default;

    // Calls `each` with the name of every entry of the folder but "." and "..", in the order
    // the file system lists them, as each is read. Throws DirectoryError when the folder
    // cannot be listed, also part-way through.
    virtual void listEntries(const std::string& folder, const std::function<void(const std::string&)>& each) = 0;

    // The path's attributes; throws DirectoryError when they cannot be read.
    virtual EntryInfo info(const std::string& path) = 0;

    // True when the path's attributes can be read and carry the directory bit.
    virtual bool folderExists(const std::string& path);
};

// The real file system, through the platform layer.
class SystemDirectoryAccess : public DirectoryAccess {
public:
    void listEntries(const std::string& folder, const std::function<void(const std::string&)>& each) override;
    EntryInfo info(const std::string& path) override;
};

// One shared instance for the program.
DirectoryAccess& systemDirectoryAccess();

// The kind of failure a platform fault stands for.
DirectoryError::Kind errorKindOf(Fault::Kind kind);

}  // namespace qm::filelist
