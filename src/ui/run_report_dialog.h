// Workbooks > Last Run's Report...: every workbook of the window's last run in a table, in the
// run's order until a column's header is clicked: its outcome (saved, saved with reports, not
// saved, not opened), the file it was saved as and the sentences the run reported for it, one
// line each; under the table the selected workbook's reports in full, and beside the buttons
// the count line. Export... saves the record as the JSON lines `quillmarch-batch --report json`
// writes for the same run.
#pragma once

#include <QDialog>

#include "app/dialogs.h"
#include "app/message_boxes.h"
#include "app/settings_store.h"
#include "batch/run_record.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;

namespace qm::ui {

class RunReportDialog : public QDialog {
    Q_OBJECT
public:
    // Table columns.
    enum Column { kNumber = 0, kFile = 1, kOutcome = 2, kOutput = 3, kReports = 4 };
    // The role the table sorts by: the run's order, the outcomes in the order above, the text
    // elsewhere.
    static constexpr int kSortRole = Qt::UserRole;

    // Shows `record`; the export's save dialog comes from `dialogs` and opens in the folder of
    // the last export (kept in `store`, as the listing's is), a failure to write the file goes
    // to `boxes`.
    RunReportDialog(batch::RunRecord record, app::Dialogs& dialogs, app::MessageBoxes& boxes, app::SettingsStore& store,
                    QWidget* parent = nullptr);

    QTableView* table() const { return table_; }
    QLabel* countLabel() const { return count_; }
    // The selected workbook's file and reports, wrapped.
    QPlainTextEdit* details() const { return details_; }
    QPushButton* exportButton() const { return exportButton_; }

    // The outcome as the table shows it: "Saved", "Saved with reports", ...
    static QString outcomeText(batch::RunRecord::Outcome outcome);

    // Asks for a file and writes the record's JSON lines into it.
    void exportJsonLines();

private:
    void fill();
    void showDetails();

    batch::RunRecord record_;
    app::Dialogs& dialogs_;
    app::MessageBoxes& boxes_;
    app::SettingsStore& store_;

    QStandardItemModel* model_ = nullptr;
    QSortFilterProxyModel* sorted_ = nullptr;
    QTableView* table_ = nullptr;
    QPlainTextEdit* details_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* exportButton_ = nullptr;
};

}  // namespace qm::ui
