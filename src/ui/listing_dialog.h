// Workbooks > Show Current Headers and Footers: the page setup of every worksheet of the
// workbooks in the file list, the columns of `quillmarch-batch --list`, in a table sorted by
// clicking a column's header. The workbooks are read one by one on the window's worker thread,
// under a progress bar and a Cancel button; Export CSV saves what `--list --format csv` prints
// for the same workbooks. A workbook that cannot be read has one row: its file and the
// sentence a run would report for it, in the name column.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/message_boxes.h"
#include "app/settings_store.h"
#include "batch/batch_run.h"
#include "batch/listing.h"
#include "workbook/passwords.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

namespace qm::ui {

// The rows of the listing; an unread workbook's row carries its sentence in the name column.
// The file column shows each workbook's file name, with its whole path as the tool tip and
// the sort key.
class ListingModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The role the table sorts by: numbers for the numeric columns, the text elsewhere.
    static constexpr int kSortRole = Qt::UserRole;

    explicit ListingModel(QObject* parent = nullptr);
    void append(const batch::ListedWorkbook& workbook);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Row {
        QStringList values;
        bool unread = false;
    };
    QStringList names_;
    std::vector<bool> numeric_;  // by column
    int fileColumn_ = -1;        // shows the file's name; its path is the tool tip
    std::vector<Row> rows_;
};

class ListingDialog : public QDialog {
    Q_OBJECT
public:
    // The folder the export's save dialog opens in: the one the last export was saved into.
    static constexpr const char* kLastExportFolderKey = "Last Export Folder";

    // Reads `paths` through `offloader` once the dialog's event loop runs; the export's save
    // dialog comes from `dialogs`, a failure to write the file goes to `boxes`, and the folder
    // last exported into is kept in `store`.
    ListingDialog(std::vector<std::string> paths, batch::Offloader& offloader, app::Dialogs& dialogs,
                  app::MessageBoxes& boxes, app::SettingsStore& store, QWidget* parent = nullptr);

    // Every workbook read, or the reading cancelled.
    bool isFilled() const { return filled_; }
    bool isReading() const { return filling_; }
    bool isCancelled() const { return cancelled_; }
    QTableView* table() const { return table_; }
    ListingModel* model() const { return model_; }
    QPushButton* exportButton() const { return exportButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QProgressBar* progressBar() const { return progress_; }

    // Asks for a file and writes the CSV of the workbooks read so far. The save dialog opens in
    // the folder of the last export that was written, the first time in the home folder.
    void exportCsv();

signals:
    void filled();

protected:
    void reject() override;

private:
    void fill();
    // One workbook's sheets; a protected one that no password given to this listing opens asks
    // for its password, as the run does. Empty when the dialog went away meanwhile.
    std::optional<batch::ListedWorkbook> readOne(const std::string& path);
    void finishFilling();
    // Each column as wide as its contents, up to a limit, and never narrower than its name.
    void fitColumns();

    static constexpr int kWidestColumn = 320;

    std::vector<std::string> paths_;
    batch::Offloader& offloader_;
    app::Dialogs& dialogs_;
    app::MessageBoxes& boxes_;
    app::SettingsStore& store_;
    std::vector<batch::ListedWorkbook> read_;
    // The passwords kept for the rest of this listing ("Use for the other protected workbooks").
    // Shared with the reading under way, which may outlive a dialog closed meanwhile.
    std::shared_ptr<wb::Passwords> passwords_ = std::make_shared<wb::Passwords>();
    bool filling_ = false;
    bool filled_ = false;
    bool cancelled_ = false;

    ListingModel* model_ = nullptr;
    QSortFilterProxyModel* sorted_ = nullptr;
    QTableView* table_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};

}  // namespace qm::ui
