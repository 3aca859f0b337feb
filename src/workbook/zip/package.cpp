#include "workbook/zip/package.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/process.h"
#include "workbook/zip/deflate_codec.h"
#include "workbook/error.h"
#include "workbook/text/xml_scan.h"

namespace qm::wb {

namespace {

constexpr const char* kOfficeDocument[] = {
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument",
    "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument",
};

std::string normalise(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    size_t lead = name.find_first_not_of('/');
    name.erase(0, lead == std::string::npos ? name.size() : lead);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

std::string percentDecode(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// A package whose entry names disagree: saving it would rewrite a name, and so change a part
// that is not stamped.
Error damagedZipNames(const std::string& path, const std::string& fault) {
    return Error(ErrorKind::Damaged, quoted(path) + " is damaged: " + fault + ".");
}

// Whether a compound (OLE) file holds the streams of an encrypted OOXML package. Their names
// sit in the directory as UTF-16; the file is read in pieces, never whole.
bool compoundFileIsEncrypted(const platform::File& file) {
    static const std::string needle = [] {
        std::string s;
        for (char c : std::string("EncryptionInfo")) {
            s += c;
            s += '\0';
        }
        return s;
    }();
    std::string window;
    std::string buf(1 << 16, '\0');
    uint64_t offset = 0;
    for (;;) {
        const Result<size_t> got = file.readAt(offset, buf.data(), buf.size());
        if (!got || *got == 0) return false;
        offset += *got;
        window.append(buf.data(), *got);
        if (window.find(needle) != std::string::npos) return true;
        window.erase(0, window.size() - needle.size());
    }
}

// Files up to this size are read into memory when they are opened.
constexpr uint64_t kReadWholeLimit = 8 << 20;

// A large package is read where libzip asks, by position, where the C library empties a stream's
// buffer at every seek (the browser's): libzip seeks before each of its reads, so that a buffered
// stream would fill its whole buffer for every piece of a few kilobytes libzip takes.
class FileBytes final : public PackageBytes {
public:
    FileBytes(const std::string& path, platform::File&& file, uint64_t size)
        : path_(path), file_(std::move(file)), size_(size) {}
    uint64_t size() const override { return size_; }
    void read(uint64_t offset, char* out, size_t n) const override {
        if (Status got = file_.readExactlyAt(offset, out, n); !got)
            throw Error(ErrorKind::Missing, quoted(path_) + " cannot be read: " + got.fault().what + ".");
    }

private:
    std::string path_;
    platform::File file_;
    uint64_t size_;
};

}  // namespace

// libzip's reading of a package that is no file of its own, through PackageBytes.
struct Package::BytesReader {
    std::shared_ptr<const PackageBytes> bytes;
    uint64_t at = 0;
    zip_error_t error{};
    BytesReader() { zip_error_init(&error); }
    ~BytesReader() { zip_error_fini(&error); }

    static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* r = static_cast<BytesReader*>(state);
        const uint64_t size = r->bytes->size();
        switch (cmd) {
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                                  ZIP_SOURCE_SUPPORTS, -1);
        case ZIP_SOURCE_OPEN: r->at = 0; return 0;
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE: return 0;  // the package owns the reader
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = size;
            st->valid = ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&r->error, data, len);
        case ZIP_SOURCE_READ: {
            const uint64_t n = std::min<uint64_t>(len, size - std::min(r->at, size));
            try {
                r->bytes->read(r->at, static_cast<char*>(data), static_cast<size_t>(n));
            } catch (const std::exception&) {
                zip_error_set(&r->error, ZIP_ER_READ, EIO);
                return -1;
            }
            r->at += n;
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t to = zip_source_seek_compute_offset(r->at, size, data, len, &r->error);
            if (to < 0) return -1;
            r->at = static_cast<uint64_t>(to);
            return 0;
        }
        case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(r->at);
        default: zip_error_set(&r->error, ZIP_ER_OPNOTSUPP, 0); return -1;
        }
    }
};

std::string damagedPart(const std::string& file, const std::string& part, const std::string& fault, const char* kind) {
    return file + " is damaged: its " + kind + " " + part + " " + fault;
}

std::string readFault(zip_error_t* error) {
    if (zip_error_code_zip(error) == ZIP_ER_CRC) return "fails its CRC check.";
    return std::string("cannot be read (") + zip_error_strerror(error) + ").";
}

std::string notWellFormed(const std::string& detail) { return "is not well-formed XML (" + detail + ")."; }

std::string notWellFormed(const pugi::xml_parse_result& result) {
    return notWellFormed(std::string(result.description()) + " at byte " + std::to_string(result.offset));
}

std::string resolvePartName(const std::string& sourcePart, const std::string& target) {
    // Built in two strings and no more: opening a workbook resolves every relationship's target,
    // and a string for each segment had made this a tenth of the open's allocations.
    std::string t = percentDecode(target);
    std::replace(t.begin(), t.end(), '\\', '/');
    std::string joined;
    if (t.empty() || t[0] != '/') {
        const size_t slash = sourcePart.rfind('/');
        if (slash != std::string::npos) joined.assign(sourcePart, 0, slash + 1);
    }
    joined += t;
    std::string out;
    out.reserve(joined.size() + 1);
    for (size_t start = 0; start <= joined.size();) {
        size_t end = joined.find('/', start);
        if (end == std::string::npos) end = joined.size();
        const std::string_view segment(joined.data() + start, end - start);
        if (segment == "..") {
            out.resize(out.empty() ? 0 : out.rfind('/'));
        } else if (!segment.empty() && segment != ".") {
            out += '/';
            out += segment;
        }
        start = end + 1;
    }
    return out.empty() ? "/" : out;
}

Package::Package(const std::string& path) : Package(path, SourceFile(path)) {}

Package::Package(const std::string& path, SourceFile&& source) : path_(path) {
    if (!source.opened()) {
        if (source.openFault().kind == Fault::Kind::NotFound)
            throw Error(ErrorKind::Missing, quoted(path) + " does not exist.");
        throw Error(ErrorKind::Missing, quoted(path) + " cannot be read: " + source.openFault().what + ".");
    }
    const platform::FileStatus& st = source.status();
    if (!source.statusRead() || st.type != platform::FileType::Regular)
        throw Error(ErrorKind::Missing, quoted(path) + notAWorkbookFile(st.type));
    platform::File file = source.release();
    opened_ = st;
    const std::string& magic = source.magic();
    if (magic.empty()) throw Error(ErrorKind::NotAWorkbook, quoted(path) + " is not a workbook: the file is empty.");
    if (source.compound()) {
        (void)file.waitOnReads();
        if (compoundFileIsEncrypted(file))
            throw Error(
                ErrorKind::Encrypted,
                quoted(path) +
                    " is password-protected (encrypted). Remove the password in Excel, save it, and try again.");
        throw Error(ErrorKind::UnsupportedFormat, unsupported(quoted(path), "an Excel 97-2003 workbook (.xls)"));
    }
    // Excel 2.x to 4.0 wrote a worksheet as bare records, not in a container: a BOF record first.
    if (magic.size() >= 4 && (magic.compare(0, 2, "\x09\x00", 2) == 0 || magic.compare(0, 2, "\x09\x02", 2) == 0 ||
                              magic.compare(0, 2, "\x09\x04", 2) == 0))
        throw Error(ErrorKind::UnsupportedFormat, unsupported(quoted(path), "an Excel 2.x, 3.0 or 4.0 worksheet file"));
    if (magic.compare(0, 4, "PK\x03\x04") != 0 && magic.compare(0, 4, "PK\x05\x06") != 0)
        throw Error(ErrorKind::NotAWorkbook,
                    quoted(path) + " is not a workbook: it is neither a zip package nor an Excel file.");

    // The package stays readable until it is closed, even when its path is deleted or replaced
    // meanwhile: a small file is read into memory at once (its many small reads then cost no
    // system calls), a large one is read through this open stream.
    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t* src = nullptr;
    bool readHere = false;
    if (st.size <= kReadWholeLimit) {
        bytes_.resize(static_cast<size_t>(st.size));
        if (Status read = file.readExactlyAt(0, bytes_.data(), bytes_.size()); !read)
            throw Error(ErrorKind::Missing, quoted(path) + " cannot be read: " + read.fault().what + ".");
        (void)file.close();
        layout_ = readZipLayout(bytes_);
        readHere = layout_.has_value();
        // A layout read here has its names checked; one the reader declines has them checked
        // before libzip, which takes each name from the central directory alone, reads it.
        if (!readHere) {
            const auto fault = zipNameFault(
                [this](uint64_t at, char* out, size_t n) {
                    if (at > bytes_.size() || n > bytes_.size() - at) return false;
                    std::memcpy(out, bytes_.data() + at, n);
                    return true;
                },
                bytes_.size());
            if (fault) throw damagedZipNames(path, *fault);
            src = zip_source_buffer_create(bytes_.data(), bytes_.size(), 0, &zerr);
        }
    } else {
        // The file is read through a stream from here on: it waits as any reading does.
        (void)file.waitOnReads();
        const auto fault = zipNameFault(
            [&file](uint64_t at, char* out, size_t n) { return file.readExactlyAt(at, out, n).ok(); }, st.size);
        if (fault) throw damagedZipNames(path, *fault);
        if (platform::streamsRefillAtEverySeek()) {
            reader_ = std::make_unique<BytesReader>();
            reader_->bytes = std::make_shared<FileBytes>(path, std::move(file), st.size);
            src = zip_source_function_create(&BytesReader::callback, reader_.get(), &zerr);
            finishOpen(src, readHere, zerr);
            return;
        }
        Result<FILE*> opened = file.releaseAsStream("rb");
        if (!opened) throw Error(ErrorKind::Missing, quoted(path) + " cannot be read: " + opened.fault().what + ".");
        FILE* stream = *opened;
        // libzip reads in pieces of a few kilobytes, seeking before each; a large buffer turns
        // those into a read system call per megabyte (glibc seeks inside the buffer). glibc
        // ignores the size unless it is given the buffer itself.
        constexpr size_t kFileBuffer = 1 << 20;
        fileBuffer_.reset(new char[kFileBuffer]);
        setvbuf(stream, fileBuffer_.get(), _IOFBF, kFileBuffer);
        src = zip_source_filep_create(stream, 0, -1, &zerr);
        if (!src) fclose(stream);
    }
    finishOpen(src, readHere, zerr);
}

void Package::finishOpen(zip_source_t* src, bool readHere, zip_error_t& zerr) {
    const std::string& path = path_;
    if (readHere) {
        zip_error_fini(&zerr);
        for (size_t i = 0; i < layout_->entries.size(); ++i)
            entries_.emplace(normalise(std::string(layout_->entries[i].name)), static_cast<zip_uint64_t>(i));
    } else {
        zip_ = openZip(src, zerr);
        zip_int64_t count = zip_get_num_entries(zip(), 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* name = zip_get_name(zip(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
            if (name) entries_.emplace(normalise(name), static_cast<zip_uint64_t>(i));
        }
    }

    // From here on a refusal gives up the open archive with the rest of this object.
    if (auto mime = entryOf("/mimetype")) {
        std::string type;
        try {
            type = readPart("/mimetype");
        } catch (const Error&) {
        }
        if (type.find("opendocument.spreadsheet") != std::string::npos)
            throw Error(ErrorKind::UnsupportedFormat, unsupported(quoted(path), "an OpenDocument spreadsheet (.ods)"));
        throw Error(ErrorKind::NotAWorkbook,
                    quoted(path) + " is not a workbook: it is an OpenDocument file (" + type + ").");
    }
    if (!entryOf("/[Content_Types].xml") || !entryOf("/_rels/.rels"))
        throw Error(ErrorKind::NotAWorkbook,
                    quoted(path) + " is not a workbook: it is a zip file without the parts of an Office document.");
    mainPart_ = findMainPart();
    const std::string& main = mainPart_;
    std::string lower = normalise(main);
    // A binary workbook (.xlsb) keeps its parts as record streams in the same kind of package.
    binary_ = lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".bin") == 0;
    if (!entryOf(main))
        throw Error(ErrorKind::Damaged, damagedPart(quoted(path), main, "is missing.", "workbook part"));
}

Package::Package(const std::string& path, const platform::FileStatus& opened, std::shared_ptr<const PackageBytes> bytes)
    : path_(path), opened_(opened) {
    const uint64_t size = bytes->size();
    char magic[4] = {};
    if (size >= 4) bytes->read(0, magic, 4);
    if (size < 4 || (std::memcmp(magic, "PK\x03\x04", 4) != 0 && std::memcmp(magic, "PK\x05\x06", 4) != 0))
        throw Error(ErrorKind::NotAWorkbook,
                    quoted(path) + " is not a workbook: what its password protects is not a zip package.");
    auto readFrom = [&bytes](uint64_t at, char* out, size_t n) {
        if (at > bytes->size() || n > bytes->size() - at) return false;
        try {
            bytes->read(at, out, n);
        } catch (const Error&) {
            return false;
        }
        return true;
    };
    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t* src = nullptr;
    bool readHere = false;
    if (size <= kReadWholeLimit) {
        bytes_.resize(static_cast<size_t>(size));
        bytes->read(0, bytes_.data(), bytes_.size());
        layout_ = readZipLayout(bytes_);
        readHere = layout_.has_value();
        if (!readHere) {
            if (const auto fault = zipNameFault(readFrom, size)) throw damagedZipNames(path, *fault);
            src = zip_source_buffer_create(bytes_.data(), bytes_.size(), 0, &zerr);
        }
    } else {
        if (const auto fault = zipNameFault(readFrom, size)) throw damagedZipNames(path, *fault);
        reader_ = std::make_unique<BytesReader>();
        reader_->bytes = std::move(bytes);
        src = zip_source_function_create(&BytesReader::callback, reader_.get(), &zerr);
    }
    finishOpen(src, readHere, zerr);
}

Package::~Package() = default;

Error Package::damagedZip(const std::string& why) const {
    return Error(ErrorKind::Damaged, quoted(path_) + " is damaged: its zip structure cannot be read (" + why + ").");
}

ZipOwner Package::openZip(zip_source_t* src, zip_error_t& zerr) const {
    ZipOwner opened(src ? zip_open_from_source(src, ZIP_RDONLY, &zerr) : nullptr);
    if (!opened && src) zip_source_free(src);  // closes the file
    const std::string why = opened ? std::string() : zip_error_strerror(&zerr);
    zip_error_fini(&zerr);
    if (!opened) throw damagedZip(why);
    return opened;
}

zip_t* Package::zip() const {
    if (zip_ || !layout_) return zip_.get();
    zip_error_t zerr;
    zip_error_init(&zerr);
    ZipOwner opened = openZip(zip_source_buffer_create(bytes_.data(), bytes_.size(), 0, &zerr), zerr);
    // The engine's entry numbers are the layout's: libzip must number the entries alike.
    if (zip_get_num_entries(opened.get(), 0) != static_cast<zip_int64_t>(layout_->entries.size()))
        throw damagedZip("libzip counts its entries otherwise");
    for (size_t i = 0; i < layout_->entries.size(); ++i) {
        const char* name = zip_get_name(opened.get(), i, ZIP_FL_ENC_RAW);
        if (!name || name != layout_->entries[i].name) throw damagedZip("libzip names its entries otherwise");
    }
    zip_ = std::move(opened);
    return zip_.get();
}

zip_uint64_t Package::entryCount() const {
    if (layout_) return layout_->entries.size();
    const zip_int64_t n = zip_get_num_entries(zip(), 0);
    return n > 0 ? static_cast<zip_uint64_t>(n) : 0;
}

bool Package::stat(zip_uint64_t index, zip_stat_t& st) const {
    zip_stat_init(&st);
    if (!layout_) return zip_stat_index(zip(), index, 0, &st) == 0;
    if (index >= layout_->entries.size()) return false;
    const ZipRecord& r = layout_->entries[index];
    st.valid = ZIP_STAT_INDEX | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD |
               ZIP_STAT_ENCRYPTION_METHOD;
    st.index = index;
    st.size = r.size;
    st.comp_size = r.compressedSize;
    st.crc = r.crc;
    st.comp_method = r.method == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    st.encryption_method = ZIP_EM_NONE;
    return true;
}

std::optional<std::string_view> Package::storedBytes(zip_uint64_t index) const {
    if (!layout_ || index >= layout_->entries.size()) return std::nullopt;
    const ZipRecord& r = layout_->entries[index];
    return std::string_view(bytes_).substr(static_cast<size_t>(r.data), static_cast<size_t>(r.compressedSize));
}

std::string Package::displayName() const { return quoted(path_); }

std::optional<zip_uint64_t> Package::entryOf(const std::string& partName) const {
    auto it = entries_.find(normalise(partName));
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

// A small deflated part in one call of libdeflate, from its stored bytes: zlib through libzip
// costs a stream set up and torn down for every part. Nothing comes back when the part is of
// another kind, or when its bytes do not inflate to exactly its recorded size and CRC: libzip's
// own reading then says what is wrong with it.
std::optional<std::string> Package::inflatedWhole(zip_uint64_t index, const zip_stat_t& st) const {
    constexpr zip_uint64_t kQuickLimit = 64u << 10;
    constexpr zip_uint64_t kNeeded =
        ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
    if ((st.valid & kNeeded) != kNeeded || st.comp_method != ZIP_CM_DEFLATE || st.encryption_method != ZIP_EM_NONE ||
        st.size == 0 || st.size > kQuickLimit || st.comp_size > kQuickLimit)
        return std::nullopt;
    std::string_view stored;
    if (const std::optional<std::string_view> held = storedBytes(index)) {
        stored = *held;
    } else {
        ZipFileOwner f(zip_fopen_index(zip(), index, ZIP_FL_COMPRESSED));
        if (!f) return std::nullopt;
        // Kept for the thread's next part: a buffer for every part would cost as much as zlib's.
        thread_local std::string buffer;
        buffer.resize(static_cast<size_t>(st.comp_size));
        size_t have = 0;
        while (have < buffer.size()) {
            const zip_int64_t got = zip_fread(f.get(), buffer.data() + have, buffer.size() - have);
            if (got <= 0) return std::nullopt;
            have += static_cast<size_t>(got);
        }
        stored = buffer;
    }
    std::string out(static_cast<size_t>(st.size), '\0');
    if (libdeflate_deflate_decompress(threadDecompressor(), stored.data(), stored.size(), out.data(), out.size(),
                                      nullptr) != LIBDEFLATE_SUCCESS ||
        libdeflate_crc32(0, out.data(), out.size()) != st.crc)
        return std::nullopt;
    return out;
}

std::string Package::readPart(const std::string& partName) const {
    auto index = entryOf(partName);
    auto damaged = [&](const std::string& fault) {
        return Error(ErrorKind::Damaged, damagedPart(displayName(), partName, fault));
    };
    if (!index) throw damaged("is missing.");
    zip_stat_t st;
    if (!stat(*index, st)) throw damaged("cannot be read.");
    // Parts read whole are the small ones (relationships, content types, the workbook part).
    constexpr zip_uint64_t kLimit = 256u << 20;
    if ((st.valid & ZIP_STAT_SIZE) && st.size > kLimit) throw damaged("is implausibly large.");
    if (std::optional<std::string> quick = inflatedWhole(*index, st)) return std::move(*quick);
    ZipFileOwner f(zip_fopen_index(zip(), *index, 0));
    if (!f) throw damaged(std::string("cannot be read (") + zip_strerror(zip()) + ").");
    std::string out;
    char buf[1 << 15];
    for (;;) {
        zip_int64_t got = zip_fread(f.get(), buf, sizeof buf);
        if (got < 0) throw damaged(readFault(zip_file_get_error(f.get())));
        if (got == 0) break;
        out.append(buf, static_cast<size_t>(got));
        if (out.size() > kLimit) throw damaged("is implausibly large.");
    }
    return out;
}

std::vector<Relationship> Package::relationships(const std::string& partName) const {
    size_t slash = partName.rfind('/');
    std::string relsName = partName.substr(0, slash + 1) + "_rels/" + partName.substr(slash + 1) + ".rels";
    std::vector<Relationship> out;
    if (!entryOf(relsName)) return out;
    std::string xml = readPart(relsName);
    pugi::xml_document doc;
    auto result = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto);
    if (!result) throw Error(ErrorKind::MalformedXml, damagedPart(displayName(), relsName, notWellFormed(result)));
    for (auto node : doc.document_element().children()) {
        if (localName(node.name()) != "Relationship") continue;
        Relationship r;
        r.id = node.attribute("Id").value();
        r.type = node.attribute("Type").value();
        if (std::string_view(node.attribute("TargetMode").value()) != "External")
            r.target = resolvePartName(partName, node.attribute("Target").value());
        out.push_back(std::move(r));
    }
    return out;
}

std::string Package::findMainPart() const {
    for (const auto& r : relationships("/"))
        for (const char* type : kOfficeDocument)
            if (r.type == type && !r.target.empty()) return r.target;
    throw Error(ErrorKind::NotAWorkbook, quoted(path_) + " is not a workbook: the package names no main document.");
}

}  // namespace qm::wb
