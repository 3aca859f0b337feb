/*
 * Shows a finished run's record as a sortable table and exports it as JSON lines. The constructor
 * builds a five-column item model with a sort proxy between it and the table, fills the model
 * once, then selects the first row. showDetails follows the current row and finds the record row
 * again through the number column, so it stays right however the table is sorted. The export
 * shares its stored folder key with the listing dialog.
 */
#include "ui/run_report_dialog.h"

#include <QBrush>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <utility>

#include "app/error_report.h"
#include "ui/listing_dialog.h"
#include "ui/screen_fit.h"

namespace qm::ui {

namespace {

using Outcome = batch::RunRecord::Outcome;

// A report may break its sentence over lines; a table cell shows it on one.
QString oneLine(const std::string& text) { return QString::fromStdString(app::onOneLine(text)); }

// Each cell is read-only and carries two values: the shown text, which is also its tool tip, and a
// sort key under kSortRole that the proxy compares instead of the text.
QStandardItem* cell(const QString& text, const QVariant& sortKey) {
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    item->setToolTip(text);
    item->setData(sortKey, RunReportDialog::kSortRole);
    return item;
}

}  // namespace

// NotRead leaves the switch and takes the return after it, as would any value not listed.
QString RunReportDialog::outcomeText(Outcome outcome) {
    switch (outcome) {
    case Outcome::Saved: return QStringLiteral("Saved");
    case Outcome::SavedWithReports: return QStringLiteral("Saved with reports");
    case Outcome::NotSaved: return QStringLiteral("Not saved");
    case Outcome::NotOpened: return QStringLiteral("Not opened");
    case Outcome::NotRead: break;
    }
    return QStringLiteral("Not read");
}

RunReportDialog::RunReportDialog(batch::RunRecord record, app::Dialogs& dialogs, app::MessageBoxes& boxes,
                                 app::SettingsStore& store, QWidget* parent)
    : QDialog(parent), record_(std::move(record)), dialogs_(dialogs), boxes_(boxes), store_(store) {
    setObjectName(QStringLiteral("frmLastRunReport"));
    setWindowTitle(QStringLiteral("Last Run's Report"));
    resize(960, 480);

    model_ = new QStandardItemModel(0, 5, this);
    model_->setHorizontalHeaderLabels({QStringLiteral("#"), QStringLiteral("File"), QStringLiteral("Outcome"),
                                       QStringLiteral("Output"), QStringLiteral("Reports")});
    // The proxy sorts by kSortRole, so the number column compares ints: rows 2, 9 and 10 sort as
    // 2, 9, 10 rather than the text order 10, 2, 9.
    sorted_ = new QSortFilterProxyModel(this);
    sorted_->setSourceModel(model_);
    sorted_->setSortRole(kSortRole);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("tblLastRunReport"));
    table_->setModel(sorted_);
    table_->setSortingEnabled(true);
    // Until a header is clicked the rows stay in the run's order.
    table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A sentence a line; the whole of a long one is in its tool tip and under the table.
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideRight);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);

    details_ = new QPlainTextEdit(this);
    details_->setObjectName(QStringLiteral("txtDetails"));
    details_->setReadOnly(true);
    details_->setMaximumHeight(110);

    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("lblCount"));
    exportButton_ = new QPushButton(QStringLiteral("&Export..."), this);
    exportButton_->setObjectName(QStringLiteral("cmdExport"));
    auto* closeButton = new QPushButton(QStringLiteral("Close"), this);
    closeButton->setObjectName(QStringLiteral("cmdClose"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(count_, 1);
    buttons->addWidget(exportButton_);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_, 1);
    layout->addWidget(details_);
    layout->addLayout(buttons);

    connect(exportButton_, &QPushButton::clicked, this, &RunReportDialog::exportJsonLines);
    connect(closeButton, &QPushButton::clicked, this, &RunReportDialog::reject);
    fill();
    // Connected before selectRow(0) so that selecting the first row fills the details at once; an
    // empty record leaves nothing selected and the details empty.
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &RunReportDialog::showDetails);
    if (sorted_->rowCount() > 0) table_->selectRow(0);
    fitOnScreen(*this);
}

void RunReportDialog::showDetails() {
    const QModelIndex current = table_->currentIndex();
    if (!current.isValid()) {
        details_->clear();
        return;
    }
    // current.row() counts rows of the sorted view, not of the record, while the number column's
    // sort key holds the 1-based position in the run. After sorting by outcome, a view row showing
    // number 7 reads rows()[6].
    const int number = sorted_->index(current.row(), kNumber).data(kSortRole).toInt();
    const batch::RunRecord::Row& row = record_.rows()[static_cast<size_t>(number - 1)];
    // A row with an empty path gets a sentence in its place, and the outcome follows in lower
    // case, as in "...: saved with reports".
    const QString file =
        row.file.empty() ? QStringLiteral("A row whose path could not be read") : QString::fromStdString(row.file);
    QString text = file + QStringLiteral(": ") + outcomeText(batch::JsonLinesReport::outcome(row)).toLower();
    for (const std::string& sentence : row.reports) text += QStringLiteral("\n") + oneLine(sentence);
    details_->setPlainText(text);
}

void RunReportDialog::fill() {
    int number = 0;
    for (const batch::RunRecord::Row& row : record_.rows()) {
        ++number;
        const Outcome outcome = batch::JsonLinesReport::outcome(row);
        QStringList sentences;
        for (const std::string& sentence : row.reports) sentences << oneLine(sentence);
        const QString reports = sentences.join(QLatin1Char('\n'));
        const QString file = QString::fromStdString(row.file);
        const QString output = row.output ? QString::fromStdString(*row.output) : QString();
        // The outcome's sort key is its enum value as an int, so sorting that column orders by
        // enumerator value rather than alphabetically.
        QList<QStandardItem*> cells{cell(QString::number(number), number), cell(file, file),
                                    cell(outcomeText(outcome), static_cast<int>(outcome)), cell(output, output),
                                    cell(reports, reports)};
        // Only rows not saved cleanly are coloured: a save with reports in dark orange, every
        // outcome other than Saved in dark red.
        if (outcome != Outcome::Saved) {
            const QColor colour = outcome == Outcome::SavedWithReports ? QColor(150, 90, 0) : QColor(Qt::darkRed);
            cells[kOutcome]->setForeground(QBrush(colour));
        }
        model_->appendRow(cells);
    }
    table_->setColumnWidth(kNumber, 36);
    table_->setColumnWidth(kFile, 220);
    table_->setColumnWidth(kOutcome, 130);
    table_->setColumnWidth(kOutput, 220);
    table_->resizeRowsToContents();
    count_->setText(QString::fromStdString(record_.countLine()));
}

void RunReportDialog::exportJsonLines() {
    // The listing's export and this one share the folder last exported to; a kept folder that
    // is gone opens the home folder.
    QString folder = QString::fromStdString(store_.read(ListingDialog::kLastExportFolderKey, ""));
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    const std::string path =
        dialogs_.saveFile("Export Report", "JSON Lines Files (*.jsonl)",
                          QDir(folder).filePath(QStringLiteral("last-run-report.jsonl")).toStdString());
    // An empty path from the save dialog ends the export with nothing written or remembered.
    if (path.empty()) return;
    const std::string text = record_.jsonLines();
    QFile file(QString::fromStdString(path));
    // The && chain stops at the first failure; a write of fewer bytes than the text holds counts
    // as failed, as does a failed flush.
    const bool written =
        file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
        file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) && file.flush();
    if (written) {
        // The folder is remembered only after a full write, as the absolute folder of the chosen
        // file, so the next export from either dialog opens there.
        store_.write(ListingDialog::kLastExportFolderKey, QFileInfo(file).absolutePath().toStdString());
        return;
    }
    boxes_.show("The report could not be written to \"" + path + "\": " + file.errorString().toStdString() + ".",
                "Export Report", app::Buttons::Ok, app::Icon::Exclamation);
}

}  // namespace qm::ui
