// The public calls of a workbook: positions, the sections of its headers and footers and their
// limits, the same for every format; the format's Book does the reading and the saving.
#include "workbook/workbook.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "workbook/text/header_footer_text.h"
#include "workbook/picture/image_header.h"
#include "workbook/zip/package.h"
#include "workbook/package/workbook_impl.h"
#include "workbook/xls/xls_book.h"

namespace qm::wb {

namespace {

// The engine's names of each part, in HfPart's order: in a sentence, and Excel's id of its section.
struct PartNames {
    // Phrase for messages, such as "left header".
    const char* words;
    // Two-letter section id, to which pictureSectionId adds a page suffix.
    const char* section;
};
// partWords and pictureSectionId index this table by static_cast<int>(part), so its rows must stay
// in HfPart's order.
constexpr PartNames kPartNames[] = {{"left header", "LH"}, {"center header", "CH"}, {"right header", "RH"},
                                    {"left footer", "LF"}, {"center footer", "CF"}, {"right footer", "RF"}};

const char* partWords(HfPart part) { return kPartNames[static_cast<int>(part)].words; }

// Returns a prefix that includes its trailing space, or nothing for odd pages, so messages read
// "The even-page header" or just "The header".
const char* pageWords(HfPage page) {
    switch (page) {
    case HfPage::Odd: return "";
    case HfPage::Even: return "even-page ";
    case HfPage::First: return "first-page ";
    }
    // Reached only for a value outside the three named pages.
    return "";
}

bool isHeader(HfPart part) {
    return part == HfPart::LeftHeader || part == HfPart::CenterHeader || part == HfPart::RightHeader;
}

// Left and center parts map by name; every other part falls to the right section.
std::string& sectionOf(hf::Sections& s, HfPart part) {
    switch (part) {
    case HfPart::LeftHeader:
    case HfPart::LeftFooter: return s.left;
    case HfPart::CenterHeader:
    case HfPart::CenterFooter: return s.center;
    default: return s.right;
    }
}

// The 0-based index of a 1-based worksheet position; throws NoSuchWorksheet.
size_t indexOf(const Book& book, int position) {
    // Example: position 3 in a book of 2 sheets throws "... which has 2 worksheets."; position 1
    // gives index 0, and 0 or a negative position always throws.
    const size_t count = book.sheetCount();
    if (position < 1 || static_cast<size_t>(position) > count)
        throw Error(ErrorKind::NoSuchWorksheet, "Worksheet " + std::to_string(position) + " does not exist in " +
                                                    book.displayName() + ", which has " + std::to_string(count) +
                                                    (count == 1 ? " worksheet." : " worksheets."));
    return static_cast<size_t>(position - 1);
}

// The book's number for the header or footer of `page` that holds `part`.
size_t slotOf(HfPart part, HfPage page) {
    // Each page's header slot has its footer in the next slot, so a footer part adds one: the
    // center footer of an even page is kEvenHeader + 1.
    const size_t pair = page == HfPage::Odd ? kOddHeader : page == HfPage::Even ? kEvenHeader : kFirstHeader;
    return pair + (isHeader(part) ? 0 : 1);
}

}  // namespace

std::size_t headerFooterLength(const std::string& text) { return hf::excelLength(text); }

std::vector<std::string> printingProblems(const std::string& text) { return hf::printingProblems(text); }

std::array<std::string, 3> headerFooterSections(const std::string& text) {
    // Text before any section code ends up in the center element; the array is ordered left,
    // center, right.
    hf::Sections s = hf::split(text);
    return {std::move(s.left), std::move(s.center), std::move(s.right)};
}

SaveTarget lookAtSaveTarget(const std::string& path) {
    SaveTarget t;
    t.path = path;
    // The path's own status is read without following a link. If even that fails, the target goes
    // back with nothing but the path filled in.
    const Result<platform::FileStatus> own = platform::linkStatusOf(path);
    if (!own) return t;
    t.link = own->type == platform::FileType::Link;
    // A link is followed to see whether its destination exists, so found and status describe the
    // destination, not the link.
    const Result<platform::FileStatus> there = t.link ? platform::statusOf(path) : own;
    t.found = there.ok();
    if (there) t.status = *there;
    return t;
}

HfImage loadHeaderFooterImage(const std::string& path, double scalePercent) {
    // A logo is some kilobytes; a file far larger is not one, and is not read into memory.
    constexpr uint64_t kMaxPicture = 16 << 20;
    const std::string name = quoted(path);
    // Opened without waiting: a named pipe would otherwise block here until someone writes to
    // it, and the whole run with it. Only a regular file is read, and that never blocks.
    Result<platform::File> opened = platform::File::openForReading(path);
    if (!opened) {
        if (opened.fault().kind == Fault::Kind::NotFound)
            throw Error(ErrorKind::Missing, "The picture " + name + " does not exist.");
        throw Error(ErrorKind::Missing, "The picture " + name + " cannot be read: " + opened.fault().what + ".");
    }
    const platform::File& file = *opened;
    const Result<platform::FileStatus> st = file.status();
    if (!st) throw Error(ErrorKind::Missing, "The picture " + name + " cannot be read: " + st.fault().what + ".");
    using platform::FileType;
    // Only a regular file is read; each other type gets its own message.
    if (st->type != FileType::Regular) {
        const char* what = st->type == FileType::Folder   ? " is a folder, not a picture file."
                           : st->type == FileType::Pipe   ? " is a named pipe, not a picture file."
                           : st->type == FileType::Socket ? " is a socket, not a picture file."
                           : st->type == FileType::Device ? " is a device, not a picture file."
                                                          : " is not a regular file.";
        throw Error(ErrorKind::UnsupportedFormat, "The picture " + name + what);
    }
    // Checked before the buffer is sized, so an oversized file is never allocated for; 16 << 20
    // bytes is 16 MB.
    if (st->size > kMaxPicture)
        throw Error(ErrorKind::UnsupportedFormat,
                    "The picture " + name + " is over 16 MB, too large for a header or footer.");
    HfImage image;
    image.bytes.resize(static_cast<size_t>(st->size));
    // The file may have changed since its size was read: what is read is what counts.
    const Result<size_t> done = file.readAt(0, image.bytes.data(), image.bytes.size());
    if (!done) throw Error(ErrorKind::Missing, "The picture " + name + " cannot be read: " + done.fault().what + ".");
    // Shrinks the buffer to the bytes actually read, so a file that got shorter leaves no
    // zero-filled tail for readImageHeader.
    image.bytes.resize(*done);
    ImageHeader h;
    try {
        // A PartFault from the header reader becomes an UnsupportedFormat error that names the
        // picture.
        h = readImageHeader(image.bytes);
    } catch (const PartFault& e) {
        throw Error(ErrorKind::UnsupportedFormat, "The picture " + name + " cannot be used: " + e.what() + ".");
    }
    // The negated comparison also rejects NaN, since every comparison with NaN is false; the upper
    // bound is 10000 percent.
    if (!(scalePercent > 0) || scalePercent > 10000)
        throw Error(ErrorKind::UnsupportedFormat,
                    "The scale of the picture " + name + " must be a percentage above 0.");
    // Only PNG sets the flag; any other kind that readImageHeader accepts leaves png false.
    image.png = h.kind == ImageKind::Png;
    image.widthPt = imagePoints(h.width, h.dpiX, scalePercent);
    image.heightPt = imagePoints(h.height, h.dpiY, scalePercent);
    const auto slash = path.find_last_of("/\\");
    // The title is the file name without its folders and without its last extension:
    // "pics/logo.v2.png" gives "logo.v2". A name that only starts with a dot, such as ".logo", is
    // kept whole, because the dot must be past position 0.
    image.title = slash == std::string::npos ? path : path.substr(slash + 1);
    if (const auto dot = image.title.rfind('.'); dot != std::string::npos && dot > 0) image.title.resize(dot);
    return image;
}

// Example: the left footer of the first page gives "LFFIRST", while an odd page adds nothing, so
// its center header is "CH".
std::string pictureSectionId(HfPart part, HfPage page) {
    return std::string(kPartNames[static_cast<int>(part)].section) + (page == HfPage::First  ? "FIRST"
                                                                      : page == HfPage::Even ? "EVEN"
                                                                                             : "");
}

Workbook::Workbook(std::unique_ptr<Book> book) : book_(std::move(book)) {}
Workbook::~Workbook() = default;

std::unique_ptr<Workbook> Workbook::open(const std::string& path, const Passwords* passwords) {
    // A legacy workbook lives in a compound file, and so does a password-protected package;
    // every other file is taken for a zip package, whose open says what it is when it is not
    // one (a file that cannot be opened, too).
    SourceFile file(path);
    // A compound file that holds EncryptedPackage or EncryptionInfo goes to EncryptedPackage::open
    // with the passwords and becomes an OOXML book; any other compound file is opened as a legacy
    // book.
    if (file.compound()) {
        cfb::CompoundFile compound = cfb::CompoundFile::open(path);
        if (compound.find({"EncryptedPackage"}) || compound.find({"EncryptionInfo"}))
            return std::unique_ptr<Workbook>(
                new Workbook(std::make_unique<OoxmlBook>(EncryptedPackage::open(std::move(compound), passwords))));
        return std::unique_ptr<Workbook>(new Workbook(openLegacyBook(std::move(compound), passwords)));
    }
    // Every file that is not a compound file takes this path, and the passwords are not passed on.
    return std::unique_ptr<Workbook>(new Workbook(std::make_unique<OoxmlBook>(path, std::move(file))));
}

const std::string& Workbook::path() const { return book_->path(); }

int Workbook::worksheetCount() const { return static_cast<int>(book_->sheetCount()); }

std::vector<std::string> Workbook::notices() const { return book_->notices(); }

std::string Workbook::worksheetName(int position) const { return book_->sheetName(indexOf(*book_, position)); }

// Loads every sheet ahead of use and ignores an Error from any one sheet, so the rest still load;
// readAllSheets below lets the first Error escape instead.
void Workbook::preload() {
    for (size_t i = 0; i < book_->sheetCount(); ++i) {
        try {
            book_->load(i);
        } catch (const Error&) {
        }
    }
}

void Workbook::readAllSheets() {
    for (size_t i = 0; i < book_->sheetCount(); ++i) book_->load(i);
}

// keepGoing is asked before each sheet, so a false answer stops before the next sheet while the
// sheets before it stay prepared.
void Workbook::prepareSave(const std::function<bool()>& keepGoing) {
    for (size_t i = 0; i < book_->sheetCount(); ++i) {
        if (!keepGoing()) return;
        book_->prepareSave(i);
    }
}

std::string Workbook::oddHeader(int position) {
    // A missing stored text reads as empty.
    return book_->text(indexOf(*book_, position), kOddHeader).value_or("");
}

std::string Workbook::oddFooter(int position) {
    return book_->text(indexOf(*book_, position), kOddFooter).value_or("");
}

PageTexts Workbook::pageTexts(int position) { return book_->pageTexts(indexOf(*book_, position)); }

std::string Workbook::headerFooter(int position, HfPart part, HfPage page) {
    // Only the requested part's section is returned, without its section code; the other two
    // sections of that page's text are dropped.
    std::string whole = book_->text(indexOf(*book_, position), slotOf(part, page)).value_or("");
    hf::Sections sections = hf::split(whole);
    return sectionOf(sections, part);
}

void Workbook::setHeaderFooter(int position, HfPart part, const std::string& text, HfPage page) {
    changeHeaderFooter(position, part, page, [&text](const std::string&) { return text; });
}

void Workbook::changeHeaderFooter(int position, HfPart part, HfPage page,
                                  const std::function<std::string(const std::string& current)>& change) {
    // indexOf runs first, so a bad position throws before the stored text is read.
    const size_t index = indexOf(*book_, position);
    const size_t slot = slotOf(part, page);
    // The change sees only its own section, but the other two are split out and joined back, so
    // their text also passes through split and join.
    hf::Sections sections = hf::split(book_->text(index, slot).value_or(""));
    std::string& section = sectionOf(sections, part);
    section = change(section);
    std::string joined = hf::join(sections);
    // Counted in UTF-16 units over the joined string, codes included, because that is the form
    // that gets stored: "&Lab" counts 4, and a character beyond U+FFFF counts 2.
    size_t length = hf::excelLength(joined);
    // The error is thrown before setText, so a text that would be too long leaves the stored text
    // as it was.
    if (length > kMaxHeaderFooterLength)
        throw Error(ErrorKind::TextTooLong,
                    std::string("The ") + pageWords(page) + (isHeader(part) ? "header" : "footer") +
                        " of worksheet \"" + book_->sheetName(index) + "\" in " + book_->displayName() + " would be " +
                        std::to_string(length) + " characters long with this " + partWords(part) +
                        "; Excel allows at most 255 characters for a header or a footer, codes included.");
    book_->setText(index, slot, joined);
}

bool Workbook::picturesSupported() const { return book_->picturesSupported(); }

void Workbook::setHeaderFooterPicture(int position, HfPart part, HfPage page, std::optional<HfImage> image) {
    const size_t index = indexOf(*book_, position);
    // The position is checked before picture support, so a bad position reports NoSuchWorksheet
    // first.
    requirePictures();
    book_->setPicture(index, pictureSectionId(part, page), std::move(image));
}

void Workbook::requirePictures() const {
    if (!book_->picturesSupported()) {
        const std::string& p = book_->path();
        const auto dot = p.rfind('.');
        // The message names the path's extension in lower case, so "Book.XLS" gives ".xls"; a path
        // with no dot gives the word "such".
        std::string kind = dot == std::string::npos ? "such" : p.substr(dot);
        for (char& c : kind) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        throw Error(ErrorKind::UnsupportedFormat, book_->displayName() +
                                                      ": pictures in headers and footers are not written into " + kind +
                                                      " workbooks; the texts are stamped without them.");
    }
}

std::vector<std::pair<std::string, std::string>> Workbook::pictureChanges(int position) const {
    return book_->pictureChanges(indexOf(*book_, position));
}

void Workbook::saveAs(const std::string& path, const SaveProgress& progress) {
    // Reads the target path's state and the current time at this call, then hands both to the
    // overload below.
    saveAs(lookAtSaveTarget(path), progress, std::time(nullptr));
}

platform::FileStatus Workbook::saveAs(const SaveTarget& target, const SaveProgress& progress, std::time_t now) {
    // Returns the file status that the book's save reports.
    return book_->save(target, progress, now);
}

}  // namespace qm::wb
