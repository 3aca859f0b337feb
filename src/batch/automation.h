// The spreadsheet application's automation objects, standing over the workbook engine:
// application, its workbooks, a workbook's worksheets and their page setup. Every call may
// throw; the error's what() is the description the caller's error report shows.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "workbook/workbook.h"

namespace qm::batch {

using wb::HfPage;
using wb::HfPart;

// "LeftHeader", "CenterHeader", ... as the page-setup properties are called.
const char* propertyName(HfPart part);

// The objects of the spreadsheet application's automation interface, in a namespace of their
// own: xl::Workbook is the application's workbook, wb::Workbook the engine's beneath it.
namespace xl {

// The page setup of one worksheet: the six header/footer texts of each page kind, and the
// flags that say which kinds the sheet prints.
class PageSetup {
public:
    PageSetup(wb::Workbook& book, int position) : book_(&book), position_(position) {}
    std::string get(HfPart part, HfPage page = HfPage::Odd) const;              // empty when unset
    void set(HfPart part, const std::string& text, HfPage page = HfPage::Odd);  // stored unchanged
    // Sets the section to what `newText` makes of its current text, reading it once for both.
    void change(HfPart part, HfPage page, const std::function<std::string(const std::string& current)>& newText);
    // DifferentFirstPageHeaderFooter and OddAndEvenPagesHeaderFooter: whether the sheet prints
    // its first-page texts on its first page, and its even-page texts on its even pages.
    bool differentFirstPage() const;
    bool oddAndEvenPages() const;
    // The picture of a section (nothing removes it); see wb::Workbook::setHeaderFooterPicture.
    void setPicture(HfPart part, HfPage page, std::optional<wb::HfImage> image);

private:
    wb::Workbook* book_;
    int position_;
};

class Worksheet {
public:
    Worksheet(wb::Workbook& book, int position) : book_(&book), position_(position) {}
    PageSetup pageSetup() const { return PageSetup(*book_, position_); }
    int position() const { return position_; }
    std::string name() const { return book_->worksheetName(position_); }

private:
    wb::Workbook* book_;
    int position_;
};

// Worksheets only (chart sheets are not in it), in the workbook's order.
class Worksheets {
public:
    explicit Worksheets(wb::Workbook& book) : book_(&book) {}
    int count() const;
    // 1-based; a position outside 1..count throws an error naming it, the workbook and
    // its count.
    Worksheet item(int position) const;

private:
    wb::Workbook* book_;
};

class Workbook {
public:
    // What SaveAs does instead of writing, for a run that only shows what it would do: it gets
    // the workbook as stamped and the file name the run gives (and may throw, as a save would).
    using SaveHook = std::function<void(wb::Workbook&, const std::string& fileName)>;

    explicit Workbook(std::unique_ptr<wb::Workbook> book, SaveHook saveHook = {});
    ~Workbook();
    const std::string& path() const;
    Worksheets worksheets() { return Worksheets(*book_); }
    // Throws the sentence saying the workbook's format takes no header or footer pictures,
    // where it takes none.
    void requirePictures() const { book_->requirePictures(); }
    // Writes the workbook under `fileName` in its own format. The file is written beside the
    // target and renamed over it when complete, so a failed save leaves any old file as it was.
    // `progress` may cancel the save (it then throws, and nothing is left behind).
    void SaveAs(const std::string& fileName, const wb::SaveProgress& progress = {});
    // The same at a target the run has just looked at (wb::lookAtSaveTarget), at the time `now`
    // (wb::Workbook::saveAs). Returns the status of the file now at the target: the one written,
    // or, where the save hook writes nothing, what was there; nothing when nothing is.
    std::optional<platform::FileStatus> SaveAs(const wb::SaveTarget& target, const wb::SaveProgress& progress,
                                               std::time_t now);
    // Reads every worksheet's header and footer now, so the composers' calls are quick (done
    // already by Workbooks::Open).
    void preload() { book_->preload(); }
    // Does ahead what saving will need, while `keepGoing` says so.
    void prepareSave(const std::function<bool()>& keepGoing) { book_->prepareSave(keepGoing); }
    // What the open left aside that the user should hear of (wb::Workbook::notices).
    std::vector<std::string> notices() const { return book_->notices(); }

private:
    std::unique_ptr<wb::Workbook> book_;
    SaveHook saveHook_;
};

class Workbooks {
public:
    // Opens the file and adds it last to the collection. Like the spreadsheet application, it
    // refuses a workbook any of whose worksheets is damaged or cannot be read (so none of it is
    // stamped and saved): it reads every worksheet's header and footer now, and throws the
    // first fault, or when the file cannot be opened.
    // A password-protected workbook is opened with the passwords given to usePasswords, or with
    // `only` in their place.
    void Open(const std::string& path, const wb::Passwords* only = nullptr);
    // The passwords every later Open tries on a password-protected workbook.
    void usePasswords(std::shared_ptr<const wb::Passwords> passwords) { passwords_ = std::move(passwords); }
    int count() const { return static_cast<int>(books_.size()); }
    Workbook& item(int position);  // 1-based
    void clear() { books_.clear(); }
    // Empties the collection, handing over its workbooks.
    std::vector<std::unique_ptr<Workbook>> takeAll() { return std::move(books_); }
    // The workbooks opened from now on save through `hook` (see Workbook::SaveHook).
    void saveThrough(Workbook::SaveHook hook) { saveHook_ = std::move(hook); }

private:
    std::vector<std::unique_ptr<Workbook>> books_;
    Workbook::SaveHook saveHook_;
    std::shared_ptr<const wb::Passwords> passwords_;
};

class Application {
public:
    virtual ~Application() = default;
    std::string name() const { return "Microsoft Excel"; }
    Workbooks& workbooks();
    // Ends the instance with its workbooks; after it the instance takes no more calls. The
    // workbooks' memory is freed with the instance, so that whoever owns it chooses the
    // thread (see Prefetcher::dispose).
    void Quit();

private:
    Workbooks workbooks_;
    std::vector<std::unique_ptr<Workbook>> closed_;
    bool quit_ = false;
};

}  // namespace xl

// Makes a new application instance; throws when none can be started.
using ApplicationFactory = std::function<std::unique_ptr<xl::Application>()>;

// Their workbooks open password-protected files with `passwords` (Excel's default password
// always, besides).
ApplicationFactory engineApplicationFactory(std::shared_ptr<const wb::Passwords> passwords = nullptr);
// Instances whose workbooks never write: their SaveAs calls `hook` instead.
ApplicationFactory recordingApplicationFactory(xl::Workbook::SaveHook hook,
                                               std::shared_ptr<const wb::Passwords> passwords = nullptr);

}  // namespace qm::batch
