// The sample workbooks that lie in the folder "Samples" beside the program: their first-run
// recording in the settings store, and the sample button's loading of them into the file list,
// with the offer to open the samples folder. Also the two text transforms the recorded list
// goes through before it is stored and after it is read.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "app/error_report.h"
#include "app/message_boxes.h"
#include "app/settings_store.h"
#include "auxiliary/row_list.h"
#include "filelist/adding_files.h"
#include "filelist/directory_access.h"

namespace qm::samples {

// The key both transforms use.
inline constexpr char kSampleKey[] = "lanterns";

// The settings key of the recorded list, and the default it is read with when loading.
inline constexpr char kSnapshotKey[] = "Snapshot";
inline constexpr char kSnapshotLoadDefault[] = "False";

// The samples folder's name in the program folder, and the pattern its files are listed with.
inline constexpr char kSamplesFolderName[] = "Samples";
inline constexpr char kSamplesPattern[] = "*.*";

inline constexpr char kOpenSamplesQuestion[] =
    "Would you like this software to open the folder where these sample files are stored (so that you can view "
    "them before working with them)?";

// The transforms count characters with a 16-bit signed counter: longer texts overflow.
inline constexpr std::size_t kTransformLimit = 32767;

// ScrambleText: each byte of `text` (the UTF-8 bytes of a path list, say) gets the code of the
// key byte at the running key position added; a sum above 255 has 255 (not 256) taken off. The
// key position starts at the key's first byte and goes back to it after the last. `yield` runs
// before each byte, so the window can process its events. Throws std::overflow_error for a text
// of more than kTransformLimit bytes, and std::invalid_argument for an empty key.
std::string ScrambleText(const std::string& text, const std::string& key, const std::function<void()>& yield = {});

// UnscrambleText: the same walk, with the key byte taken off and 255 added to a result below 1.
// UnscrambleText(ScrambleText(t, key), key) == t for every t without a NUL byte (a NUL byte
// comes back as byte 255). Same failures as ScrambleText.
std::string UnscrambleText(const std::string& text, const std::string& key, const std::function<void()>& yield = {});

// The stored form of scrambled codes: a text whose characters have these codes (U+0001 to
// U+00FF), written as UTF-8, since the settings store keeps text.
std::string CodesAsText(const std::string& codes);
// Back from a stored text to codes: each character gives its code; a character above U+00FF
// (a value edited by hand) gives "?", a byte that starts no valid UTF-8 character stands for
// itself.
std::string TextAsCodes(const std::string& text);

// The samples folder: program folder + "/Samples".
std::string SamplesFolder(const std::string& programFolder);

// What the first-run recording works with.
struct SampleRecording {
    app::SettingsStore& store;
    std::string programFolder;  // the folder of the program, without a trailing "/"
    filelist::DirectoryAccess& access;
    std::function<void()> yield;  // lets the window process its events; may be empty
};

// The sample list: the full path of every file in the samples folder, by name (as
// filelist::NameBefore orders them), joined with "|", no "|" at either end. A missing or empty folder gives "".
// Failures to list an existing folder reach the caller.
std::string SampleList(const std::string& programFolder, filelist::DirectoryAccess& access);

// Records the sample list: "Snapshot" = the stored form of ScrambleText(sample list, key).
// A failure (a list too long to scramble, a folder that cannot be listed) ends it before
// "Snapshot" is written and reaches the caller.
void RecordSampleFiles(const SampleRecording& recording);

// The start-up step around it: reads "Snapshot" (default empty) and, when it is empty, runs
// RecordSampleFiles. Both go through the start-up's trap under `line`; a failing read counts
// as an empty value, so the recording still runs.
void RecordSampleFilesAtStart(app::Trap& trap, int line, const SampleRecording& recording);

// What the sample button's loading works with.
struct SampleLoading {
    app::SettingsStore& store;
    std::string programFolder;  // without a trailing "/"
    app::MessageBoxes& boxes;
    std::string title;                                          // the application title
    std::function<void(const std::string& folder)> openFolder;  // shows a folder in the file browser
    std::function<void()> yield;                                // lets the window process its events; may be empty
    std::function<bool(const std::string&)> fileExists;         // empty: app::FileExists
};

// Loads the recorded samples: reads "Snapshot" (default "False"), unscrambles it, and appends
// each recorded path that exists and that no row of `list` holds yet (exact comparison, made
// just before the row is added), in recorded order; other paths are skipped silently. Then asks
// kOpenSamplesQuestion (Yes/No, no icon, the title), also when nothing was added; on Yes calls
// openFolder with the samples folder and a trailing "/". A failure ends it at once and reaches
// the caller (no question then).
void LoadSampleFiles(const aux::RowList& list, filelist::RowSink& rows, const SampleLoading& loading);

}  // namespace qm::samples
