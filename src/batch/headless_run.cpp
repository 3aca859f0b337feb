/*
 * Drives the run row by row: each step goes through the trap, which reports a throw under the
 * step's number and lets the loop go on. A Prefetcher opens the next workbooks while the current
 * one is stamped. Per row the order is: read the path, take or open the instance, queue the next
 * paths, find the workbook, run the slot steps, build the output name, save, quit and dispose.
 */
#include "batch/headless_run.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "auxiliary/paths.h"
#include "batch/composers.h"
#include "batch/prefetch.h"
#include "batch/spreadsheet_session.h"

namespace qm::batch {

using job::Slot;

std::unique_ptr<Application> openWorkbook(const ApplicationFactory& factory, const std::string& path) {
    return OpenWorkbook(factory, path);
}

RunResult runHeadless(job::JobSource& job, app::ErrorReporter& reporter, const ApplicationFactory& factory,
                      const std::function<std::optional<std::string>(int)>& upcoming) {
    app::Trap trap(reporter, app::location::kBatchRun);
    RunResult result;

    // An empty list or a missing output folder ends the run before anything is opened, with saved
    // left at 0.
    if (trap.test(104, [&] { return job.rowCount() == 0; })) {
        result.outcome = RunOutcome::NoFiles;
        return result;
    }
    if (trap.test(106, [&] { return !aux::FolderExists(job.outputFolder()); })) {
        result.outcome = RunOutcome::NoOutputFolder;
        return result;
    }

    int n = 0;
    trap.step(110, [&] { n = job.rowCount(); });
    Prefetcher ahead(factory, [](const std::function<void()>& wait) { wait(); });

    for (int i = 1; i <= n; ++i) {
        std::string source;
        // A row whose path cannot be read is skipped whole.
        if (!trap.step(118, [&] { source = job.rowText(i); })) continue;

        std::unique_ptr<Application> app;
        Workbook* book = nullptr;
        trap.step(124, [&] {
            // A prefetched instance is used only when it holds this very path; otherwise whatever
            // it holds is dropped before the source is opened here.
            if (ahead.holds(source)) {
                app = ahead.take();
            } else {
                ahead.drop();
                app = openWorkbook(factory, source);
            }
        });
        if (upcoming && i < n) {
            std::vector<std::string> next;
            // Up to two rows past this one are queued, stopping at the first with no known path:
            // with n = 5 and i = 4 only row 5 is asked for.
            for (int k = i + 1; k <= std::min(n, i + 2); ++k) {
                auto path = upcoming(k);
                if (!path) break;
                next.push_back(*path);
            }
            ahead.expect(next);
        }
        trap.step(126, [&] {
            if (!app) throw std::runtime_error("The workbook \"" + source + "\" is not open.");
            Workbooks& books = app->workbooks();
            // The workbook is taken to be the instance's last one.
            book = &books.item(books.count());
        });

        for (const SlotStep& s : kSlotSteps) {
            if (trap.test(s.optionLine, [&] { return job.appendOption(s.slot); }))
                trap.step(s.appendLine, [&] { s.append(book, job, reporter); });
            else
                trap.step(s.clearAndUseLine, [&] { s.clearAndUse(book, job, reporter); });
        }

        std::string output;
        trap.step(166, [&] { output = job.outputFolder() + "/" + aux::FileNameOfPath(source); });
        trap.step(168, [&] { output = aux::CollapseBackslashes(output); });
        trap.step(170, [&] { output = aux::CollapseBackslashes(output); });
        // No deletion before saving: SaveAs replaces the file in one step, so a failed save
        // keeps the old file, and the output may be the source itself.
        if (trap.step(174, [&] {
                // A row whose open failed reaches this step with no book; it throws a sentence
                // naming the source, and saved is not counted.
                if (!book) throw std::runtime_error("The workbook \"" + source + "\" is not open, so it cannot be saved.");
                book->SaveAs(output);
            }))
            ++result.saved;
        ahead.forgetIfSameFile(output);
        trap.step(176, [&] {
            if (!app) throw std::runtime_error("There is no spreadsheet application to quit for \"" + source + "\".");
            app->Quit();
        });
        ahead.dispose(std::move(app));
        book = nullptr;
    }
    return result;
}

}  // namespace qm::batch
