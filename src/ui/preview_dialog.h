// Workbooks > Preview Run: the window's run as it stands (the job read from the window's
// controls at each step, its file list, its composers, its reports and refusals) over
// workbooks whose SaveAs writes nothing and describes instead, as `quillmarch-batch --dry-run`
// does. The result is a tree: per workbook its output and the reports made for it, per
// worksheet each section before and after (changed ones marked), the places a stamped text
// will not print as typed and the pages a stamp misses; then the summary line. Under the tree,
// the selected worksheet's stamped header and footer as a printed page shows them: page 1, 2 or
// 3 of three, each with the texts the sheet prints on that page (its first page's, its even
// pages', or the odd-page ones).
//
// The run is the window's own: opening and saving go through the window's worker while the
// dialog shows its progress, and Cancel stops it after the step under way.
#pragma once

#include <QDialog>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "batch/batch_run.h"
#include "batch/dry_run.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qm::ui {

class HeaderBandWidget;

class PreviewDialog : public QDialog {
    Q_OBJECT
public:
    // Tree columns.
    enum Column { kWhat = 0, kBefore = 1, kAfter = 2 };

    // Runs the dry run of `window`'s run (its job, list, worker and title) once the dialog's
    // event loop runs.
    explicit PreviewDialog(batch::RunHost& window, QWidget* parent = nullptr);
    ~PreviewDialog() override;

    bool isRunning() const { return running_; }
    bool isFinished() const { return finished_; }
    // The summary ("Would save N of M workbooks; K reports made."), or why nothing was run.
    QString summary() const;
    QTreeWidget* tree() const { return tree_; }
    HeaderBandWidget* band() const { return band_; }
    // The page the band shows, "Page 1" to "Page 3".
    QComboBox* pageBox() const { return pageBox_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QProgressBar* progressBar() const { return progress_; }

    // Shows the band of the worksheet item `item` (or of the worksheet a section item is in).
    void showBandOf(QTreeWidgetItem* item);

signals:
    void finished();

protected:
    void reject() override;

private:
    class Host;
    friend class Host;

    void start();
    // The workbook row the run now works on; reports and records attach to it.
    void beginWorkbook(const std::string& path);
    void addReport(const std::string& sentence);
    // Moves the records the saves made (on the worker) into the tree.
    void takeRecords();
    void addRecord(const batch::DryRunWorkbook& record);
    void finish();
    // Paints the band of the worksheet shown (shownRecord_, shownSheet_) on the page chosen.
    void paintBand();

    batch::RunHost& window_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<batch::DryRunRecorder> recorder_;
    std::unique_ptr<batch::BatchRun> run_;
    std::mutex recordsMutex_;
    std::vector<batch::DryRunWorkbook> pending_;
    std::vector<batch::DryRunWorkbook> records_;  // by the index kept in the tree's sheet items
    int reports_ = 0;
    int files_ = 0;
    bool running_ = false;
    bool finished_ = false;
    bool cancelled_ = false;
    QString stopped_;  // the run's message when it ran nothing

    QTreeWidget* tree_ = nullptr;
    QTreeWidgetItem* current_ = nullptr;  // the workbook under way
    HeaderBandWidget* band_ = nullptr;
    QLabel* bandCaption_ = nullptr;
    QComboBox* pageBox_ = nullptr;
    int shownRecord_ = -1;  // the worksheet the band shows: its record and its index there
    int shownSheet_ = -1;
    QLabel* status_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};

}  // namespace qm::ui
