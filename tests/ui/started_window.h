// The program's main window started as main() starts it (construction, then Form_Load), with
// the parts a test replaces: the settings store in memory, recording message boxes, scripted
// dialogs, a recorded "open URL", a chosen program folder and desktop, and an end of the
// program that only counts.
#pragma once

#include <QUrl>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings/settings_stores.h"
#include "support/recording_message_boxes.h"
#include "support/scripted_dialogs.h"
#include "ui/form1.h"

namespace qm::test {

// The folder of the built program, with its side files: Samples, HAND-M.CUR, x/o.cjs.
inline std::string programBinFolder() { return QM_BIN_DIR; }

struct StartedWindow {
    app::MemorySettingsStore store;
    RecordingMessageBoxes boxes;
    ScriptedDialogs dialogs;
    std::vector<QUrl> opened;
    int ended = 0;
    std::function<void()> onEnd;  // runs when the program would end
    std::unique_ptr<ui::Form1> window;

    // Services for a start from `programFolder` with the desktop at `desktop` (which gets the
    // trailing "/"); `edit` may change them before the window is made.
    void start(const std::string& programFolder, const std::string& desktop,
               const std::function<void(ui::Form1Services&)>& edit = {}) {
        ui::Form1Services services{
            .store = &store,
            .dialogs = &dialogs,
            .openUrl = [this](const QUrl& url) { opened.push_back(url); },
            .random = [] { return 0.5; },
            .endProgram =
                [this] {
                    ++ended;
                    if (onEnd) onEnd();
                },
            .desktopFolder = [desktop] { return desktop + "/"; },
            .programFolder = programFolder,
        };
        if (edit) edit(services);
        window = std::make_unique<ui::Form1>(std::move(services));
        window->setMessageBoxes(&boxes);
        window->Form_Load();
    }

    // The lines of the error reports shown for `location`, in order.
    std::vector<int> reportLines(const std::string& location) const {
        std::vector<int> lines;
        for (const ShownBox& box : boxes.shown)
            if (auto line = RecordingMessageBoxes::reportLine(box, location)) lines.push_back(*line);
        return lines;
    }
};

}  // namespace qm::test
