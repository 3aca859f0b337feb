#include "ui/file_list_view.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include <stdexcept>
#include <utility>

#include "ui/pointer.h"

namespace qm::ui {

FileListView::FileListView(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("ListView1"));
    setColumnCount(1);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows never leave the list by the view's own drag; they move by the exchange below.
    setDragEnabled(false);
    loadDragPointer(QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kDragPointerFile));
}

void FileListView::appendRow(const QString& path) { addTopLevelItem(new QTreeWidgetItem(QStringList{path})); }

int FileListView::rowCount() const { return topLevelItemCount(); }

std::string FileListView::rowText(int row) const {
    const int rows = topLevelItemCount();
    if (row < 1 || row > rows)
        throw std::out_of_range("The file list has no row " + std::to_string(row) + "; it holds " +
                                std::to_string(rows) + (rows == 1 ? " row." : " rows."));
    return topLevelItem(row - 1)->text(0).toStdString();
}

void FileListView::clearRows() { clear(); }

bool FileListView::removeSelectedRow() {
    if (busy()) return false;
    if (topLevelItemCount() == 0) return false;
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.isEmpty()) return false;
    delete takeTopLevelItem(indexOfTopLevelItem(selected.first()));
    clearSelection();
    return true;
}

bool FileListView::loadDragPointer(const QString& path) {
    dragCursor_ = loadCursorFile(path);
    return dragCursor_.has_value();
}

void FileListView::setDropHandlers(std::function<bool(const QMimeData*)> accepts,
                                   std::function<void(const QMimeData*)> drop) {
    acceptsDrop_ = std::move(accepts);
    drop_ = std::move(drop);
    setAcceptDrops(acceptsDrop_ && drop_);
    viewport()->setAcceptDrops(acceptsDrop_ && drop_);
    setDropIndicatorShown(false);
}

// The view's own drop handling (rows moved between models, the drop indicator) stays out: a
// drop either is the window's or shows the no-drop effect.
void FileListView::dragEnterEvent(QDragEnterEvent* event) {
    if (takesDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void FileListView::dragMoveEvent(QDragMoveEvent* event) {
    if (takesDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void FileListView::dropEvent(QDropEvent* event) {
    if (!takesDrop(event->mimeData()) || !drop_) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    drop_(event->mimeData());
}

int FileListView::dragRow() const { return dragRow_.isValid() ? dragRow_.row() + 1 : 0; }

void FileListView::keyPressEvent(QKeyEvent* event) {
    // Only the Delete key removes, whatever the shift state; the other keys keep their usual
    // meaning for moving through the list.
    if (event->key() == Qt::Key_Delete) {
        removeSelectedRow();
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void FileListView::mouseDoubleClickEvent(QMouseEvent* event) {
    removeSelectedRow();
    event->accept();
}

void FileListView::mousePressEvent(QMouseEvent* event) {
    // The view selects the pressed row first; that row is the one a drag moves.
    QTreeWidget::mousePressEvent(event);
    dragArmed_ = true;
    if (QTreeWidgetItem* row = itemAt(event->position().toPoint())) {
        dragRow_ = indexFromItem(row);
        if (dragCursor_) setCursor(*dragCursor_);
    }
}

void FileListView::mouseMoveEvent(QMouseEvent* event) {
    // While armed the moves are the drag's alone: the view's own selection dragging and
    // automatic scrolling stay out of it.
    if (!dragArmed_) {
        QTreeWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    QTreeWidgetItem* hover = itemAt(at);
    QTreeWidgetItem* dragged = dragRow_.isValid() ? itemFromIndex(dragRow_) : nullptr;
    if (!hover || !dragged) return;
    if (hover->text(0) == dragged->text(0)) return;

    const QString kept = dragged->text(0);
    dragged->setText(0, hover->text(0));
    hover->setText(0, kept);
    setCurrentItem(hover);
    dragRow_ = indexFromItem(hover);
    scrollNear(hover, at.y());
}

void FileListView::mouseReleaseEvent(QMouseEvent* event) {
    dragArmed_ = false;
    unsetCursor();
    QTreeWidget::mouseReleaseEvent(event);
}

// With the pointer within one row's height of the top of the visible rows, the row above
// comes into view; near the bottom, the row below. So a row dragged to an edge keeps going.
void FileListView::scrollNear(QTreeWidgetItem* row, int pointerY) {
    const int rowHeight = visualItemRect(row).height();
    const int position = indexOfTopLevelItem(row);
    if (pointerY < rowHeight && position > 0) scrollToItem(topLevelItem(position - 1), EnsureVisible);
    if (pointerY >= viewport()->height() - rowHeight && position < topLevelItemCount() - 1)
        scrollToItem(topLevelItem(position + 1), EnsureVisible);
}

}  // namespace qm::ui
