#include "batch/progress_line.h"

#include <cmath>

#include "batch/batch_run.h"

namespace qm::batch {

namespace {

// A name as the terminal should show it: control characters (a line feed in a file name)
// become '?', and a name too long for the room left is cut at a character's start.
std::string shownName(const std::string& name, std::size_t room) {
    std::string shown;
    std::size_t characters = 0;
    for (const char ch : name) {
        const auto u = static_cast<unsigned char>(ch);
        const bool continuation = (u & 0xC0) == 0x80;
        if (!continuation && characters == room) break;
        if (!continuation) ++characters;
        shown += u < 0x20 || u == 0x7F ? '?' : ch;
    }
    return shown;
}

constexpr char kClearLine[] = "\r\033[K";

}  // namespace

ProgressLine::ProgressLine(std::ostream& out, int total, int columns) : out_(out), total_(total), columns_(columns) {}

void ProgressLine::value(double percent) {
    number_ = static_cast<int>(std::lround(percent / 100.0 * total_));
    if (number_ == 0) clear();
}

void ProgressLine::text(const std::string& caption) {
    const std::string prefix = kProcessingPrefix;
    if (caption.rfind(prefix, 0) != 0 || number_ == 0) {
        clear();
        return;
    }
    const std::string count = std::to_string(total_);
    std::string number = std::to_string(number_);
    number.insert(0, count.size() > number.size() ? count.size() - number.size() : 0, ' ');
    const std::string head = "[" + number + "/" + count + "] ";
    // One column is left free: some terminals wrap as soon as the last one is written.
    const int room = columns_ - 1 - static_cast<int>(head.size());
    out_ << kClearLine << head
         << shownName(caption.substr(prefix.size()), room > 0 ? static_cast<std::size_t>(room) : 0) << std::flush;
    shown_ = true;
}

void ProgressLine::clear() {
    if (!shown_) return;
    out_ << kClearLine << std::flush;
    shown_ = false;
}

}  // namespace qm::batch
