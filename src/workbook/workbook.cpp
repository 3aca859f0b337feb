// The public calls of a workbook: positions, the sections of its headers and footers, and the
// entry to opening and saving, which workbook_open.cpp and workbook_save.cpp do.
#include "workbook/workbook.h"

#include "workbook/header_footer_text.h"
#include "workbook/workbook_impl.h"

namespace qm::wb {

namespace {

const char* partWords(HfPart part) {
    switch (part) {
    case HfPart::LeftHeader: return "left header";
    case HfPart::CenterHeader: return "center header";
    case HfPart::RightHeader: return "right header";
    case HfPart::LeftFooter: return "left footer";
    case HfPart::CenterFooter: return "center footer";
    case HfPart::RightFooter: return "right footer";
    }
    return "";
}

bool isHeader(HfPart part) {
    return part == HfPart::LeftHeader || part == HfPart::CenterHeader || part == HfPart::RightHeader;
}

std::string& sectionOf(hf::Sections& s, HfPart part) {
    switch (part) {
    case HfPart::LeftHeader:
    case HfPart::LeftFooter: return s.left;
    case HfPart::CenterHeader:
    case HfPart::CenterFooter: return s.center;
    default: return s.right;
    }
}

}  // namespace

Workbook::Impl::Sheet& Workbook::Impl::sheet(int position) {
    if (position < 1 || position > static_cast<int>(sheets.size()))
        throw Error(ErrorKind::NoSuchWorksheet,
                    "Worksheet " + std::to_string(position) + " does not exist in " + package->displayName() +
                        ", which has " + std::to_string(sheets.size()) +
                        (sheets.size() == 1 ? " worksheet." : " worksheets."));
    return sheets[static_cast<size_t>(position - 1)];
}

Workbook::Workbook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Workbook::~Workbook() = default;

std::unique_ptr<Workbook> Workbook::open(const std::string& path) {
    auto impl = std::make_unique<Impl>();
    impl->package = std::make_unique<Package>(path);
    impl->current = impl->package->opened();
    impl->loadSheets();
    return std::unique_ptr<Workbook>(new Workbook(std::move(impl)));
}

const std::string& Workbook::path() const { return impl_->package->path(); }

int Workbook::worksheetCount() const { return static_cast<int>(impl_->sheets.size()); }

std::string Workbook::worksheetName(int position) const { return impl_->sheet(position).name; }

void Workbook::preload() {
    for (auto& sheet : impl_->sheets) {
        try {
            impl_->state(sheet);
        } catch (const Error&) {
        }
    }
}

void Workbook::readAllSheets() {
    for (auto& sheet : impl_->sheets) impl_->state(sheet);
}

void Workbook::prepareSave(const std::function<bool()>& keepGoing) {
    for (auto& sheet : impl_->sheets) {
        if (!keepGoing()) return;
        impl_->findCutPoint(sheet);
    }
}

std::string Workbook::oddHeader(int position) {
    auto& st = impl_->state(impl_->sheet(position));
    return st.texts[kOddHeader].value_or("");
}

std::string Workbook::oddFooter(int position) {
    auto& st = impl_->state(impl_->sheet(position));
    return st.texts[kOddFooter].value_or("");
}

std::string Workbook::headerFooter(int position, HfPart part) {
    std::string whole = isHeader(part) ? oddHeader(position) : oddFooter(position);
    hf::Sections sections = hf::split(whole);
    return sectionOf(sections, part);
}

void Workbook::setHeaderFooter(int position, HfPart part, const std::string& text) {
    auto& sheet = impl_->sheet(position);
    auto& st = impl_->state(sheet);
    size_t slot = isHeader(part) ? kOddHeader : kOddFooter;
    hf::Sections sections = hf::split(st.texts[slot].value_or(""));
    sectionOf(sections, part) = text;
    std::string joined = hf::join(sections);
    size_t length = hf::excelLength(joined);
    if (length > kMaxHeaderFooterLength)
        throw Error(ErrorKind::TextTooLong,
                    std::string("The ") + (isHeader(part) ? "header" : "footer") + " of worksheet \"" + sheet.name +
                        "\" in " + impl_->package->displayName() + " would be " + std::to_string(length) +
                        " characters long with this " + partWords(part) +
                        "; Excel allows at most 255 characters for a header or a footer, codes included.");
    st.texts[slot] = joined;
    st.changed = true;
}

void Workbook::saveAs(const std::string& path, const SaveProgress& progress) { impl_->save(path, progress); }

}  // namespace qm::wb
