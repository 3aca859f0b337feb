// The file list: rows, removal by the Delete key and double-click, the window's busy mark,
// the drag that reorders rows by exchanging texts, scrolling at the list's edges, Clear List,
// and the exact row lookup.
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "auxiliary/row_list.h"
#include "support/recording_reporter.h"
#include "ui/file_list_view.h"
#include "ui/form1.h"
#include "ui/pointer.h"

using qm::ui::FileListView;
using qm::ui::Form1;
using qm::ui::Pointer;

namespace {

// Goes through the list's own rowCount and 1-based rowText rather than the tree items, so the
// texts compared are the ones other code reads.
QStringList rowsOf(const FileListView& list) {
    QStringList rows;
    for (int row = 1; row <= list.rowCount(); ++row) rows << QString::fromStdString(list.rowText(row));
    return rows;
}

// 1-based; 0 when no row is selected.
int selectedRow(const FileListView& list) {
    // The list uses single selection, so there is at most one item here; indexOfTopLevelItem
    // counts from 0, hence the +1.
    const QList<QTreeWidgetItem*> selected = list.selectedItems();
    return selected.isEmpty() ? 0 : list.indexOfTopLevelItem(selected.first()) + 1;
}

void fill(FileListView& list, const QStringList& rows) {
    for (const QString& row : rows) list.appendRow(row);
}

// Row numbers are 1-based, so row 3 is top-level item 2. The centre of its visual rectangle is in
// viewport coordinates, which is where play and the tests send their mouse events.
QPoint rowPoint(const FileListView& list, int row) { return list.visualItemRect(list.topLevelItem(row - 1)).center(); }

// A point of the item area below the last row.
QPoint emptyPoint(const FileListView& list) {
    // x = 10, three pixels above the viewport's bottom edge. qFatal stops the whole run if a row
    // covers that point, so callers must leave room below the rows.
    const QPoint at(10, list.viewport()->height() - 3);
    if (list.itemAt(at)) qFatal("The rows fill the list; there is no empty space below them.");
    return at;
}

void sendMove(QWidget* widget, QPoint at, Qt::MouseButtons held) {
    // Built by hand so that the held buttons given by the caller reach the list's move handling.
    // The changed button is NoButton because a move changes no button. The global position comes
    // from mapToGlobal.
    QMouseEvent move(QEvent::MouseMove, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::NoButton, held,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// The mouse button held down between steps, also from one script to the next.
Qt::MouseButtons held = Qt::NoButton;
// The point of the previous step. A step with no number, such as "r", uses it, so "m2 r" releases
// over row 2. Steps s and k also set it. init resets it and held before each test function.
QPoint last(5, 5);

// Plays a script of mouse and key steps on the list, separated by blanks:
//   p<n> press on row n, p- press below the rows, m<n> / m- move there, r release where the
//   pointer is, s<n> select row n without the mouse, k the Delete key.
void play(FileListView& list, const QString& script) {
    // The list's mouse steps go to the viewport, which receives the mouse events of an item view.
    // Only the key step goes to the list itself.
    QWidget* items = list.viewport();
    // SkipEmptyParts drops the empty pieces that doubled blanks would make, so step[0] below
    // always exists.
    for (const QString& step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString where = step.mid(1);
        // "p3" gives the centre of row 3, "m-" the empty point below the rows, and a bare "r" the
        // point of the step before.
        const QPoint at = where == QLatin1String("-") ? emptyPoint(list)
                          : where.isEmpty()           ? last
                                                      : rowPoint(list, where.toInt());
        switch (step[0].toLatin1()) {
        case 'p':
            QTest::mousePress(items, Qt::LeftButton, Qt::NoModifier, at);
            // Remembered so that later m steps report the left button as held, as in a real drag,
            // until an r step clears it.
            held = Qt::LeftButton;
            break;
        case 'm': sendMove(items, at, held); break;
        case 'r':
            QTest::mouseRelease(items, Qt::LeftButton, Qt::NoModifier, at);
            held = Qt::NoButton;
            break;
        // Selects through setCurrentItem without any press, so the drag state is left untouched.
        // This lets a script change the selection before a k step.
        case 's': list.setCurrentItem(list.topLevelItem(where.toInt() - 1)); break;
        case 'k': QTest::keyClick(&list, Qt::Key_Delete); break;
        // QFAIL returns from play, so any steps after a bad one are not played.
        default: QFAIL(qPrintable(QStringLiteral("bad step ") + step));
        }
        last = at;
    }
}

// Counts how it is read.
class CountingRows : public qm::aux::RowList {
public:
    // Serves rows from a vector and counts the reads of each kind, so the test can see how
    // ListHasItem walks a RowList.
    explicit CountingRows(std::vector<std::string> rows) : rows_(std::move(rows)) {}
    int rowCount() const override {
        // The counters are mutable because the overrides are const.
        ++countReads;
        return static_cast<int>(rows_.size());
    }
    std::string rowText(int row) const override {
        ++textReads;
        // Rows are 1-based here too; vector::at throws for row 0 or a row past the end instead of
        // reading outside the vector.
        return rows_.at(static_cast<std::size_t>(row - 1));
    }
    mutable int countReads = 0;
    mutable int textReads = 0;

private:
    std::vector<std::string> rows_;
};

}  // namespace

class FileListViewTest : public QObject {
    Q_OBJECT

private:
    // The list sits in a window of its own, as it sits in the main window.
    std::unique_ptr<QWidget> window_;
    // Owned by window_ through the Qt parent, so it goes away with the window; the pointer only
    // refers to it.
    FileListView* list_ = nullptr;

    // Moves and sizes the window before showing it. The wait for exposure makes row rectangles and
    // hit tests reflect the real layout before any events are sent.
    void showList(QSize size = QSize(300, 200), QPoint at = QPoint(20, 20)) {
        window_->move(at);
        resizeList(size);
        list_->viewport()->setMouseTracking(true);  // as in the main window: moves without a button arrive too
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
    void resizeList(QSize size) {
        // The window is 20 pixels larger each way, so a 300 by 200 list at (10, 10) sits in a 320
        // by 220 window with a 10-pixel margin.
        window_->resize(size + QSize(20, 20));
        list_->setGeometry(QRect(QPoint(10, 10), size));
    }

private slots:
    // Runs before every test function, including each data row, so each one gets a fresh, empty
    // list. The globals of play are reset because a script may only rely on state from earlier
    // scripts in the same function.
    void init() {
        window_ = std::make_unique<QWidget>();
        list_ = new FileListView(window_.get());
        held = Qt::NoButton;
        last = QPoint(5, 5);
    }
    void cleanup() {
        // Deleting the window deletes the list too, so list_ is cleared to avoid keeping a
        // dangling pointer.
        window_.reset();
        list_ = nullptr;
    }

    void rows() {
        QCOMPARE(list_->objectName(), QStringLiteral("ListView1"));
        QCOMPARE(list_->columnCount(), 1);
        QVERIFY(!list_->rootIsDecorated());
        QCOMPARE(list_->selectionMode(), QAbstractItemView::SingleSelection);
        QVERIFY(!list_->dragEnabled());
        QCOMPARE(list_->rowCount(), 0);

        // Appended in order, duplicates kept, texts exactly as given.
        const QStringList paths = {QStringLiteral("/data/b.xlsx"), QStringLiteral("/data/a.xlsx"),
                                   QStringLiteral("/data/b.xlsx"), QStringLiteral(" /data/Ärger  .xlsm")};
        fill(*list_, paths);
        QCOMPARE(rowsOf(*list_), paths);
        // Four rows are present, so row 5 must throw out_of_range, and the message must name the
        // row.
        try {
            list_->rowText(5);
            QFAIL("no failure for a row after the last");
        } catch (const std::out_of_range& failure) {
            QVERIFY2(QString::fromUtf8(failure.what()).contains(QStringLiteral("no row 5")), failure.what());
        }
        // After clearRows, appending starts again at row 1.
        list_->clearRows();
        QCOMPARE(list_->rowCount(), 0);
        list_->appendRow(QStringLiteral("/data/c.xlsx"));
        QCOMPARE(rowsOf(*list_), QStringList{QStringLiteral("/data/c.xlsx")});
    }

    // Delete key and double-click remove the selected row; other keys, an empty list, no
    // selection and the busy mark leave the rows alone.
    void removal_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("select");  // 0: none
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("after");
        const QStringList abc = {"A", "B", "C"};
        auto row = [](const char* tag, QStringList rows, int select, bool busy, const char* action, QStringList after) {
            QTest::newRow(tag) << rows << select << busy << QString::fromLatin1(action) << after;
        };
        row("Delete", abc, 2, false, "Delete", {"A", "C"});
        row("Delete on the last row", abc, 3, false, "Delete", {"A", "B"});
        row("Shift+Delete", abc, 1, false, "Shift+Delete", {"B", "C"});
        row("keypad Delete", abc, 1, false, "Keypad Delete", {"B", "C"});
        row("Backspace", abc, 2, false, "Backspace", abc);
        row("full stop (character 46)", abc, 2, false, "Period", abc);
        row("a letter", abc, 2, false, "X", abc);
        row("double-click", abc, 3, false, "double-click", {"A", "B"});
        row("Delete, nothing selected", abc, 0, false, "Delete", abc);
        row("Delete, empty list", {}, 0, false, "Delete", {});
        row("double-click, empty list", {}, 0, false, "double-click", {});
        row("Delete while busy", abc, 2, true, "Delete", abc);
        row("double-click while busy", abc, 2, true, "double-click", abc);
        row("one of two equal rows", {"/d/a.xlsx", "/d/a.xlsx"}, 2, false, "Delete", {"/d/a.xlsx"});
    }
    void removal() {
        QFETCH(QStringList, rows);
        QFETCH(int, select);
        QFETCH(bool, busy);
        QFETCH(QString, action);
        QFETCH(QStringList, after);
        showList();
        fill(*list_, rows);
        // The busy flag is captured by value; the list asks the query at the time of each key or
        // click.
        list_->setBusyQuery([busy] { return busy; });
        QWidget* items = list_->viewport();

        if (action == QLatin1String("double-click")) {
            // As the system delivers it: press, release, double-click, release.
            const QPoint at = select ? rowPoint(*list_, select) : emptyPoint(*list_);
            // The first click selects the row; with select 0 the click falls below the rows and
            // selects nothing, which the comparison then checks.
            QTest::mouseClick(items, Qt::LeftButton, Qt::NoModifier, at);
            QCOMPARE(selectedRow(*list_), select);
            QTest::mouseDClick(items, Qt::LeftButton, Qt::NoModifier, at);
            // Ends the sequence named above with the release that follows a double-click.
            QTest::mouseRelease(items, Qt::LeftButton, Qt::NoModifier, at);
        } else {
            // In single selection mode, setCurrentItem also selects the row.
            if (select) list_->setCurrentItem(list_->topLevelItem(select - 1));
            QCOMPARE(selectedRow(*list_), select);
            // Each action string matches at most one of these branches.
            if (action == QLatin1String("Delete")) QTest::keyClick(list_, Qt::Key_Delete);
            if (action == QLatin1String("Shift+Delete")) QTest::keyClick(list_, Qt::Key_Delete, Qt::ShiftModifier);
            if (action == QLatin1String("Keypad Delete")) QTest::keyClick(list_, Qt::Key_Delete, Qt::KeypadModifier);
            if (action == QLatin1String("Backspace")) QTest::keyClick(list_, Qt::Key_Backspace);
            if (action == QLatin1String("Period")) QTest::keyClick(list_, Qt::Key_Period);
            if (action == QLatin1String("X")) QTest::keyClick(list_, Qt::Key_X);
        }
        QCOMPARE(rowsOf(*list_), after);
        // Once a row has been removed, no row remains selected.
        if (after.size() < rows.size()) QCOMPARE(selectedRow(*list_), 0);
    }

    // Rows hold only their text, so a dragged row travels by exchanging texts with the rows
    // the pointer reaches.
    void drag_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("after");
        // A value of -1 skips the selection check.
        QTest::addColumn<int>("selected");  // -1: left to the view (no exchange defines it)
        auto row = [](const char* tag, QStringList rows, const char* script, QStringList after, int selected) {
            QTest::newRow(tag) << rows << QString::fromLatin1(script) << after << selected;
        };
        // Pressing C at row 3 and moving to row 2 exchanges rows 3 and 2 (A C B D E). Moving to
        // row 1 exchanges rows 2 and 1, giving C A B D E, with row 1 selected.
        row("C up onto B, then A", {"A", "B", "C", "D", "E"}, "p3 m2 m1 r", {"C", "A", "B", "D", "E"}, 1);
        row("down the list", {"A", "B", "C", "D"}, "p1 m2 m3 m4 r", {"B", "C", "D", "A"}, 4);
        // The expected result is what exchanging rows 1 and 3 gives: while the pointer is over the
        // equal row 2, the dragged row stays at row 1.
        row("equal row passed over", {"A", "A", "B"}, "p1 m2 m3 r", {"B", "A", "A"}, 3);
        // The texts differ only in letter case, yet they count as different, so the exchange takes
        // place.
        row("equal texts, exact", {"a.xlsx", "A.xlsx", "b.xlsx"}, "p1 m2 r", {"A.xlsx", "a.xlsx", "b.xlsx"}, 2);
        // The move from row 1 straight to row 3 exchanges those two rows only; B stays where it
        // is.
        row("a jump exchanges two rows", {"A", "B", "C", "D"}, "p1 m3 r", {"C", "B", "A", "D"}, 3);
        // m3 gives A C B, m2 gives A B C back, and m1 gives B A C, with the dragged row ending at
        // row 1.
        row("down and back up", {"A", "B", "C"}, "p2 m3 m2 m1 r", {"B", "A", "C"}, 1);
        row("below the rows: nothing", {"A", "B", "C"}, "p1 m- m- r", {"A", "B", "C"}, 1);
        row("after the release: nothing", {"A", "B", "C"}, "p1 r m3 m2", {"A", "B", "C"}, 1);
        // After "p1 r" the drag row stays 1. The press below the rows arms the drag with it, so m2
        // gives B A C and m3 gives B C A.
        row("press below the rows moves the row clicked last", {"A", "B", "C"}, "p1 r p- m2 m3 r", {"B", "C", "A"}, 3);
        // B is removed, and the later moves over rows 1 and 2 exchange nothing.
        row("drag row removed since", {"A", "B", "C"}, "p2 r k p- m1 m2 r", {"A", "C"}, -1);
        // C is at row 3 when A at row 1 is deleted. C moves up to row 2, so m1 exchanges rows 2
        // and 1, giving C B D.
        row("drag row follows when a row before it goes", {"A", "B", "C", "D"}, "p3 r s1 k p- m1 r", {"C", "B", "D"},
            1);
    }
    void drag() {
        QFETCH(QStringList, rows);
        QFETCH(QString, script);
        QFETCH(QStringList, after);
        QFETCH(int, selected);
        showList();
        fill(*list_, rows);
        play(*list_, script);
        QCOMPARE(rowsOf(*list_), after);
        if (selected >= 0) QCOMPARE(selectedRow(*list_), selected);
        // Every script here ends with a release or was released earlier, so no drag may stay
        // armed.
        QVERIFY(!list_->dragArmed());
    }

    void dragState() {
        showList();
        fill(*list_, {"A", "B", "C"});
        QCOMPARE(list_->dragRow(), 0);
        play(*list_, QStringLiteral("p2"));
        QVERIFY(list_->dragArmed());
        QCOMPARE(list_->dragRow(), 2);
        play(*list_, QStringLiteral("m3 r"));
        QVERIFY(!list_->dragArmed());
        QCOMPARE(list_->dragRow(), 3);  // outlives the release
        play(*list_, QStringLiteral("p-"));
        QVERIFY(list_->dragArmed());
        // A press below the rows arms the drag but keeps the remembered row.
        QCOMPARE(list_->dragRow(), 3);
        play(*list_, QStringLiteral("r"));
        list_->clearRows();
        // Clearing the rows also forgets the drag row.
        QCOMPARE(list_->dragRow(), 0);
    }

    // The drag pointer comes from "drag.ico" in the program folder (the build draws it there);
    // the release gives the list back its arrow. Without a readable file the pointer stays.
    void dragPointer() {
        // The list was built in init, so the pointer file must already have been read at
        // construction.
        QVERIFY2(list_->hasDragPointer(), "drag.ico is missing or unreadable beside the program");
        const std::optional<QCursor> file =
            qm::ui::loadCursorFile(QCoreApplication::applicationDirPath() + QStringLiteral("/drag.ico"));
        QVERIFY(file);
        QCOMPARE(file->pixmap().size(), QSize(32, 32));
        QCOMPARE(file->hotSpot(), QPoint(0, 0));
        const QImage picture = file->pixmap().toImage();
        QCOMPARE(picture.pixelColor(0, 0).alpha(), 255);  // the tip is where the hot spot is
        // The top-right corner is fully transparent.
        QCOMPARE(picture.pixelColor(31, 0).alpha(), 0);

        showList();
        fill(*list_, {"A", "B"});
        play(*list_, QStringLiteral("p1"));
        // WA_SetCursor is set while a cursor has been set on the widget itself; the pressed drag
        // shows the file's picture.
        QVERIFY(list_->testAttribute(Qt::WA_SetCursor));
        QCOMPARE(list_->cursor().shape(), Qt::BitmapCursor);
        QCOMPARE(list_->cursor().pixmap().toImage(), file->pixmap().toImage());
        play(*list_, QStringLiteral("m2 r"));
        // The release unsets the cursor, which clears the attribute and gives back the arrow.
        QVERIFY(!list_->testAttribute(Qt::WA_SetCursor));
        QCOMPARE(list_->cursor().shape(), Qt::ArrowCursor);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile broken(dir.filePath(QStringLiteral("drag.ico")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not an icon");
        broken.close();
        // A missing file and a file holding no icon both make loadDragPointer return false. After
        // that, a press sets no cursor on the list.
        for (const QString& path : {dir.filePath(QStringLiteral("missing.ico")), broken.fileName()}) {
            QVERIFY(!list_->loadDragPointer(path));
            play(*list_, QStringLiteral("p1"));
            QVERIFY(!list_->testAttribute(Qt::WA_SetCursor));
            play(*list_, QStringLiteral("m2 r"));
        }
        QCOMPARE(rowsOf(*list_), (QStringList{"B", "A"}));  // three exchanges: the drag works the same
    }

    // After an exchange within one row's height of the top or bottom of the visible rows, the
    // next row in that direction comes into view; in between nothing scrolls. Where the
    // window stands on the screen plays no part.
    void scrollAtEdges_data() {
        QTest::addColumn<int>("windowY");
        QTest::addColumn<QString>("edge");
        for (int y : {0, 420})
            for (const char* edge : {"top", "middle", "bottom"})
                QTest::addRow("%s, window at %d", edge, y) << y << QString::fromLatin1(edge);
    }
    void scrollAtEdges() {
        QFETCH(int, windowY);
        QFETCH(QString, edge);
        QStringList rows;
        // Numbers are padded to two digits, so the rows run from "book 01" to "book 40".
        for (int n = 1; n <= 40; ++n) rows << QStringLiteral("/data/book %1.xlsx").arg(n, 2, 10, QLatin1Char('0'));
        fill(*list_, rows);
        showList(QSize(300, 200), QPoint(20, windowY));
        const int rowHeight = list_->visualItemRect(list_->topLevelItem(0)).height();
        QVERIFY(rowHeight > 0);
        // Eight and a half rows visible.
        resizeList(QSize(300, list_->height() - list_->viewport()->height() + rowHeight * 8 + rowHeight / 2));
        // Lets the resize take effect before scrolling, so that scrollToItem works on the new
        // viewport height.
        QApplication::processEvents();
        // Item 15 is row 16, which is put at the top.
        list_->scrollToItem(list_->topLevelItem(15), QAbstractItemView::PositionAtTop);
        QWidget* items = list_->viewport();
        auto fullyVisible = [&](int row) {
            return items->rect().contains(list_->visualItemRect(list_->topLevelItem(row - 1)));
        };
        // The item one pixel below the viewport's top edge is the top visible row.
        const int top = list_->indexOfTopLevelItem(list_->itemAt(QPoint(5, 1))) + 1;
        QCOMPARE(top, 16);
        const int scrolled = list_->verticalScrollBar()->value();

        int from = 0, to = 0, comesIntoView = 0;
        QPoint at;
        if (edge == QLatin1String("top")) {
            // Drags row 17 onto row 16, which lies within one row height of the top, so row 15
            // should come into view.
            from = top + 1, to = top, comesIntoView = top - 1;
            at = rowPoint(*list_, to);
            QVERIFY(at.y() < rowHeight);
        } else if (edge == QLatin1String("bottom")) {
            // Two pixels above the viewport's bottom edge lies the half-shown last row. With row
            // 16 at the top, that is row 24, so row 23 is dragged onto it and row 25 should
            // appear.
            at = QPoint(5, items->height() - 2);
            to = list_->indexOfTopLevelItem(list_->itemAt(at)) + 1;
            from = to - 1, comesIntoView = to + 1;
        } else {
            // Rows 19 and 20 lie more than a row height from both edges, which the check below
            // confirms.
            from = top + 3, to = top + 4;
            at = rowPoint(*list_, to);
            QVERIFY(at.y() >= rowHeight && at.y() < items->height() - rowHeight);
        }
        // Before the drag, the row that should appear is not yet fully visible, so the later check
        // proves that scrolling happened.
        if (comesIntoView) QVERIFY(!fullyVisible(comesIntoView));
        QTest::mousePress(items, Qt::LeftButton, Qt::NoModifier, rowPoint(*list_, from));
        sendMove(items, at, Qt::LeftButton);
        QTest::mouseRelease(items, Qt::LeftButton, Qt::NoModifier, at);

        QCOMPARE(QString::fromStdString(list_->rowText(to)), rows[from - 1]);  // the exchange happened
        if (comesIntoView)
            QVERIFY(fullyVisible(comesIntoView));
        else
            QCOMPARE(list_->verticalScrollBar()->value(), scrolled);
    }

    void scrollOnlyAfterAnExchange() {
        // All rows hold the same text, so the move from the pressed row to the top row exchanges
        // nothing, and the top edge must not scroll.
        fill(*list_, QStringList(40, QStringLiteral("/data/same.xlsx")));
        showList(QSize(300, 150));
        list_->scrollToItem(list_->topLevelItem(20), QAbstractItemView::PositionAtTop);
        const int scrolled = list_->verticalScrollBar()->value();
        QWidget* items = list_->viewport();
        const QPoint topRow(5, 2);
        QTest::mousePress(items, Qt::LeftButton, Qt::NoModifier, topRow + QPoint(0, 20));
        sendMove(items, topRow, Qt::LeftButton);
        QTest::mouseRelease(items, Qt::LeftButton, Qt::NoModifier, topRow);
        QCOMPARE(list_->verticalScrollBar()->value(), scrolled);
    }

    void listHasItem_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        const QStringList rows = {"/data/a.xlsx", "/data/Ärger.xlsm", "/data/b.xls"};
        auto row = [](const char* tag, QStringList rows, const char* text, bool found) {
            QTest::newRow(tag) << rows << QString::fromUtf8(text) << found;
        };
        row("first row", rows, "/data/a.xlsx", true);
        row("last row", rows, "/data/b.xls", true);
        // The match is exact: no case folding, here or beyond ASCII, no trimming of blanks, and no
        // prefix matching.
        row("letter case", rows, "/data/A.xlsx", false);
        row("letter case beyond ASCII", rows, "/data/ärger.xlsm", false);
        row("trailing blank", rows, "/data/a.xlsx ", false);
        row("part of a row", rows, "/data/a.xls", false);
        row("empty list", {}, "/data/a.xlsx", false);
    }
    void listHasItem() {
        QFETCH(QStringList, rows);
        QFETCH(QString, text);
        QFETCH(bool, found);
        std::vector<std::string> plain;
        for (const QString& row : rows) plain.push_back(row.toStdString());
        CountingRows counting(plain);
        QCOMPARE(qm::aux::ListHasItem(counting, text.toStdString()), found);
        // The row count is read once, not once per row checked.
        QCOMPARE(counting.countReads, 1);
        QCOMPARE(counting.textReads, int(rows.size()));  // every row, also after a match

        fill(*list_, rows);
        // The same lookup then runs on the real list, with the same expected result.
        QCOMPARE(qm::aux::ListHasItem(*list_, text.toStdString()), found);
    }

    // In the window: the busy pointer blocks removal and Clear List but not the drag, and a
    // move over the list puts the window's pointer back to default unless it is busy.
    void inTheWindow() {
        Form1 window;
        qm::test::RecordingReporter reporter;
        // Collects any errors the window reports; the last check requires none.
        window.setErrorReporter(&reporter);
        // The width 467 is checked again after Clear List.
        window.addListColumn(QStringLiteral("Excel File(s)"), 467);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        FileListView* list = window.listView();
        // The list is found by its object name and is the same widget the window hands out.
        QCOMPARE(window.findChild<FileListView*>(QStringLiteral("ListView1")), list);
        fill(*list, {"A", "B", "C"});
        QCOMPARE(window.rowCount(), 3);
        QCOMPARE(window.rowText(3), std::string("C"));

        window.setPointer(Pointer::Busy);
        list->setCurrentItem(list->topLevelItem(0));
        QTest::keyClick(list, Qt::Key_Delete);
        // Button 8 empties the list, as the steps after it show; here, while busy, it does
        // nothing.
        window.pushButton(8)->click();
        QCOMPARE(rowsOf(*list), (QStringList{"A", "B", "C"}));
        // While busy, the drag still works and exchanges rows 1 and 2 into B A C.
        play(*list, QStringLiteral("p1 m2 r"));
        QCOMPARE(rowsOf(*list), (QStringList{"B", "A", "C"}));
        QCOMPARE(window.pointer(), Pointer::Busy);

        window.setPointer(Pointer::Hand);
        // Over B A C this exchanges back to A B C. The move also resets the hand pointer to
        // Default.
        play(*list, QStringLiteral("p1 m2"));
        QCOMPARE(window.pointer(), Pointer::Default);
        play(*list, QStringLiteral("r"));
        QCOMPARE(rowsOf(*list), (QStringList{"A", "B", "C"}));

        // The drag ended with row 2 selected, and row 2 holds B, so Delete removes B.
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(rowsOf(*list), (QStringList{"A", "C"}));
        window.pushButton(8)->click();
        QCOMPARE(list->rowCount(), 0);
        QCOMPARE(window.rowCount(), 0);
        QCOMPARE(list->columnWidth(0), 467);  // the column outlives the rows
        window.pushButton(8)->click();        // on an empty list too
        // No step above may lead the window to report an error, including Clear List on an empty
        // list.
        QCOMPARE(reporter.reports.size(), std::size_t(0));
    }
};

// Creates the application and runs every private slot, with init before each one and cleanup after
// it.
QTEST_MAIN(FileListViewTest)
#include "file_list_view_test.moc"
