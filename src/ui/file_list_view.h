// ListView1, the file list: one row per workbook path, in processing order. Rows are removed
// with the Delete key or a double-click, and reordered by dragging: a row travels with the
// pointer by exchanging texts with the rows it passes. While the window shows its busy
// pointer no row is removed. Files and folders dropped from outside are handed to the window.
#pragma once

#include <QCursor>
#include <QPersistentModelIndex>
#include <QString>
#include <QTreeWidget>

#include <functional>
#include <optional>
#include <string>

#include "auxiliary/row_list.h"

class QMimeData;

namespace qm::ui {

class FileListView : public QTreeWidget, public aux::RowList {
    Q_OBJECT
public:
    // The drag pointer's side file in the program folder.
    static constexpr const char* kDragPointerFile = "drag.ico";

    explicit FileListView(QWidget* parent = nullptr);

    // A new row after the last one.
    void appendRow(const QString& path);
    int rowCount() const override;
    // The path in row `row` (1-based); std::out_of_range for a row the list does not have.
    std::string rowText(int row) const override;
    void clearRows();

    // Asks the window whether it shows its busy pointer. Without a query the list is never busy.
    void setBusyQuery(std::function<bool()> busy) { busy_ = std::move(busy); }
    bool busy() const { return busy_ && busy_(); }

    // Removes the selected row unless the window is busy, the list is empty or no row is
    // selected. No row is selected afterwards. True when a row went.
    bool removeSelectedRow();

    // Drops from outside: `accepts` tells whether dragged data may be dropped (otherwise the
    // drag shows the no-drop effect), `drop` takes what was dropped. Without them the list
    // takes no drop.
    void setDropHandlers(std::function<bool(const QMimeData*)> accepts, std::function<void(const QMimeData*)> drop);

    // The pointer shown over the list while a row is dragged, from an icon or cursor file.
    // Missing or unreadable: false, and a drag leaves the list's pointer as it is.
    bool loadDragPointer(const QString& path);
    bool hasDragPointer() const { return dragCursor_.has_value(); }

    // Drag state: armed from a press on the list until the release; the drag row is the row
    // pressed last (1-based), 0 when there is none or it has been removed since.
    bool dragArmed() const { return dragArmed_; }
    int dragRow() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void scrollNear(QTreeWidgetItem* row, int pointerY);

    bool takesDrop(const QMimeData* data) const { return acceptsDrop_ && acceptsDrop_(data); }

    std::function<bool()> busy_;
    std::function<bool(const QMimeData*)> acceptsDrop_;
    std::function<void(const QMimeData*)> drop_;
    std::optional<QCursor> dragCursor_;
    bool dragArmed_ = false;
    // Follows its row while rows before it come and go; invalid once the row is removed.
    QPersistentModelIndex dragRow_;
};

}  // namespace qm::ui
