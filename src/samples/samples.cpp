/*
 * Records the paths of the sample files at first start and loads them into the file list when the
 * sample button is pressed. SampleList lists and sorts the samples folder into one "|"-joined
 * text. RecordSampleFiles scrambles that text with the key and then widens each byte to a UTF-8
 * character before storing it under "Snapshot". LoadSampleFiles undoes these steps in reverse
 * order, TextAsCodes then UnscrambleText, so the two orders must stay mirrored.
 */
#include "samples/samples.h"

#include <stdexcept>
#include <vector>

#include "app/program_paths.h"
#include "filelist/add_folder.h"
#include "workbook/text/utf16.h"

namespace qm::samples {

namespace {

enum class Direction { Scramble, Unscramble };

// Holds the single walk behind both transforms, so scrambling and unscrambling can only differ in
// the add or subtract step.
std::string transform(const std::string& text, const std::string& key, const std::function<void()>& yield,
                      Direction direction) {
    // Both checks run before the loop, so a failing call returns nothing and never calls yield.
    if (text.size() > kTransformLimit)
        throw std::overflow_error("Overflow: a text of " + std::to_string(text.size()) +
                                  " characters is longer than the " + std::to_string(kTransformLimit) +
                                  " characters the sample list's scrambling can take.");
    if (key.empty()) throw std::invalid_argument("The sample list's scrambling key is empty.");

    std::string result;
    result.reserve(text.size());
    std::size_t keyAt = 0;
    for (const char ch : text) {
        if (yield) yield();
        const int c = static_cast<unsigned char>(ch);
        const int k = static_cast<unsigned char>(key[keyAt]);
        int v;
        if (direction == Direction::Scramble) {
            // Example: byte 200 with key byte 100 gives 300, minus 255 is 45; unscrambling 45
            // gives 45 - 100 = -55, plus 255 is 200 again.
            v = c + k;
            if (v > 255) v -= 255;
        } else {
            v = c - k;
            if (v < 1) v += 255;
        }
        result += static_cast<char>(v);
        // The key position runs independently of the text position and wraps to the key's first
        // byte after its last.
        if (++keyAt == key.size()) keyAt = 0;
    }
    return result;
}

}  // namespace

std::string ScrambleText(const std::string& text, const std::string& key, const std::function<void()>& yield) {
    return transform(text, key, yield, Direction::Scramble);
}

std::string UnscrambleText(const std::string& text, const std::string& key, const std::function<void()>& yield) {
    return transform(text, key, yield, Direction::Unscramble);
}

std::string CodesAsText(const std::string& codes) {
    std::string text;
    text.reserve(codes.size() * 2);
    for (const char ch : codes) {
        const unsigned c = static_cast<unsigned char>(ch);
        // Only bytes 0x80 to 0xFF are widened to two bytes, for example 0xE9 becomes 0xC3 0xA9,
        // which is why the reserve doubles the size.
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

std::string TextAsCodes(const std::string& text) {
    std::string codes;
    codes.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const wb::Utf8Char c = wb::utf8CharAt(text, i);
        if (c.length == 0) {  // a byte that starts no character stands for itself
            codes += text[i];
            ++i;
            continue;
        }
        // Characters above U+00FF can come only from a hand-edited value; they become "?" rather
        // than a truncated code.
        codes += c.value <= 0xFF ? static_cast<char>(c.value) : '?';
        i += c.length;
    }
    return codes;
}

std::string SamplesFolder(const std::string& programFolder) { return programFolder + "/" + kSamplesFolderName; }

std::string SampleList(const std::string& programFolder, filelist::DirectoryAccess& access) {
    const std::string folder = SamplesFolder(programFolder);
    std::vector<std::string> names;
    try {
        names = filelist::ListFolderFiles(access, folder, kSamplesPattern);
        filelist::SortNames(names);
    } catch (const filelist::DirectoryError& e) {
        // No samples folder: nothing to record (and the recording runs again next time).
        if (e.kind() != filelist::DirectoryError::Kind::PathNotFound) throw;
    }
    std::string list;
    for (const std::string& name : names) list += folder + "/" + name + "|";
    // Removes the bar after the last path, while an empty folder leaves the list empty.
    if (!list.empty()) list.pop_back();
    return list;
}

void RecordSampleFiles(const SampleRecording& recording) {
    const std::string list = SampleList(recording.programFolder, recording.access);
    // Scrambling comes before CodesAsText because scrambled bytes can be any value from 1 to 255,
    // which the text store could not keep as raw bytes.
    const std::string stored = CodesAsText(ScrambleText(list, kSampleKey, recording.yield));
    recording.store.write(kSnapshotKey, stored);
}

void RecordSampleFilesAtStart(app::Trap& trap, int line, const SampleRecording& recording) {
    // The read goes through the trap, so a failing read counts as an empty value and still leads
    // to the recording.
    if (trap.test(line, [&] { return recording.store.read(kSnapshotKey, "").empty(); }))
        trap.step(line, [&] { RecordSampleFiles(recording); });
}

void LoadSampleFiles(const aux::RowList& list, filelist::RowSink& rows, const SampleLoading& loading) {
    const std::string stored = loading.store.read(kSnapshotKey, kSnapshotLoadDefault);
    const std::string samples = UnscrambleText(TextAsCodes(stored), kSampleKey, loading.yield);

    const auto exists = [&](const std::string& path) {
        return loading.fileExists ? loading.fileExists(path) : app::FileExists(path);
    };
    std::size_t from = 0;
    while (from < samples.size()) {
        // A missing final bar makes the last part run to the end; when `from` reaches the end
        // after a trailing bar, the loop stops without an empty part.
        std::size_t bar = samples.find('|', from);
        if (bar == std::string::npos) bar = samples.size();
        const std::string part = samples.substr(from, bar - from);
        if (exists(part) && !aux::ListHasItem(list, part)) rows.appendRow(part);
        from = bar + 1;
    }

    // The question is asked even when no row was added.
    const app::Answer answer =
        loading.boxes.show(kOpenSamplesQuestion, loading.title, app::Buttons::YesNo, app::Icon::None);
    if (answer == app::Answer::Yes && loading.openFolder)
        loading.openFolder(SamplesFolder(loading.programFolder) + "/");
}

}  // namespace qm::samples
