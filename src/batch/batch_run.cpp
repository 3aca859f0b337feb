#include "batch/batch_run.h"

#include <filesystem>
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "auxiliary/paths.h"
#include "batch/prefetch.h"
#include "batch/spreadsheet_session.h"

namespace qm::batch {

namespace {

bool heavy(const std::string& path, std::uintmax_t from) {
    if (from == 0) return true;
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    return !ec && size >= from;
}

}  // namespace

// Runs heavy work through the offloader. Once the run is abandoned, the work's failure (a
// cancelled save) is nobody's concern: the program is ending.
void BatchRun::offload(const std::function<void()>& work) {
    try {
        host_.offloader().run(work);
    } catch (...) {
        if (!abandoned_) throw;
    }
}

void BatchRun::PushButton4_Click() {
    if (isProcessing_) return;  // 100
    isProcessing_ = true;       // 102

    job::JobSource& job = host_.job();
    app::Trap trap(host_.reporter(), app::location::kBatchRun);
    const std::string title = host_.applicationTitle();
    auto message = [&](int line, const char* text) {
        trap.step(line, [&] { host_.messageBoxes().show(text, title, app::Buttons::Ok, app::Icon::None); });
    };
    auto yield = [&](int line) { trap.step(line, [&] { host_.yield(); }); };

    if (trap.test(104, [&] { return job.rowCount() == 0; })) {
        message(194, kNoFilesMessage);
    } else if (trap.test(106, [&] { return !aux::FolderExists(job.outputFolder()); })) {
        message(192, kNoFolderMessage);
    } else if (trap.test(108, [&] {
                   return StopForOpenExcel([&] { return host_.isExcelRunning(); }, host_.messageBoxes(), title);
               })) {
        // The user keeps the spreadsheet application open: nothing is touched.
    } else {
        // The number of files is fixed here: rows added during the run are not part of it.
        int n = 0;
        trap.step(110, [&] { n = job.rowCount(); });
        // The next workbook opens in the background while this one is stamped and saved.
        Prefetcher ahead(host_.applicationFactory(), [this](const std::function<void()>& w) { offload(w); });

        for (int i = 1; i <= n; ++i) {
            yield(112);
            if (abandoned_) return;
            trap.step(114, [&] { host_.showBusyPointer(); });
            // Set before the file is worked on: the first of four files shows 25.
            trap.step(116, [&] {
                const int rows = job.rowCount();
                if (rows <= 0) throw std::domain_error("The file list is empty now, so no progress can be shown.");
                host_.setProgressValue(static_cast<double>(i) / rows * 100.0);
            });
            std::string source;
            if (!trap.step(118, [&] { source = job.rowText(i); })) continue;
            trap.step(120, [&] { host_.setProgressText(kProcessingPrefix + aux::FileNameOfPath(source)); });
            yield(122);
            if (abandoned_) return;

            // Opening reads every worksheet's header and footer ahead, away from the window's
            // thread, so the composers below are quick.
            std::unique_ptr<Application> instance;
            trap.step(124, [&] {
                if (ahead.holds(source)) {
                    instance = ahead.take();
                    return;
                }
                ahead.drop();
                const ApplicationFactory factory = host_.applicationFactory();
                if (heavy(source, host_.offloadFrom()))
                    offload([&] { instance = OpenAndPreload(factory, source); });
                else
                    instance = OpenAndPreload(factory, source);
            });
            if (i < n) {
                std::vector<std::string> next;
                for (int k = i + 1; k <= std::min(n, i + 2); ++k) {
                    auto path = host_.upcomingRow(k);
                    if (!path) break;
                    next.push_back(*path);
                }
                ahead.expect(next);
            }
            if (abandoned_) return;

            Workbook* book = nullptr;
            trap.step(126, [&] {
                if (!instance) throw std::runtime_error("The workbook \"" + source + "\" is not open.");
                Workbooks& books = instance->workbooks();
                book = &books.item(books.count());
            });

            for (const SlotStep& s : kSlotSteps) {
                // The option is read right before its composer runs.
                if (trap.test(s.optionLine, [&] { return job.appendOption(s.slot); }))
                    trap.step(s.appendLine, [&] { s.append(book, job, host_.reporter()); });
                else
                    trap.step(s.clearAndUseLine, [&] { s.clearAndUse(book, job, host_.reporter()); });
            }

            trap.step(164, [&] { host_.showBusyPointer(); });
            std::string output;
            trap.step(166, [&] { output = job.outputFolder() + "/" + aux::FileNameOfPath(source); });
            trap.step(168, [&] { output = aux::CollapseBackslashes(output); });
            trap.step(170, [&] { output = aux::CollapseBackslashes(output); });
            // Nothing is deleted before saving: SaveAs writes beside the output and renames over
            // it when complete, so a save that fails keeps the old file, and an output that is
            // the source itself is replaced only by the finished workbook.
            yield(172);
            if (abandoned_) return;
            trap.step(174, [&] {
                if (!book) throw std::runtime_error("The workbook \"" + source + "\" is not open, so it cannot be saved.");
                const auto save = [&] { book->SaveAs(output, [this](double) { return !abandoned_.load(); }); };
                if (heavy(source, host_.offloadFrom()))
                    offload(save);
                else
                    save();
            });
            ahead.forgetIfSameFile(output);
            if (abandoned_) return;
            trap.step(176, [&] {
                if (!instance) throw std::runtime_error("There is no spreadsheet application to quit for \"" + source + "\".");
                instance->Quit();
            });
            ahead.dispose(std::move(instance));  // 178
            book = nullptr;    // 180
        }

        trap.step(184, [&] { host_.showDefaultPointer(); });
        trap.step(186, [&] { host_.setProgressValue(0); });
        trap.step(188, [&] { host_.setProgressText(kProgressCaption); });
        message(190, kDoneMessage);
    }
    isProcessing_ = false;  // 196
}

}  // namespace qm::batch
