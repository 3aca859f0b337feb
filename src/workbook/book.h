// One file format's way of holding a workbook, behind the public Workbook: its worksheets in
// order, the header and footer texts of each as stored, and a save that changes nothing else.
// What is the same for every format (positions, the sections of a text, Excel's length limit,
// the sentences about them) is Workbook's own (workbook.cpp). Internal to the engine.
#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "workbook/workbook.h"

namespace qm::wb {

// A worksheet's six texts, as a book numbers them: the odd-page header and footer, then the
// even-page pair, then the first-page pair.
inline constexpr size_t kOddHeader = 0, kOddFooter = 1, kEvenHeader = 2, kEvenFooter = 3, kFirstHeader = 4,
                        kFirstFooter = 5;
inline constexpr size_t kTextSlots = 6;

class Book {
public:
    virtual ~Book() = default;

    virtual const std::string& path() const = 0;
    // The file as named in messages (quoted).
    virtual std::string displayName() const = 0;

    virtual size_t sheetCount() const = 0;
    virtual const std::string& sheetName(size_t index) const = 0;  // 0-based, index < sheetCount()

    // Reads the worksheet's header and footer, once; throws the worksheet's fault (Error).
    virtual void load(size_t index) = 0;
    // One of the six texts of a worksheet (kOddHeader .. kFirstFooter) as it stands now, nothing
    // when it has none; reads the worksheet first where needed.
    virtual std::optional<std::string> text(size_t index, size_t slot) = 0;
    // The sheet's six texts, its flags and whether it has a header or footer picture, with the
    // texts as they stand now; reads the worksheet first where needed.
    virtual PageTexts pageTexts(size_t index) = 0;
    // Replaces it; the text has been checked against Excel's limits.
    virtual void setText(size_t index, size_t slot, const std::string& text) = 0;
    // Header and footer pictures, in the formats that take them (see Workbook).
    virtual bool picturesSupported() const { return false; }
    virtual void setPicture(size_t, const std::string& /*section*/, std::optional<HfImage>) {}
    virtual std::vector<std::pair<std::string, std::string>> pictureChanges(size_t) const { return {}; }
    // Does ahead what saving the worksheet will need, where the format has such work.
    virtual void prepareSave(size_t) {}
    // What the open left aside and the user should hear of: one sentence each.
    virtual std::vector<std::string> notices() const { return {}; }

    // Writes the workbook with its changes at `target` (as just looked at), complete or not at
    // all, with `now` for whatever it writes that has no time of its own to keep; returns the
    // status of the file written. Throws Error.
    virtual platform::FileStatus save(const SaveTarget& target, const SaveProgress& progress, std::time_t now) = 0;
};

}  // namespace qm::wb
