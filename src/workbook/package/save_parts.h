// The new content of a stamped worksheet part, made for whichever writer writes the save: the
// header and footer rendered in the part's own form (a <headerFooter> element, or a binary
// workbook's header and footer records), and the part source that gives the whole new part,
// its stored bytes before the edit kept where it can. Internal to the engine.
#pragma once

#include <memory>

#include "workbook/zip/part_sources.h"
#include "workbook/package/workbook_impl.h"

namespace qm::wb {

// A changed part whose stored bytes before the edit are kept (state.canSplice()). Throws what
// compressing the new tail throws.
std::unique_ptr<PartSource> splicedPart(const SheetState& state, const EditRange& edit);

// A changed part without a boundary to splice at (a part in one huge block): compressed anew
// while saving.
std::unique_ptr<PartSource> editedPart(const SheetState& state);

}  // namespace qm::wb
