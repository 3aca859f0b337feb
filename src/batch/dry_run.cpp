#include "batch/dry_run.h"

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"

namespace qm::batch {

namespace {

constexpr std::array<HfPart, 6> kParts = {HfPart::LeftHeader, HfPart::CenterHeader, HfPart::RightHeader,
                                          HfPart::LeftFooter, HfPart::CenterFooter, HfPart::RightFooter};

// A text in quotes, one line however many it has: quotes, backslashes and control characters
// escaped as in JSON.
std::string quotedText(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
            out += buf;
        } else
            out += c;
    }
    return out + "\"";
}

// The title of the picture the run gives the section, "" when it takes one away, nothing when
// it leaves the section's picture as it is.
std::optional<std::string> pictureChange(wb::Workbook& stamped, int position, HfPart part, HfPage page) {
    const std::string id = wb::pictureSectionId(part, page);
    for (const auto& [section, title] : stamped.pictureChanges(position))
        if (section == id) return title;
    return std::nullopt;
}

// " (picture: logo)", " (picture removed)" or "".
std::string pictureNote(const std::optional<std::string>& change) {
    if (!change) return {};
    return change->empty() ? " (picture removed)" : " (picture: " + *change + ")";
}

}  // namespace

DryRunRecorder::DryRunRecorder(std::ostream& out)
    : sink_([&out](DryRunWorkbook workbook) { writeDryRunWorkbook(out, workbook); }) {}

ApplicationFactory DryRunRecorder::applicationFactory() {
    return recordingApplicationFactory(
        [this](wb::Workbook& stamped, const std::string& fileName) { saveAs(stamped, fileName); }, passwords_);
}

HfPage printedPage(const DrySheet& sheet, int page) {
    if (page == 1 && sheet.firstPage) return HfPage::First;
    if (page % 2 == 0 && sheet.evenPages) return HfPage::Even;
    return HfPage::Odd;
}

std::array<std::string, 6> printedSections(const DrySheet& sheet, int page) {
    switch (printedPage(sheet, page)) {
    case HfPage::First: return *sheet.firstPage;
    case HfPage::Even: return *sheet.evenPages;
    case HfPage::Odd: break;
    }
    // The six odd-page sections come first, in the order of kParts.
    std::array<std::string, 6> texts;
    for (std::size_t k = 0; k < texts.size() && k < sheet.sections.size(); ++k) texts[k] = sheet.sections[k].after;
    return texts;
}

void writeDryRunWorkbook(std::ostream& out, const DryRunWorkbook& workbook) {
    out << "\"" << workbook.source << "\" would be saved as \"" << workbook.output << "\"\n";
    for (const DrySheet& sheet : workbook.sheets) {
        out << "  worksheet " << sheet.position << " \"" << sheet.name << "\"\n";
        for (const DrySection& section : sheet.sections) {
            out << "    " << propertyName(section.part)
                << (section.page == HfPage::First  ? " (first page)"
                    : section.page == HfPage::Even ? " (even pages)"
                                                   : "")
                << ": ";
            if (!section.changed())
                out << quotedText(section.after) << " (unchanged)" << pictureNote(section.picture) << "\n";
            else
                out << (section.before ? quotedText(*section.before) : std::string("(not readable)")) << " -> "
                    << quotedText(section.after) << pictureNote(section.picture) << "\n";
            for (const std::string& problem : section.problems)
                out << "      will not print as typed: " << problem << "\n";
        }
        if (sheet.missedPages)
            out << "    note: this worksheet prints other texts on " << *sheet.missedPages
                << ", where the stamp will not show (the Every Page option stamps them too)\n";
    }
    out << std::flush;
}

void DryRunRecorder::saveAs(wb::Workbook& stamped, const std::string& fileName) {
    const auto refuse = [&](const std::string& why) {
        throw wb::Error(wb::ErrorKind::WriteFailed, "Could not save \"" + fileName + "\": " + why + ".");
    };
    OutputGuard::Key source;
    if (!OutputGuard::identify(stamped.path(), source))
        throw std::runtime_error("The workbook \"" + stamped.path() + "\" can no longer be found, so it is not saved.");
    if (const auto it = written_.find(fileName); it != written_.end() && it->second.first != source)
        throw std::runtime_error(OutputGuard::sameNameRefusal(stamped.path(), fileName, it->second.second));
    if (const Result<platform::FileStatus> st = platform::statusOf(fileName);
        st && st->type == platform::FileType::Folder)
        refuse("a folder of that name is in the way");
    if (!platform::mayCreateIn(platform::folderOf(fileName))) refuse("its folder cannot be written to");

    // The sections before the stamp, read again from the source as it stands (a dry run has
    // changed nothing); a source that cannot be read again shows none.
    std::unique_ptr<wb::Workbook> original;
    try {
        original = wb::Workbook::open(stamped.path(), passwords_.get());
        original->preload();
    } catch (const std::exception&) {
        original.reset();
    }
    written_[fileName] = {source, stamped.path()};
    DryRunWorkbook record{stamped.path(), fileName, {}};
    for (int p = 1; p <= stamped.worksheetCount(); ++p) {
        DrySheet& sheet = record.sheets.emplace_back();
        sheet.position = p;
        sheet.name = stamped.worksheetName(p);
        for (HfPart part : kParts) {
            DrySection& section = sheet.sections.emplace_back();
            section.part = part;
            section.after = stamped.headerFooter(p, part);
            if (original) {
                try {
                    section.before = original->headerFooter(p, part);
                } catch (const std::exception&) {
                }
            }
            if (section.changed()) section.problems = wb::printingProblems(section.after);
            section.picture = pictureChange(stamped, p, part, HfPage::Odd);
        }
        // The texts the sheet's first and even pages print after the run, for a preview of
        // each page; a sheet whose page setup cannot be read shows the odd-page texts on all.
        try {
            const wb::PageTexts printed = stamped.pageTexts(p);
            const auto sectionsOf = [&](HfPage page) {
                std::array<std::string, 6> texts;
                for (std::size_t k = 0; k < kParts.size(); ++k) texts[k] = stamped.headerFooter(p, kParts[k], page);
                return texts;
            };
            if (printed.differentFirstOr()) sheet.firstPage = sectionsOf(HfPage::First);
            if (printed.differentOddEvenOr()) sheet.evenPages = sectionsOf(HfPage::Even);
        } catch (const std::exception&) {
            sheet.firstPage.reset();
            sheet.evenPages.reset();
        }
        // The first-page and even-page sections ("Every Page") only where the run changed them,
        // so that a run without the option describes what it always did; a source that cannot
        // be read again shows none of them.
        if (!original) continue;
        bool otherPagesChanged = false;
        for (const HfPage page : {HfPage::First, HfPage::Even}) {
            for (HfPart part : kParts) {
                const std::string after = stamped.headerFooter(p, part, page);
                std::string before;
                try {
                    before = original->headerFooter(p, part, page);
                } catch (const std::exception&) {
                    continue;
                }
                if (before == after) continue;
                otherPagesChanged = true;
                sheet.sections.push_back(
                    {part, page, before, after, wb::printingProblems(after), pictureChange(stamped, p, part, page)});
            }
        }
        // A sheet that prints other texts on its first or even pages shows the stamp on some
        // pages only, unless those texts were stamped too.
        if (!otherPagesChanged) {
            wb::PageTexts texts;
            try {
                texts = original->pageTexts(p);
            } catch (const std::exception&) {
                continue;
            }
            if (texts.differentFirstOr() && texts.differentOddEvenOr())
                sheet.missedPages = "its first page and even pages";
            else if (texts.differentFirstOr())
                sheet.missedPages = "its first page";
            else if (texts.differentOddEvenOr())
                sheet.missedPages = "its even pages";
        }
    }
    sink_(std::move(record));
}

}  // namespace qm::batch
