// A legacy workbook: the compound file (cfb.h) holds the Workbook stream (the Book stream of an
// Excel 5.0/95 workbook), whose records (biff8.h) give the worksheets and their headers and
// footers. The open reads the stream's
// globals and the page setup of each worksheet, never its cells; the save writes the file again
// with only the Workbook stream changed, streamed through from the source.
#include "workbook/xls/xls_book.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/atomic_file.h"
#include "workbook/xls/biff8.h"
#include "workbook/xls/xls_crypto.h"
#include "workbook/crypto/passwords_tried.h"
#include "workbook/compound/cfb.h"
#include "workbook/files/source_file.h"

namespace qm::wb {

namespace {

// The Workbook stream as stored, read through the compound file in pieces. The record layer
// reads record by record, a few bytes at a time and mostly forwards: reads are served from a
// window of the stream read ahead. (One thread reads a workbook at a time.)
class CompoundStream final : public biff8::StreamReader {
public:
    CompoundStream(const cfb::CompoundFile& file, uint32_t id) : file_(file), id_(id), size_(file.streamSize(id)) {}
    uint64_t size() const override { return size_; }
    void read(uint64_t offset, char* out, size_t n) const override {
        if (n > kWindow / 2) {
            file_.readStreamAt(id_, offset, out, n);
            return;
        }
        if (offset < windowAt_ || offset - windowAt_ + n > window_.size()) {
            if (offset > size_ || n > size_ - offset) {
                file_.readStreamAt(id_, offset, out, n);  // refused there, with its sentence
                return;
            }
            window_.resize(static_cast<size_t>(std::min<uint64_t>(kWindow, size_ - offset)));
            file_.readStreamAt(id_, offset, window_.data(), window_.size());
            windowAt_ = offset;
        }
        std::memcpy(out, window_.data() + (offset - windowAt_), n);
    }

private:
    static constexpr size_t kWindow = 64 << 10;
    const cfb::CompoundFile& file_;
    uint32_t id_;
    uint64_t size_;
    mutable std::string window_;
    mutable uint64_t windowAt_ = 0;
};

// What a password-protected workbook's stream needs: its cipher (unlocked) and its FILEPASS
// record.
struct Protection {
    std::unique_ptr<crypto::StreamCipher> cipher;
    biff8::RecordPlace filePass;
};

class XlsBook final : public Book {
public:
    XlsBook(cfb::CompoundFile file, uint32_t streamId, std::optional<Protection> protection)
        : file_(std::move(file)),
          streamId_(streamId),
          stream_(file_, streamId_),
          protection_(std::move(protection)),
          decrypted_(protection_ ? std::make_unique<biff8::DecryptedStream>(stream_, *protection_->cipher,
                                                                            protection_->filePass)
                                 : nullptr),
          records_(biff8::Book::parse(reader(), quoted(file_.path()), decrypted_ != nullptr)),
          current_(file_.opened()) {
        for (const auto& sheet : records_.sheets()) {
            Texts t;
            t.now[kOddHeader] = sheet.header;
            t.now[kOddFooter] = sheet.footer;
            if (sheet.pages) {
                t.now[kEvenHeader] = sheet.pages->evenHeader;
                t.now[kEvenFooter] = sheet.pages->evenFooter;
                t.now[kFirstHeader] = sheet.pages->firstHeader;
                t.now[kFirstFooter] = sheet.pages->firstFooter;
            }
            texts_.push_back(std::move(t));
        }
    }

    const std::string& path() const override { return file_.path(); }
    std::string displayName() const override { return quoted(file_.path()); }
    size_t sheetCount() const override { return texts_.size(); }
    const std::string& sheetName(size_t index) const override { return records_.sheets()[index].name; }
    void load(size_t) override {}
    std::optional<std::string> text(size_t index, size_t slot) override { return texts_[index].now[slot]; }
    PageTexts pageTexts(size_t index) override {
        const Texts& t = texts_[index];
        PageTexts out;
        out.oddHeader = t.now[kOddHeader];
        out.oddFooter = t.now[kOddFooter];
        if (const auto& pages = records_.sheets()[index].pages) {
            out.evenHeader = t.now[kEvenHeader];
            out.evenFooter = t.now[kEvenFooter];
            out.firstHeader = t.now[kFirstHeader];
            out.firstFooter = t.now[kFirstFooter];
            out.differentOddEven = pages->differentOddEven;
            out.differentFirst = pages->differentFirst;
            out.scaleWithDoc = pages->scaleWithDoc;
            out.alignWithMargins = pages->alignWithMargins;
        }
        out.picture = HfPicture::Unknown;
        return out;
    }
    void setText(size_t index, size_t slot, const std::string& text) override {
        static const char* const kSlotWords[kTextSlots] = {
            "header", "footer", "even-page header", "even-page footer", "first-page header", "first-page footer"};
        records_.checkWritable(text, std::string(kSlotWords[slot]) + " of worksheet \"" +
                                         records_.sheets()[index].name + "\" in " + displayName());
        Texts& t = texts_[index];
        t.now[slot] = text;
        t.changed[slot] = true;
    }

    // A compound file's save writes no times.
    platform::FileStatus save(const SaveTarget& requested, const SaveProgress& progress, std::time_t) override {
        const std::string target = platform::saveThroughLink(
            requested.path, requested.link && requested.found ? &requested.status : nullptr, current_);
        biff8::Book::Texts edits;
        biff8::Book::PageTexts pageEdits;
        edits.reserve(texts_.size());
        bool pagesChanged = false;
        for (const Texts& t : texts_) {
            const auto changed = [&t](size_t k) { return t.changed[k] ? t.now[k] : std::nullopt; };
            edits.emplace_back(changed(kOddHeader), changed(kOddFooter));
            pageEdits.push_back(
                {changed(kEvenHeader), changed(kEvenFooter), changed(kFirstHeader), changed(kFirstFooter)});
            for (size_t k = kEvenHeader; k < kTextSlots; ++k) pagesChanged = pagesChanged || t.changed[k];
        }
        const biff8::EditedStream edited(reader(),
                                         records_.edit(edits, pagesChanged ? pageEdits : biff8::Book::PageTexts{}));
        // A protected workbook is encrypted again as it is written, with a fresh salt; but where
        // its document properties are encrypted in a stream of their own under the same key, that
        // stream is copied as it is, and the salt is kept with it so that they still decrypt.
        std::unique_ptr<crypto::StreamCipher> renewed;
        std::unique_ptr<biff8::EncryptedStream> encrypted;
        if (protection_) {
            try {
                renewed = protection_->cipher->keysDocumentProperties()
                              ? std::make_unique<crypto::StreamCipher>(*protection_->cipher)
                              : protection_->cipher->renewed();
            } catch (const PartFault& e) {
                throw Error(ErrorKind::WriteFailed, "Could not save " + quoted(target) + ": " + e.what() + ".");
            }
            encrypted = std::make_unique<biff8::EncryptedStream>(edited, *renewed, protection_->filePass);
        }
        const biff8::StreamReader& newStream = encrypted ? static_cast<const biff8::StreamReader&>(*encrypted) : edited;
        // Saved over the file it was read from, the workbook replaces only that file as it was
        // read: another program (or another run) may have saved it since.
        // Behind a link, what the target names is what the link ends at.
        const bool inPlace = platform::samePlace(target, file_.path()) ||
                             (requested.found && platform::sameFile(requested.status, current_));
        platform::FileStatus written;
        cfb::WriteOptions options;
        options.expected = inPlace ? &current_ : nullptr;
        options.progress = progress;
        options.written = &written;
        options.target = &requested;
        file_.writeWithStreamReplaced(
            target, {streamName()},
            cfb::NewStream{newStream.size(),
                           [&](uint64_t offset, char* out, size_t n) { newStream.read(offset, out, n); }},
            options);
        if (inPlace) current_ = written;
        return written;
    }

private:
    // A sheet's six texts as they stand now (book.h's numbering), and which were given new ones.
    // The even and first texts of a sheet without a HeaderFooter record are kept but never
    // written: such a sheet prints none.
    struct Texts {
        std::optional<std::string> now[kTextSlots];
        bool changed[kTextSlots] = {};
    };
    cfb::CompoundFile file_;
    uint32_t streamId_;
    CompoundStream stream_;
    std::optional<Protection> protection_;
    std::unique_ptr<biff8::DecryptedStream> decrypted_;
    biff8::Book records_;
    std::vector<Texts> texts_;
    platform::FileStatus current_;

    std::string streamName() const { return file_.entries()[streamId_].name; }
    // The stream as the records are read: decrypted where a password protects it.
    const biff8::StreamReader& reader() const {
        return decrypted_ ? static_cast<const biff8::StreamReader&>(*decrypted_) : stream_;
    }
};

// The protection of a stream with a FILEPASS record, unlocked with Excel's default password or
// one of `passwords`; throws the Error that says why it cannot be opened.
Protection unlock(const CompoundStream& stream, const std::string& path, const Passwords* passwords) {
    const std::string name = quoted(path);
    const std::optional<biff8::RecordPlace> place = biff8::findFilePass(stream);
    Protection p;
    p.filePass = *place;
    std::string data(place->length, '\0');
    stream.read(place->at + 4, data.data(), data.size());
    // Excel 5.0/95 protected its workbooks with XOR obfuscation alone, and wrote no type.
    char bof[6] = {};
    if (stream.size() >= 6) stream.read(0, bof, 6);
    const bool biff5 = static_cast<unsigned char>(bof[4]) == 0x00 && static_cast<unsigned char>(bof[5]) == 0x05;
    try {
        if (biff5)
            throw PartFault(ErrorKind::UnsupportedFormat,
                            "it is protected with Excel's old XOR obfuscation, which Quillmarch does not read");
        p.cipher = crypto::StreamCipher::read(data);
        crypto::unlockWith(name, passwords, [&](const std::string& password) { return p.cipher->unlock(password); });
    } catch (const PartFault& e) {
        if (e.kind() == ErrorKind::UnsupportedFormat)
            throw Error(ErrorKind::UnsupportedFormat, name + " is password-protected, but " + e.what() +
                                                          ". Remove the password in Excel, save it, and try again.");
        throw Error(ErrorKind::Damaged, name + " is damaged: " + e.what() + ".");
    }
    return p;
}

}  // namespace

std::unique_ptr<Book> openLegacyBook(cfb::CompoundFile file, const Passwords* passwords) {
    const std::string path = file.path();
    // Excel 97 and later keep the records in "Workbook", Excel 5.0/95 in "Book"; a file with
    // both is read by Excel from "Workbook".
    const auto streamNamed = [&file](const char* name) -> std::optional<uint32_t> {
        const auto id = file.find({name});
        if (id && file.entries()[*id].type == cfb::EntryType::Stream) return id;
        return std::nullopt;
    };
    std::optional<uint32_t> id = streamNamed("Workbook");
    if (!id) id = streamNamed("Book");
    if (!id) {
        throw Error(ErrorKind::NotAWorkbook,
                    quoted(path) +
                        " is not a workbook: it is a compound file without a Workbook stream (another kind "
                        "of Office document, such as a Word or PowerPoint file).");
    }
    // A stream whose sectors are claimed twice could not be saved without overwriting what else
    // claims them: refused now rather than at the save.
    file.checkReplaceable(*id);
    std::optional<Protection> protection;
    {
        const CompoundStream stream(file, *id);
        if (biff8::findFilePass(stream)) protection = unlock(stream, path, passwords);
    }
    return std::make_unique<XlsBook>(std::move(file), *id, std::move(protection));
}

}  // namespace qm::wb
