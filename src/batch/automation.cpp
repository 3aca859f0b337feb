/*
 * Implements the automation objects as forwards to the engine workbook. Page setups and worksheets
 * hold only the engine pointer and a 1-based sheet position, and each call reaches the engine
 * anew. A Workbook owns its engine workbook and calls its save hook in place of writing. Workbooks
 * reads every sheet before adding a workbook, and Application refuses all calls once Quit has run.
 */
#include "batch/automation.h"

#include <stdexcept>

#include "job/job_schema.h"

namespace qm::batch {

namespace {

// plural(1, "worksheet") gives "1 worksheet", and plural(0, "worksheet") gives "0 worksheets".
std::string plural(int n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

}  // namespace

const char* propertyName(HfPart part) {
    // The engine's parts come in the order of the job's slots.
    return job::slotInfo(static_cast<job::Slot>(static_cast<int>(part))).property;
}

namespace xl {

std::string PageSetup::get(HfPart part, HfPage page) const { return book_->headerFooter(position_, part, page); }

void PageSetup::set(HfPart part, const std::string& text, HfPage page) {
    book_->setHeaderFooter(position_, part, text, page);
}

void PageSetup::change(HfPart part, HfPage page, const std::function<std::string(const std::string&)>& newText) {
    book_->changeHeaderFooter(position_, part, page, newText);
}

void PageSetup::setPicture(HfPart part, HfPage page, std::optional<wb::HfImage> image) {
    book_->setHeaderFooterPicture(position_, part, page, std::move(image));
}

bool PageSetup::differentFirstPage() const { return book_->pageTexts(position_).differentFirstOr(); }

bool PageSetup::oddAndEvenPages() const { return book_->pageTexts(position_).differentOddEvenOr(); }

int Worksheets::count() const { return book_->worksheetCount(); }

Worksheet Worksheets::item(int position) const {
    // The count is read once, so the message reports the same count the check used: position 4 in
    // a book of 3 says "it has 3 worksheets".
    const int n = count();
    if (position < 1 || position > n)
        throw wb::Error(wb::ErrorKind::NoSuchWorksheet, "There is no worksheet " + std::to_string(position) + " in \"" +
                                                            book_->path() + "\": it has " + plural(n, "worksheet") +
                                                            ".");
    // The Worksheet keeps a raw pointer to the engine workbook, so it is usable only while the
    // owning Workbook lives.
    return Worksheet(*book_, position);
}

Workbook::Workbook(std::unique_ptr<wb::Workbook> book, SaveHook saveHook)
    : book_(std::move(book)), saveHook_(std::move(saveHook)) {}
Workbook::~Workbook() = default;

const std::string& Workbook::path() const { return book_->path(); }

void Workbook::SaveAs(const std::string& fileName, const wb::SaveProgress& progress) {
    if (saveHook_)
        saveHook_(*book_, fileName);
    else
        book_->saveAs(fileName, progress);
}

std::optional<platform::FileStatus> Workbook::SaveAs(const wb::SaveTarget& target, const wb::SaveProgress& progress,
                                                     std::time_t now) {
    // With a hook nothing is written, so the status taken when the target was looked at is
    // returned, and nothing when no file was there.
    if (!saveHook_) return book_->saveAs(target, progress, now);
    saveHook_(*book_, target.path);
    if (!target.found) return std::nullopt;
    return target.status;
}

void Workbooks::Open(const std::string& path, const wb::Passwords* only) {
    // A given `only` replaces the collection's passwords for this one open.
    std::unique_ptr<wb::Workbook> book = wb::Workbook::open(path, only ? only : passwords_.get());
    // Every sheet is read before the workbook joins the collection, so a read failure throws and
    // nothing is added.
    book->readAllSheets();
    // Each workbook copies the hook current at its open, so saveThrough affects only later opens.
    books_.push_back(std::make_unique<Workbook>(std::move(book), saveHook_));
}

Workbook& Workbooks::item(int position) {
    // With two open, item(3) says "There is no open workbook 3: 2 workbooks are open."
    if (position < 1 || position > count())
        throw std::out_of_range("There is no open workbook " + std::to_string(position) + ": " +
                                plural(count(), "workbook") + (count() == 1 ? " is" : " are") + " open.");
    return *books_[static_cast<std::size_t>(position - 1)];
}

Workbooks& Application::workbooks() {
    if (quit_) throw std::logic_error("The spreadsheet application has already quit.");
    return workbooks_;
}

void Application::Quit() {
    if (quit_) throw std::logic_error("The spreadsheet application has already quit.");
    // The workbooks are moved aside rather than freed, so they are destroyed with the instance.
    closed_ = workbooks_.takeAll();
    quit_ = true;
}

}  // namespace xl

ApplicationFactory engineApplicationFactory(std::shared_ptr<const wb::Passwords> passwords) {
    return [passwords = std::move(passwords)] {
        auto instance = std::make_unique<xl::Application>();
        if (passwords) instance->workbooks().usePasswords(passwords);
        return instance;
    };
}

ApplicationFactory recordingApplicationFactory(xl::Workbook::SaveHook hook,
                                               std::shared_ptr<const wb::Passwords> passwords) {
    return [hook = std::move(hook), passwords = std::move(passwords)] {
        auto instance = std::make_unique<xl::Application>();
        // The hook is set before any Open, so every workbook of the instance records instead of
        // writing.
        instance->workbooks().saveThrough(hook);
        if (passwords) instance->workbooks().usePasswords(passwords);
        return instance;
    };
}

}  // namespace qm::batch
