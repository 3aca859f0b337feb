// The workbook engine: opens a workbook (OOXML: .xlsx, .xlsm, .xltx, .xltm; binary: .xlsb; legacy BIFF8: .xls,
// .xlt), reads and writes the left, center and right sections of the odd-page header and footer
// of its worksheets, and saves it in its own format, changing nothing else in the file.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "workbook/error.h"
#include "workbook/passwords.h"

namespace qm::wb {

// The six page-setup texts, in the order the program stamps them.
enum class HfPart { LeftHeader, CenterHeader, RightHeader, LeftFooter, CenterFooter, RightFooter };

// Which of a sheet's three header and footer pairs: the odd-page one (every page, unless the
// sheet prints others on its even or first page), the even-page one (a sheet with different odd
// and even pages) or the first-page one (a sheet with a different first page).
enum class HfPage { Odd, Even, First };

// Excel refuses a header or footer string longer than this (sections and codes together).
inline constexpr std::size_t kMaxHeaderFooterLength = 255;

// Whether a worksheet prints a picture in its header or footer, where the format says so
// cheaply; a legacy workbook keeps it among the sheet's drawings, which the engine never reads.
enum class HfPicture { No, Yes, Unknown };

// Everything a worksheet's page setup holds about its headers and footers, as stored: a text
// the sheet does not have is nothing (an empty one is ""), and a flag the file does not state
// is nothing too (Excel then takes the default: *Or() below).
struct PageTexts {
    std::optional<std::string> oddHeader, oddFooter, evenHeader, evenFooter, firstHeader, firstFooter;
    std::optional<bool> differentOddEven, differentFirst, scaleWithDoc, alignWithMargins;
    HfPicture picture = HfPicture::No;

    bool differentOddEvenOr() const { return differentOddEven.value_or(false); }
    bool differentFirstOr() const { return differentFirst.value_or(false); }
    bool scaleWithDocOr() const { return scaleWithDoc.value_or(true); }
    bool alignWithMarginsOr() const { return alignWithMargins.value_or(true); }
    bool operator==(const PageTexts&) const = default;
};

// A header or footer string's length as Excel counts it (UTF-16 units), for kMaxHeaderFooterLength.
std::size_t headerFooterLength(const std::string& text);
// Where a header or footer text will not print as typed ("Ctr & Co" prints as "Ctr Co"), one
// sentence each; none for a text that prints as typed.
std::vector<std::string> printingProblems(const std::string& text);
// The left, center and right sections of a whole header or footer string.
std::array<std::string, 3> headerFooterSections(const std::string& text);

// A picture for a header or footer section (Excel prints it where the section's text has &G).
struct HfImage {
    std::string title;  // the file's name without its folder, which Excel shows as the title
    std::string bytes;  // the whole PNG or JPEG file
    bool png = true;    // otherwise JPEG
    double widthPt = 0, heightPt = 0;
};

// Reads a PNG or JPEG file for a header or footer, sized by the resolution it states (96 DPI when
// it states none) times `scalePercent`. Throws Error naming the file when it cannot be read or is
// neither a PNG nor a JPEG picture, or is damaged.
HfImage loadHeaderFooterImage(const std::string& path, double scalePercent = 100);

// Excel's name for a section's picture: "LH", "CF", ... for the odd page, "LHFIRST" and
// "LHEVEN" and the like for the first and even pages.
std::string pictureSectionId(HfPart part, HfPage page);

class Book;  // a format's workbook, inside the engine

// What is at a save's target, looked at once just before the save: the caller's own checks and
// the save share the look, and the save does not look again.
struct SaveTarget {
    std::string path;
    bool found = false;           // something is at `path` (behind a symbolic link, what the link ends at)
    bool link = false;            // `path` names a symbolic link, which may lead nowhere
    platform::FileStatus status;  // of what is there, behind a link what it ends at
};
SaveTarget lookAtSaveTarget(const std::string& path);

// Called while saving with the share done (0..1); returning false cancels the save.
using SaveProgress = std::function<bool(double)>;

class Workbook {
public:
    // Opens the file read-only. The file stays open (and readable) until the object is
    // destroyed, even when its path is deleted or replaced meanwhile. Throws Error.
    //
    // A password-protected workbook is opened with Excel's default password (which Excel
    // opens without asking) or with the first of `passwords` that fits, and is saved protected
    // again with the same one; none fitting throws Encrypted (no passwords given) or
    // WrongPassword. The passwords stay in memory: nothing of them is written anywhere.
    static std::unique_ptr<Workbook> open(const std::string& path, const Passwords* passwords = nullptr);
    ~Workbook();
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    const std::string& path() const;

    // Worksheets only (no chart, dialog or macro sheets), in workbook order.
    int worksheetCount() const;
    // What the open left aside that the user should hear of (a sheet entry that is no
    // worksheet, left as it is): one sentence each, naming the file.
    std::vector<std::string> notices() const;
    std::string worksheetName(int position) const;  // 1-based; throws NoSuchWorksheet

    // Reads the header and footer of every worksheet now (the worksheet parts are streamed
    // once), so that later calls are quick. A worksheet that cannot be read is left for the
    // call that needs it, which then reports the fault.
    void preload();
    // The same, for a caller that refuses the whole workbook when any worksheet is at fault:
    // throws the first worksheet's fault (damaged, not well-formed, not storable as it is).
    void readAllSheets();
    // Does ahead, for the worksheets read so far, what saving them will need, as long as
    // `keepGoing` says so; whatever is not done then, the save does.
    void prepareSave(const std::function<bool()>& keepGoing);

    // A section of the sheet's header or footer of `page`; empty when unset. Throws Error.
    std::string headerFooter(int position, HfPart part, HfPage page = HfPage::Odd);
    // Sets a section; the other sections keep their text. Throws Error (TextTooLong leaves
    // the sheet as it was). The even and first texts are written whether or not the sheet
    // prints them; whoever calls decides by its flags (pageTexts).
    void setHeaderFooter(int position, HfPart part, const std::string& text, HfPage page = HfPage::Odd);
    // The same with the section's new text made from its current one (empty when unset) by
    // `change`: the whole header or footer is read and taken apart once for both.
    void changeHeaderFooter(int position, HfPart part, HfPage page,
                            const std::function<std::string(const std::string& current)>& change);

    // Whether the format takes header and footer pictures (the OOXML formats; not .xlsb, .xls).
    bool picturesSupported() const;
    // Throws the sentence (Error, UnsupportedFormat) that says the format takes no pictures,
    // where it takes none.
    void requirePictures() const;
    // Sets the picture of a section (one per section: a new one replaces the old), or removes it
    // (nothing). The text's &G code, which says where it prints, is the caller's. Saving writes
    // the sheet's header and footer drawing as Excel does. Throws Error (UnsupportedFormat where
    // picturesSupported() is false).
    void setHeaderFooterPicture(int position, HfPart part, HfPage page, std::optional<HfImage> image);
    // The picture changes made to a sheet so far: section ids ("LH") with the picture's title,
    // "" for a removal, in the order of the sections.
    std::vector<std::pair<std::string, std::string>> pictureChanges(int position) const;

    // The whole odd-page header or footer string of a sheet, as stored.
    std::string oddHeader(int position);
    std::string oddFooter(int position);

    // The whole page setup text of a worksheet, with the changes made so far; reads nothing
    // the open has not read already, apart from the worksheet itself. Throws Error.
    PageTexts pageTexts(int position);

    // Writes the workbook, with its changes, to `path` in its own format. The file appears
    // complete or not at all: it is written beside the target and renamed over it. Throws Error.
    void saveAs(const std::string& path, const SaveProgress& progress = {});
    // The same at a target the caller has just looked at (lookAtSaveTarget), with `now` the time
    // for the zip entries the save writes that have no time of their own to keep (the first
    // form takes the system's). Returns the status of the file written.
    platform::FileStatus saveAs(const SaveTarget& target, const SaveProgress& progress, std::time_t now);

private:
    explicit Workbook(std::unique_ptr<Book> book);
    std::unique_ptr<Book> book_;  // the format's own (book.h)
};

}  // namespace qm::wb
