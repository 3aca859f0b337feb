/*
 * A table model and a dialog that read the page setup of each workbook in a path list and show one
 * row per worksheet. The constructor builds the table over a sorting proxy keyed on
 * ListingModel::kSortRole and schedules fill for when the event loop runs. fill calls readOne for
 * each path; readOne runs batch::listWorkbook on the offloader and asks for a password when a
 * workbook is refused without one. Each result is appended both to the model and to read_. Cancel
 * and Close only set cancelled_, which fill checks before starting the next workbook.
 * finishFilling enables Export, which writes read_ as CSV.
 */
#include "ui/listing_dialog.h"

#include <QBrush>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "app/error_report.h"
#include "auxiliary/paths.h"
#include "ui/screen_fit.h"
#include "workbook/error.h"

namespace qm::ui {

namespace {

// A report may break its sentence over lines; a table cell shows it on one.
QString oneLine(const std::string& text) { return QString::fromStdString(app::onOneLine(text)); }

// The last part of a path: what the file column shows of it.
QString fileNameOf(const QString& path) { return QString::fromStdString(aux::FileNameOfPath(path.toStdString())); }

}  // namespace

// Columns named "sheet" or ending in "_length" are marked numeric so they sort as numbers: 10 then
// comes after 9, not before it as text would.
ListingModel::ListingModel(QObject* parent) : QAbstractTableModel(parent) {
    for (const std::string& name : batch::listingColumnNames()) {
        const QString column = QString::fromStdString(name);
        names_ << column;
        numeric_.push_back(column == QLatin1String("sheet") || column.endsWith(QLatin1String("_length")));
    }
    // -1 when there is no "file" column, in which case no cell is shortened to a file name.
    fileColumn_ = static_cast<int>(names_.indexOf(QLatin1String("file")));
}

void ListingModel::append(const batch::ListedWorkbook& workbook) {
    std::vector<Row> added;
    // A failed workbook gives one row, marked unread, whose cells are all empty except the full
    // path under "file" and the failure sentence under "name".
    if (workbook.failure) {
        Row row{QStringList(), true};
        for (qsizetype k = 0; k < names_.size(); ++k) row.values << QString();
        row.values[names_.indexOf(QLatin1String("file"))] = QString::fromStdString(workbook.path);
        row.values[names_.indexOf(QLatin1String("name"))] = oneLine(*workbook.failure);
        added.push_back(std::move(row));
    }
    for (const batch::ListedSheet& sheet : workbook.sheets) {
        Row row;
        for (const std::string& value : batch::listingValues(sheet)) row.values << QString::fromStdString(value);
        added.push_back(std::move(row));
    }
    // A workbook with no sheets and no failure adds nothing; returning here avoids announcing an
    // empty insertion range.
    if (added.empty()) return;
    const int first = static_cast<int>(rows_.size());
    // Rows are announced before they are stored, as Qt requires: with 5 rows held and 3 added, the
    // range is 5..7.
    beginInsertRows({}, first, first + static_cast<int>(added.size()) - 1);
    for (Row& row : added) rows_.push_back(std::move(row));
    endInsertRows();
}

int ListingModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ListingModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(names_.size());
}

QVariant ListingModel::data(const QModelIndex& index, int role) const {
    // Indices outside the rows or columns give an empty QVariant for every role.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    const Row& row = rows_[static_cast<size_t>(index.row())];
    const QString& value = row.values[index.column()];
    switch (role) {
    case Qt::DisplayRole:
        // A workbook's folder is in its tool tip: the column has room for the file's name.
        return index.column() == fileColumn_ ? fileNameOf(value) : value;
    case Qt::ToolTipRole: return value;
    case kSortRole:
        // An unread workbook's empty numbers sort before every sheet's.
        if (numeric_[static_cast<size_t>(index.column())]) return value.isEmpty() ? qlonglong(-1) : value.toLongLong();
        return value;
    case Qt::ForegroundRole:
        if (row.unread) return QBrush(QColor(Qt::darkRed));
        return {};
    default: return {};
    }
}

QVariant ListingModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // Rows are numbered from 1 in the vertical header.
    if (orientation == Qt::Vertical) return section + 1;
    return section >= 0 && section < names_.size() ? QVariant(names_[section]) : QVariant();
}

ListingDialog::ListingDialog(std::vector<std::string> paths, batch::Offloader& offloader, app::Dialogs& dialogs,
                             app::MessageBoxes& boxes, app::SettingsStore& store, QWidget* parent)
    : QDialog(parent),
      paths_(std::move(paths)),
      offloader_(offloader),
      dialogs_(dialogs),
      boxes_(boxes),
      store_(store) {
    setObjectName(QStringLiteral("frmListing"));
    setWindowTitle(QStringLiteral("Current Headers and Footers"));
    resize(900, 420);

    model_ = new ListingModel(this);
    // The proxy reorders only the view. The model's rows, read_ and the export keep the list's
    // order.
    sorted_ = new QSortFilterProxyModel(this);
    sorted_->setSourceModel(model_);
    sorted_->setSortRole(ListingModel::kSortRole);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("tblListing"));
    table_->setModel(sorted_);
    table_->setSortingEnabled(true);
    // Until a header is clicked the rows stay in the list's order, sheet by sheet.
    table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setTextElideMode(Qt::ElideRight);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("prgListing"));
    progress_->setRange(0, static_cast<int>(paths_.size()));
    progress_->setValue(0);
    status_ = new QLabel(this);
    exportButton_ = new QPushButton(QStringLiteral("&Export CSV..."), this);
    exportButton_->setObjectName(QStringLiteral("cmdExportCsv"));
    exportButton_->setEnabled(false);  // until the reading has ended
    cancelButton_ = new QPushButton(QStringLiteral("&Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("cmdCancel"));
    auto* closeButton = new QPushButton(QStringLiteral("Close"), this);
    closeButton->setObjectName(QStringLiteral("cmdClose"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(progress_, 1);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(exportButton_);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_, 1);
    layout->addWidget(status_);
    layout->addLayout(buttons);

    // Cancel counts only while reading. Once cancelled it stays cancelled, and a click after the
    // reading has ended changes nothing.
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancelled_ = filling_ || cancelled_; });
    connect(exportButton_, &QPushButton::clicked, this, &ListingDialog::exportCsv);
    connect(closeButton, &QPushButton::clicked, this, &ListingDialog::reject);
    fitOnScreen(*this);
    // A zero-delay timer starts the reading only after the constructor returns and the dialog's
    // event loop runs, so the window can show before any workbook is read.
    QTimer::singleShot(0, this, &ListingDialog::fill);
}

void ListingDialog::fill() {
    // Events are handled while a workbook is read, so this guard stops a second call from starting
    // a nested reading loop; it also stops a repeat after the list is finished.
    if (filling_ || filled_) return;
    filling_ = true;
    // The dialog may be deleted while readOne handles events. Once that happens no member may be
    // touched, so the loop returns without finishing.
    QPointer<ListingDialog> alive(this);
    // Cancellation is checked before each workbook, so the workbook under way is always completed.
    for (size_t k = 0; k < paths_.size() && !cancelled_; ++k) {
        const std::string& path = paths_[k];
        status_->setText(QStringLiteral("Reading %1").arg(QString::fromStdString(path)));
        std::optional<batch::ListedWorkbook> one = readOne(path);
        if (!alive || !one) return;
        batch::ListedWorkbook listed = std::move(*one);
        model_->append(listed);
        // Fitting the columns after the first workbook keeps the table readable during the
        // reading; finishFilling fits them again at the end.
        if (k == 0) fitColumns();
        read_.push_back(std::move(listed));
        // The bar's range is the number of paths, so after workbook k its value is k+1.
        progress_->setValue(static_cast<int>(k + 1));
    }
    finishFilling();
}

std::optional<batch::ListedWorkbook> ListingDialog::readOne(const std::string& path) {
    QPointer<ListingDialog> alive(this);
    // The window's events, the Cancel button's click among them, are handled while the worker
    // reads; the passwords go with it, since the dialog may be closed meanwhile.
    batch::ListedWorkbook listed{path, {}, std::nullopt};
    // The offloaded task holds its own reference to the password set, which keeps the set alive
    // even if the dialog goes away first.
    const auto read = [&](std::shared_ptr<const wb::Passwords> passwords) {
        offloader_.run([&, passwords] { listed.sheets = batch::listWorkbook(path, passwords.get()); });
    };
    try {
        try {
            // The first attempt uses only the passwords kept so far in this listing.
            read(passwords_);
        } catch (const wb::Error& e) {
            // Any error other than a password refusal, or any error after the dialog is gone, is
            // rethrown and becomes the workbook's failure row below.
            if (!alive || !batch::RefusedForPassword(e)) throw;
            // Once the dialog is gone, the ask callback returns an empty answer. A retry reads
            // with only the password just given, and a password the user asked to keep is added to
            // passwords_ for later workbooks.
            const bool opened = batch::OpenWithAskedPassword(
                [&](bool again) { return alive ? dialogs_.askPassword(path, again) : app::PasswordAnswer{}; },
                [&](const wb::Passwords& given) { read(std::make_shared<const wb::Passwords>(given)); },
                [&](const std::string& password) {
                    if (alive) passwords_->add(password);
                });
            // If no password opens the workbook, the original refusal is rethrown.
            if (!opened) throw;
        }
    } catch (const std::exception& e) {
        // Every std::exception, rethrown ones included, replaces the result with a failure row
        // that holds no sheets.
        listed = {path, {}, std::string(e.what())};
    }
    // Empty tells fill that the dialog is gone and it must stop.
    if (!alive) return std::nullopt;
    return listed;
}

void ListingDialog::fitColumns() {
    QHeaderView* header = table_->horizontalHeader();
    table_->resizeColumnsToContents();
    // A long text does not push the other columns out of sight; a column's name is shown whole.
    const int widest = std::max(kWidestColumn, header->fontMetrics().averageCharWidth() * 40);
    for (int c = 0; c < model_->columnCount(); ++c)
        header->resizeSection(c, std::max(header->sectionSizeHint(c), std::min(header->sectionSize(c), widest)));
}

void ListingDialog::finishFilling() {
    fitColumns();
    filling_ = false;
    filled_ = true;
    cancelButton_->setEnabled(false);
    exportButton_->setEnabled(true);
    const int total = static_cast<int>(paths_.size());
    const int read = static_cast<int>(read_.size());
    // read_ includes workbooks that failed, so "read" counts every workbook processed, not only
    // those opened.
    status_->setText(cancelled_ ? QStringLiteral("Cancelled: %1 of %2 workbooks read.").arg(read).arg(total)
                                : QStringLiteral("%1 of %2 workbooks read.").arg(read).arg(total));
    // Emitted whether the reading completed or was cancelled.
    emit filled();
}

void ListingDialog::reject() {
    // Closing stops the reading after the workbook under way.
    cancelled_ = cancelled_ || filling_;
    QDialog::reject();
}

void ListingDialog::exportCsv() {
    // A kept folder that is gone opens the home folder, as the other file dialogs do.
    QString folder = QString::fromStdString(store_.read(kLastExportFolderKey, ""));
    // A kept folder that is missing or is not a directory falls back to the home folder.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    const std::string path =
        dialogs_.saveFile("Export CSV", "CSV Files (*.csv)",
                          QDir(folder).filePath(QStringLiteral("headers-and-footers.csv")).toStdString());
    // An empty path means the save dialog was cancelled.
    if (path.empty()) return;
    // The CSV covers read_, failed workbooks included, in reading order, whatever sorting the
    // table shows.
    const std::string text = batch::listingText(read_, batch::ListFormat::Csv);
    QFile file(QString::fromStdString(path));
    // Opening, writing every byte and flushing must all succeed; the first step that fails skips
    // the rest.
    const bool written =
        file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
        file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) && file.flush();
    if (written) {
        // The folder is remembered only after a successful write.
        store_.write(kLastExportFolderKey, QFileInfo(file).absolutePath().toStdString());
        return;
    }
    boxes_.show("The listing could not be written to \"" + path + "\": " + file.errorString().toStdString() + ".",
                "Export CSV", app::Buttons::Ok, app::Icon::Exclamation);
}

}  // namespace qm::ui
