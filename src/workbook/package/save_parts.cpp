#include "workbook/package/save_parts.h"

#include <string>

#include "workbook/xlsb/biff12.h"
#include "workbook/text/xml_string.h"

namespace qm::wb {

namespace {

// The new header and footer record of a binary workbook's sheet, or "" when it needs none. An
// existing record keeps its flags and every text not given a new one, byte for byte; a new one
// comes with its end record and Excel's flags for a new one. An empty text is stored as a null
// string, as Excel stores a missing one.
std::string renderHeaderFooterRecord(const SheetState& st) {
    biff12::HeaderFooterRecord r;
    if (st.layout.hasHeaderFooter) {
        r = st.record;  // as the open read it
    } else {
        bool any = false;
        for (size_t k = 0; k < kTextSlots; ++k) any = any || (st.set[k] && !st.texts[k].value_or("").empty());
        if (!any) return {};
        r.flags = biff12::kNewHeaderFooterFlags;
        for (auto& stored : r.stored) stored = biff12::nullableWideString(std::nullopt);
    }
    for (size_t k = 0; k < kTextSlots; ++k)
        if (st.set[k]) r.stored[k] = biff12::nullableWideString(st.texts[k]);
    std::string out = biff12::renderHeaderFooter(r);
    if (!st.layout.hasHeaderFooter) out += biff12::recordHeader(biff12::kEndHeaderFooter, 0);
    return out;
}

// The new <headerFooter> element, or "" when the sheet needs none.
std::string renderHeaderFooter(const SheetState& st) {
    if (st.binary) return renderHeaderFooterRecord(st);
    std::string children;
    for (size_t k = 0; k < 6; ++k) {
        const auto& t = st.texts[k];
        if (!t || (k <= kOddFooter && t->empty())) continue;
        std::string name = st.childPrefix + kHfChildren[k];
        children += "<" + name + ">" + xml::encodeXstring(*t) + "</" + name + ">";
    }
    if (children.empty() && !st.layout.hasHeaderFooter) return {};
    if (children.empty()) return "<" + st.qname + st.attributes + "/>";
    return "<" + st.qname + st.attributes + ">" + children + "</" + st.qname + ">";
}

// What replaces the edit range of a spliced part: the new header and footer, and when the
// drawing changes too, the elements between them as they were and the new drawing element.
std::string splicedInsert(const SheetState& state) {
    std::string insert = renderHeaderFooter(state);
    if (!state.drawingHFInsert) return insert;
    const EditRange hf = editRange(state.layout);
    const EditRange drawing = drawingHFRange(state.layout);
    const uint64_t from = hf.cut + hf.skip - state.splice->boundary.outPos;  // canSplice() keeps it in the tail
    insert.append(state.splice->tail, static_cast<size_t>(from), static_cast<size_t>(drawing.cut - (hf.cut + hf.skip)));
    return insert + *state.drawingHFInsert;
}

}  // namespace

// A changed part whose stored bytes before the edit are kept (state.canSplice()). Throws what
// compressing the new tail throws.
std::unique_ptr<PartSource> splicedPart(const SheetState& state, const EditRange& edit) {
    auto spliced = std::make_unique<SplicedPart>();
    spliced->prefix = state.splice->boundary.prefixBytes;
    const std::string insert = splicedInsert(state);
    // Best: the block before the edit closed where the edit begins. Otherwise that block is
    // compressed anew from its start.
    std::optional<BlockCut> within;
    if (state.cutPoint && state.cutPoint->cut == edit.cut)
        within = cutInsideBlock(*state.splice, *state.cutPoint, edit.skip, insert);
    SplicedTail tail;
    if (within) {
        spliced->prefix = within->keptBytes;
        spliced->clearBit = within->finalFlagBit;
        tail = std::move(within->tail);
    } else {
        tail = compressTail(*state.splice, edit.cut, edit.skip, insert);
    }
    spliced->tail = std::move(tail.compressed);
    spliced->size = tail.size;
    spliced->crc = tail.crc;
    return spliced;
}

// A changed part without a boundary to splice at (a part in one huge block): compressed anew
// while saving.
std::unique_ptr<PartSource> editedPart(const SheetState& state) {
    auto edited = std::make_unique<EditedPart>();
    const EditRange hf = editRange(state.layout);
    edited->edits.push_back({hf.cut, hf.skip, renderHeaderFooter(state)});
    if (state.drawingHFInsert) {
        const EditRange drawing = drawingHFRange(state.layout);
        edited->edits.push_back({drawing.cut, drawing.skip, *state.drawingHFInsert});
    }
    edited->newSize = state.layout.size;
    for (const auto& e : edited->edits) edited->newSize = edited->newSize - e.skip + e.insert.size();
    return edited;
}

}  // namespace qm::wb
