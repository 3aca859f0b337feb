// The main window: its controls, arrangement, option pairs, hover pointer and the job it
// answers from its controls.
#include <QApplication>
#include <QComboBox>
#include <QEnterEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>
#include <stdexcept>

#include "job/job_source.h"
#include "ui/form1.h"

using qm::job::Slot;
using qm::ui::Form1;
using qm::ui::Pointer;

Q_DECLARE_METATYPE(qm::ui::Pointer)

namespace {

// Returns the text a control shows as its caption, chosen by the control's kind. The list has no
// caption of its own, so its tool tip is compared instead. Any other kind, such as a line edit or
// the tab widget, yields an empty string, which matches the rows whose caption is "".
QString captionOf(const QWidget* widget) {
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    if (auto* frame = qobject_cast<const QGroupBox*>(widget)) return frame->title();
    if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (auto* bar = qobject_cast<const QProgressBar*>(widget)) return bar->text();
    if (auto* list = qobject_cast<const QTreeWidget*>(widget)) return list->toolTip();
    return {};
}

// The nearest frame holding the widget.
QString frameOf(const QWidget* widget) {
    // The search starts at the parent, so a group box reports the frame around it and not itself.
    // Frame7 therefore yields "", because it sits directly in the client area. The result is the
    // frame's object name.
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
        if (qobject_cast<const QGroupBox*>(up)) return up->objectName();
    return {};
}

// A 16 x 16 Windows cursor file, opaque red, with the given hot spot.
QByteArray cursorFile(int hotX, int hotY) {
    QByteArray data;
    // Each lambda appends little-endian bytes, as the cursor file format requires; le32 is written
    // as a low 16-bit half followed by a high half.
    auto le16 = [&data](int v) { data.append(char(v & 0xff)).append(char((v >> 8) & 0xff)); };
    auto le32 = [&](int v) {
        le16(v & 0xffff);
        le16((v >> 16) & 0xffff);
    };
    // The colour data holds 16 x 16 pixels of 4 bytes each, 1024 bytes. The AND mask holds 16 rows
    // of 4 bytes each, 64 bytes.
    const int pixels = 16 * 16 * 4, mask = 16 * 4;
    le16(0);
    le16(2);
    le16(1);  // cursor directory, one image
    data.append(char(16)).append(char(16)).append(char(0)).append(char(0));
    le16(hotX);
    le16(hotY);
    le32(40 + pixels + mask);
    // 22 is where the image starts: a 6-byte directory header plus one 16-byte entry.
    le32(22);  // hot spot, size, offset
    le32(40);
    le32(16);
    le32(32);
    le16(1);
    le16(32);  // bitmap header (height doubled)
    for (int i = 0; i < 6; ++i) le32(0);
    // The pixels are stored as blue, green, red, alpha, so 0, 0, 0xff, 0xff is opaque red.
    for (int i = 0; i < 16 * 16; ++i) data.append(char(0)).append(char(0)).append(char(0xff)).append(char(0xff));
    // An all-zero AND mask keeps every pixel drawn from the colour data.
    data.append(QByteArray(mask, '\0'));
    return data;
}

}  // namespace

// Each private slot is one test function, and a slot ending in _data supplies its table rows. Each
// row runs with a window of its own.
class Form1Test : public QObject {
    Q_OBJECT

private:
    // A window is created before every test function and data row and destroyed after it, so
    // option changes, pointer state and list rows never carry over from one run to the next.
    std::unique_ptr<Form1> window_;

    // Maps a test's target name to a widget. "Form1" is the window itself, and the dotted names
    // reach a viewport or the tab bar through accessors rather than by object name. Every other
    // name goes through findChild, which gives null when nothing has that name; the hover test
    // checks for that.
    QWidget* widget(const QString& name) {
        if (name == QLatin1String("Form1")) return window_.get();
        if (name == QLatin1String("ListView1.viewport")) return window_->listView()->viewport();
        if (name == QLatin1String("Text1.viewport")) return window_->textBox(1)->viewport();
        if (name == QLatin1String("TabControl1.tabBar")) return window_->tabControl()->tabBar();
        return window_->findChild<QWidget*>(name);
    }

private slots:
    // The window's "Arial" is Liberation Sans, of the same metrics, as fontconfig has it on Linux
    // and Wine's registry under Wine; Qt's offscreen platform on Windows reads fonts from a folder
    // and knows no such alias.
    void initTestCase() { QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans")); }
    void init() { window_ = std::make_unique<Form1>(); }
    void cleanup() { window_.reset(); }

    // Each row's tag is the control's object name, and frame "" means the control lies directly in
    // the client area.
    void controls_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("frame");
        auto row = [](const char* name, const char* kind, const char* caption, const char* frame) {
            QTest::newRow(name) << kind << caption << frame;
        };
        row("ListView1", "QTreeWidget",
            "Drag and drop files here. Double-click item to remove it. Move | line to right and out of window to "
            "reveal full names.",
            "");
        row("PushButton3", "QPushButton", "Add Excel File(s)", "");
        row("PushButton1", "QPushButton", "Add All Excel File(s) In Folder", "");
        row("PushButton8", "QPushButton", "Clear List", "");
        row("PushButton6", "QPushButton", "Load Sample/Example Files", "");
        row("PushButton5", "QPushButton", "Help - Show Shortcut List", "");
        row("PushButton2", "QPushButton", "Additional Help", "");
        row("TabControl1", "QTabWidget", "", "");
        row("Frame7", "QGroupBox", "Options", "");
        row("Option13", "QRadioButton", "Apply to all sheets", "Frame7");
        row("Option14", "QRadioButton", "Apply to these sheets:", "Frame7");
        row("Text7", "QLineEdit", "", "Frame7");
        row("PushButton7", "QPushButton", "?", "Frame7");
        row("Frame8", "QGroupBox", "Save Results To This Folder", "");
        row("Text8", "QLineEdit", "", "Frame8");
        row("PushButton9", "QPushButton", "...", "Frame8");
        row("PushButton4", "QPushButton", "Start Changing Headers and Footers", "");
        row("ProgressBar1", "QProgressBar", "Progress Bar", "");
    }
    void controls() {
        QFETCH(QString, kind);
        QFETCH(QString, caption);
        QFETCH(QString, frame);
        // The data tag doubles as the object name to look up.
        const QWidget* control = window_->findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(control);
        // inherits accepts subclasses of the expected class. On failure, the message shows the
        // real class name.
        QVERIFY2(control->inherits(kind.toLatin1()), control->metaObject()->className());
        QCOMPARE(captionOf(control), caption);
        QCOMPARE(frameOf(control), frame);
        // A control outside any frame must be a direct child of the client area, not of some
        // container in between.
        if (frame.isEmpty()) QCOMPARE(control->parentWidget(), window_->clientArea());
        // These checks run on every row: Option13 starts selected, and the bar's range is 0 to
        // 100.
        QVERIFY(window_->optionValue(13));
        QCOMPARE(window_->progressBar()->minimum(), 0);
        QCOMPARE(window_->progressBar()->maximum(), 100);
    }

    // A run sets progress and caption for every workbook; the bar may lag behind by a repaint
    // period but always ends showing the last of each. Values outside the range are ignored.
    void progressBarShowsTheLastProgressAndCaption() {
        qm::ui::ProgressBar* bar = window_->progressBar();
        for (int v = 1; v <= 100; ++v) {
            // Progress and caption are set 100 times in a row; only the last of each has to reach
            // the display.
            bar->setProgress(v);
            bar->setCaption(QStringLiteral("Processing: book%1.xlsx").arg(v));
        }
        // 101 and -1 both lie outside 0 to 100, so progress stays at 100.
        bar->setProgress(101);
        bar->setProgress(-1);
        QCOMPARE(bar->progress(), 100);
        QCOMPARE(bar->caption(), QStringLiteral("Processing: book100.xlsx"));
        // QTRY_COMPARE keeps the event loop running until the shown value catches up or the
        // timeout runs out. The displayed value may trail the stored progress.
        QTRY_COMPARE(bar->value(), 100);
        QCOMPARE(bar->text(), QStringLiteral("Processing: book100.xlsx"));
        // 0 is inside the range, so unlike -1 it is accepted and shown.
        bar->setProgress(0);
        QTRY_COMPARE(bar->value(), 0);
    }

    // Tab order of the pages, the frame of each page and the controls in it.
    void slotPages_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QStringList>("names");  // frame, text, append, clear, labels, combos
        // The tag is the tab's caption, which is also the caption of the frame on that page.
        auto row = [](int tab, const char* caption, QStringList names) { QTest::newRow(caption) << tab << names; };
        row(0, "Left Header", {"Frame1", "Text1", "Option1", "Option2", "Label1", "Combo1", "Label2", "Combo2"});
        row(1, "Center Header", {"Frame3", "Text2", "Option3", "Option4", "Label15", "Combo10", "Label14", "Combo9"});
        row(2, "Right Header", {"Frame4", "Text3", "Option5", "Option6", "Label6", "Combo4", "Label5", "Combo3"});
        row(3, "Left Footer", {"Frame2", "Text4", "Option7", "Option8", "Label12", "Combo8", "Label11", "Combo7"});
        row(4, "Center Footer", {"Frame5", "Text5", "Option9", "Option10", "Label9", "Combo6", "Label8", "Combo5"});
        row(5, "Right Footer", {"Frame6", "Text6", "Option11", "Option12", "Label18", "Combo12", "Label17", "Combo11"});
    }
    void slotPages() {
        QFETCH(int, tab);
        QFETCH(QStringList, names);
        const QString caption = QString::fromLatin1(QTest::currentDataTag());
        QTabWidget* tabs = window_->tabControl();
        // Checked on every row: the tab control has six pages.
        QCOMPARE(tabs->count(), 6);
        QCOMPARE(tabs->tabText(tab), caption);

        // The search is limited to this tab's page, so a frame placed on the wrong page fails
        // here.
        auto* frame = tabs->widget(tab)->findChild<QGroupBox*>(names[0]);
        QVERIFY(frame);
        QCOMPARE(frame->title(), caption);
        auto* text = frame->findChild<QPlainTextEdit*>(names[1]);
        auto* append = frame->findChild<QRadioButton*>(names[2]);
        auto* clear = frame->findChild<QRadioButton*>(names[3]);
        auto* styleLabel = frame->findChild<QLabel*>(names[4]);
        auto* nameBox = frame->findChild<QComboBox*>(names[5]);
        auto* sizeLabel = frame->findChild<QLabel*>(names[6]);
        auto* sizeBox = frame->findChild<QComboBox*>(names[7]);
        // findChild returns null for a missing name or a control of another class. Any such miss
        // fails this line before the null pointers below are used.
        QVERIFY(text && append && clear && styleLabel && nameBox && sizeLabel && sizeBox);

        QCOMPARE(append->text(), QStringLiteral("Append this to existing header"));
        QCOMPARE(clear->text(), QStringLiteral("Clear existing header and use this"));
        // The append choice is the default on every page.
        QVERIFY(append->isChecked() && !clear->isChecked());
        QCOMPARE(styleLabel->text(), QStringLiteral("Font Style:"));
        QCOMPARE(sizeLabel->text(), QStringLiteral("Font Size:"));
        QCOMPARE(text->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(text->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(!nameBox->isEditable());
        QVERIFY(sizeBox->isEditable());
        QVERIFY(nameBox->insertPolicy() != QComboBox::InsertAlphabetically);
        QVERIFY(sizeBox->insertPolicy() != QComboBox::InsertAlphabetically);

        // Options above the text box, the font row below it; the text box spans the page.
        window_->show();
        // Geometry is only settled once the window is shown and exposed, so the layout checks come
        // after this wait.
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        tabs->setCurrentIndex(tab);
        // The text box has a fixed height of 95 pixels. Its width may fall short of the frame's by
        // at most 30 pixels of margin.
        QCOMPARE(text->height(), 95);
        QVERIFY(text->width() >= frame->width() - 30);
        QVERIFY(append->geometry().bottom() < text->geometry().top());
        QVERIFY(clear->geometry().left() > append->geometry().right());
        QVERIFY(text->geometry().bottom() < nameBox->geometry().top());
        QVERIFY(styleLabel->x() < nameBox->x() && nameBox->x() < sizeLabel->x() && sizeLabel->x() < sizeBox->x());
    }

    void windowAndArrangement() {
        // Equal minimum and maximum fix the client area at 1064 x 437.
        QCOMPARE(window_->clientArea()->minimumSize(), QSize(1064, 437));
        QCOMPARE(window_->clientArea()->maximumSize(), QSize(1064, 437));
        // The menu bar adds its height above the client area; on a screen narrower than the
        // layout the sideways scroll bar adds its own below it.
        const bool narrow = QGuiApplication::primaryScreen()->availableGeometry().width() <
                            1064 + qm::ui::Form1Layout::kFrameAllowanceWidth;
        // Only on a narrow screen does the scroll area's horizontal bar add its height. For
        // example, with a 20-pixel menu bar and a wide screen, the expected maximum is 1064 x 457.
        const int sideways = narrow ? window_->scrollArea()->horizontalScrollBar()->sizeHint().height() : 0;
        QCOMPARE(window_->maximumSize(), QSize(1064, 437 + window_->menuBarHeight() + sideways));
        QVERIFY(window_->menuBarHeight() > 0);
        // The window offers no maximize button.
        QVERIFY(!(window_->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(window_->palette().color(QPalette::Window), QColor(Qt::white));
        QCOMPARE(window_->frame(1)->palette().color(QPalette::Window), QColor(Qt::white));
        QCOMPARE(window_->font().family(), QStringLiteral("Arial"));
        QVERIFY(window_->font().bold());
        QCOMPARE(window_->font().pointSizeF(), 9.0);
        // Buttons 1 to 9 use 11.25 points, bold, unlike the window's own 9 points.
        for (int n = 1; n <= 9; ++n) {
            QCOMPARE(window_->pushButton(n)->font().pointSizeF(), 11.25);
            QVERIFY(window_->pushButton(n)->font().bold());
        }

        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        // Geometry is in the parent's coordinates, so these positions are measured in the client
        // area.
        auto at = [this](const char* name) { return widget(QString::fromLatin1(name))->geometry(); };
        // Two 520-pixel columns inside 8-pixel margins.
        QCOMPARE(at("ListView1").left(), 8);
        // 8 + 520 = 528, plus an 8-pixel gap, puts the tab control at 536. QRect::right is left +
        // width - 1, so its right edge 1055 gives it a width of 520 as well.
        QCOMPARE(at("ListView1").width(), 520);
        QCOMPARE(at("TabControl1").left(), 536);
        QCOMPARE(at("TabControl1").right(), 1064 - 8 - 1);
        // Button rows: equal halves; the start button and the progress bar level with rows 2 and 3.
        QCOMPARE(at("PushButton3").y(), at("PushButton1").y());
        QCOMPARE(at("PushButton3").width(), at("PushButton1").width());
        QCOMPARE(at("PushButton1").right(), at("ListView1").right());
        QCOMPARE(at("PushButton4").y(), at("PushButton8").y());
        QCOMPARE(at("ProgressBar1").y(), at("PushButton5").y());
        // 437 - 8 - 1 = 428 leaves an 8-pixel bottom margin below the lowest button row.
        QCOMPARE(at("PushButton5").bottom(), 437 - 8 - 1);
        QVERIFY(at("TabControl1").bottom() < at("Frame7").top());
        QVERIFY(at("Frame7").bottom() < at("Frame8").top());
        QVERIFY(at("Frame8").bottom() < at("PushButton4").top());

        // Nothing overlaps, nothing sticks out of its parent, no caption is cut.
        const QList<QWidget*> top = window_->clientArea()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        // Each pair is visited in both orders; hidden widgets are skipped.
        for (QWidget* a : top)
            for (QWidget* b : top)
                if (a != b && a->isVisible() && b->isVisible())
                    QVERIFY2(!a->geometry().intersects(b->geometry()),
                             qPrintable(a->objectName() + " overlaps " + b->objectName()));
        // Controls on a page that is not current are not visible, so each page is made current in
        // turn. processEvents lets the layout run before measuring.
        for (int tab = 0; tab < 6; ++tab) {
            window_->tabControl()->setCurrentIndex(tab);
            QApplication::processEvents();
            for (QWidget* control : window_->findChildren<QWidget*>()) {
                // Unnamed widgets are internal parts of Qt controls and are left out.
                if (!control->isVisible() || control->objectName().isEmpty()) continue;
                const QString name = control->objectName();
                // rect() is in the parent's own coordinates, the same space as the child's
                // geometry.
                QVERIFY2(control->parentWidget()->rect().contains(control->geometry()), qPrintable(name));
                if (auto* button = qobject_cast<QPushButton*>(control)) {
                    const int textWidth = button->fontMetrics().horizontalAdvance(button->text());
                    // A button needs its text width plus 8 pixels, and its font height plus 4
                    // pixels.
                    QVERIFY2(textWidth + 8 <= button->width(), qPrintable(name));
                    QVERIFY2(button->fontMetrics().height() + 4 <= button->height(), qPrintable(name));
                } else if (qobject_cast<QRadioButton*>(control) || qobject_cast<QLabel*>(control) ||
                           qobject_cast<QGroupBox*>(control) || qobject_cast<QLineEdit*>(control) ||
                           qobject_cast<QComboBox*>(control)) {
                    // For the other caption-bearing kinds, the style's minimum size hint counts as
                    // what the control needs to show its text uncut.
                    const QSize need = control->minimumSizeHint();
                    QVERIFY2(need.width() <= control->width() && need.height() <= control->height(),
                             qPrintable(name + QStringLiteral(" needs %1x%2, has %3x%4")
                                                   .arg(need.width())
                                                   .arg(need.height())
                                                   .arg(control->width())
                                                   .arg(control->height())));
                }
            }
        }
        const QTabBar* bar = window_->tabControl()->tabBar();
        // The style's horizontal tab padding is added to each caption's width before it is
        // compared with the tab's rectangle.
        const int padding = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
        for (int tab = 0; tab < bar->count(); ++tab) {
            QVERIFY2(bar->rect().contains(bar->tabRect(tab)), qPrintable(bar->tabText(tab)));
            QVERIFY2(bar->fontMetrics().horizontalAdvance(bar->tabText(tab)) + padding <= bar->tabRect(tab).width(),
                     qPrintable(bar->tabText(tab)));
        }
        // The whole tab bar must lie inside the tab control.
        QVERIFY(window_->tabControl()->rect().contains(bar->geometry()));
    }

    void optionPairs() {
        // The seven pairs of options, each acting as a two-way choice.
        const QList<QPair<int, int>> pairs = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}, {13, 14}};
        for (const auto& [first, second] : pairs) {
            // The first option of every pair starts selected. Clicking either option moves the
            // selection to it.
            QVERIFY(window_->optionValue(first) && !window_->optionValue(second));
            window_->option(second)->click();
            QVERIFY(!window_->optionValue(first) && window_->optionValue(second));
            window_->option(first)->click();
            QVERIFY(window_->optionValue(first) && !window_->optionValue(second));
            // Set in code, clearing the first option does not select the second, so both can end
            // up off.
            window_->setOptionValue(first, false);
            QVERIFY(!window_->optionValue(first) && !window_->optionValue(second));
            // After the loop, every pair has its second option selected.
            window_->setOptionValue(second, true);
            QVERIFY(!window_->optionValue(first) && window_->optionValue(second));
        }
        // Pairs do not reach into each other.
        window_->option(1)->click();
        window_->option(13)->click();
        QVERIFY(window_->optionValue(1) && window_->optionValue(13) && window_->optionValue(4));
    }

    void hover_data() {
        QTest::addColumn<QString>("target");
        // (-7, -7) is a second marker: the centre of PushButton7 in Frame7's coordinates.
        QTest::addColumn<QPoint>("at");  // (-1, -1): the target's centre
        QTest::addColumn<bool>("enter");
        QTest::addColumn<Pointer>("before");
        QTest::addColumn<Pointer>("after");
        const QPoint centre(-1, -1);
        // x = 532 falls inside the gap from 528 to 536 between the list column and the tab column.
        const QPoint gap(532, 200);  // between the columns: the window's own surface
        auto row = [](const char* tag, const char* target, QPoint at, bool enter, Pointer before, Pointer after) {
            QTest::newRow(tag) << QString::fromLatin1(target) << at << enter << before << after;
        };
        // Each row's starting pointer differs from the expected one unless the pointer must not
        // change. The busy rows check that Busy is kept whatever lies under the mouse.
        row("button move", "PushButton1", centre, false, Pointer::Default, Pointer::Hand);
        row("button enter", "PushButton4", centre, true, Pointer::Default, Pointer::Hand);
        row("button in a frame", "PushButton7", centre, false, Pointer::Default, Pointer::Hand);
        row("browse button enter", "PushButton9", centre, true, Pointer::Default, Pointer::Hand);
        row("window surface", "Form1", gap, false, Pointer::Hand, Pointer::Default);
        row("window enter on surface", "Form1", gap, true, Pointer::Hand, Pointer::Default);
        row("window enter towards a button", "Form1", QPoint(20, 345), true, Pointer::Hand, Pointer::Hand);
        row("frame surface", "Frame7", QPoint(3, 40), false, Pointer::Hand, Pointer::Default);
        row("frame enter towards its button", "Frame7", QPoint(-7, -7), true, Pointer::Hand, Pointer::Hand);
        row("slot frame surface", "Frame1", QPoint(3, 40), false, Pointer::Hand, Pointer::Default);
        row("Option13", "Option13", centre, false, Pointer::Hand, Pointer::Default);
        row("Option14 enter", "Option14", centre, true, Pointer::Hand, Pointer::Default);
        row("Text8", "Text8", centre, false, Pointer::Hand, Pointer::Default);
        row("list items", "ListView1.viewport", centre, false, Pointer::Hand, Pointer::Default);
        row("list enter", "ListView1", centre, true, Pointer::Hand, Pointer::Default);
        row("combo", "Combo1", centre, false, Pointer::Hand, Pointer::Hand);
        row("combo enter", "Combo2", centre, true, Pointer::Hand, Pointer::Hand);
        row("slot text", "Text1.viewport", centre, false, Pointer::Hand, Pointer::Hand);
        row("slot option", "Option1", centre, true, Pointer::Hand, Pointer::Hand);
        row("label", "Label1", centre, true, Pointer::Hand, Pointer::Hand);
        row("sheet list", "Text7", centre, true, Pointer::Hand, Pointer::Hand);
        row("tab bar", "TabControl1.tabBar", centre, true, Pointer::Hand, Pointer::Hand);
        row("busy over a button", "PushButton3", centre, false, Pointer::Busy, Pointer::Busy);
        row("busy over a frame", "Frame8", QPoint(3, 30), false, Pointer::Busy, Pointer::Busy);
        row("busy over the list", "ListView1.viewport", centre, true, Pointer::Busy, Pointer::Busy);
        row("busy over the window", "Form1", gap, false, Pointer::Busy, Pointer::Busy);
    }
    void hover() {
        QFETCH(QString, target);
        QFETCH(QPoint, at);
        QFETCH(bool, enter);
        QFETCH(Pointer, before);
        QFETCH(Pointer, after);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QWidget* over = widget(target);
        QVERIFY(over);
        // Turns the markers into real points. PushButton7's geometry is relative to its parent,
        // Frame7, which is the target in that row.
        if (at == QPoint(-1, -1)) at = over->rect().center();
        if (at == QPoint(-7, -7)) at = window_->pushButton(7)->geometry().center();
        QVERIFY(over == window_.get() || over->isVisible());

        // The starting pointer is set first, so any change the event makes can be seen.
        window_->setPointer(before);
        // Mouse events carry a global position as well as the local one.
        const QPointF global = over->mapToGlobal(QPointF(at));
        if (enter) {
            // The local point is passed as both local and scene position.
            QEnterEvent event(QPointF{at}, QPointF{at}, global);
            QApplication::sendEvent(over, &event);
        } else {
            QMouseEvent event(QEvent::MouseMove, QPointF{at}, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(over, &event);
        }
        QCOMPARE(window_->pointer(), after);
        // The shape actually set on the window must match the pointer state. For Hand, the shape
        // is compared with handCursor, which may be a bitmap or the system's pointing hand.
        switch (after) {
        case Pointer::Default: QCOMPARE(window_->cursor().shape(), Qt::ArrowCursor); break;
        case Pointer::Busy: QCOMPARE(window_->cursor().shape(), Qt::WaitCursor); break;
        case Pointer::Hand: QCOMPARE(window_->cursor().shape(), window_->handCursor().shape()); break;
        }
    }

    void handPointerFile() {
        // The temporary folder and its file are removed when dir goes out of scope.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("HAND-M.CUR"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is written with its hot spot at (3, 5).
        file.write(cursorFile(3, 5));
        file.close();

        QVERIFY(window_->loadHandPointer(path));
        QCOMPARE(window_->handCursor().shape(), Qt::BitmapCursor);
        QCOMPARE(window_->handCursor().hotSpot(), QPoint(3, 5));
        QCOMPARE(window_->handCursor().pixmap().size(), QSize(16, 16));
        window_->setPointer(Pointer::Hand);
        // Showing the hand after a load uses the loaded cursor, hot spot included.
        QCOMPARE(window_->cursor().hotSpot(), QPoint(3, 5));

        // Missing or unreadable: the system's pointing hand, also for a hand already shown.
        QVERIFY(!window_->loadHandPointer(dir.filePath(QStringLiteral("missing.cur"))));
        // The pointer was already Hand, so the failed load also replaces the cursor shown on the
        // window.
        QCOMPARE(window_->cursor().shape(), Qt::PointingHandCursor);
        // The same path is overwritten with bytes that are not a cursor, to test a file that
        // exists but cannot be read.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("not a cursor");
        file.close();
        QVERIFY(!window_->loadHandPointer(path));
        QCOMPARE(window_->handCursor().shape(), Qt::PointingHandCursor);
    }

    // Every read takes the control's value at that moment.
    void jobReadsTheControls() {
        // Reads go through the JobSource interface the window implements, not through the widgets.
        qm::job::JobSource& job = *window_;
        // kSlotTable names the controls of each header and footer slot.
        for (const qm::job::SlotInfo& info : qm::job::kSlotTable) {
            auto* text = window_->findChild<QPlainTextEdit*>(QLatin1String(info.textControl));
            auto* name = window_->findChild<QComboBox*>(QLatin1String(info.fontNameControl));
            auto* size = window_->findChild<QComboBox*>(QLatin1String(info.fontSizeControl));
            name->addItems({QStringLiteral("Arial"), QStringLiteral("Times New Roman")});
            size->addItems({QStringLiteral("8"), QStringLiteral("12")});
            // The text mixes a "&P" code, a newline, a no-break space, Greek letters and trailing
            // spaces. It must come back unchanged, with no trimming, and fromStdString reads the
            // result as UTF-8.
            const QString typed = QString::fromUtf8(info.caption) + QStringLiteral(" &P\n\u00a0Ελλάδα  ");
            text->setPlainText(typed);
            name->setCurrentIndex(0);
            size->setCurrentIndex(1);
            QCOMPARE(QString::fromStdString(job.text(info.slot)), typed);
            QCOMPARE(job.fontName(info.slot), std::string("Arial"));
            QCOMPARE(job.fontSize(info.slot), std::string("12"));
            QVERIFY(job.appendOption(info.slot));

            text->setPlainText(QString());
            name->setCurrentIndex(1);
            // The size box is editable, so text that is not a number is returned exactly as typed.
            size->setEditText(QStringLiteral("13.5x"));
            // clearOption is an "OptionN" name; mid(6) drops "Option" and leaves N as the option
            // number.
            window_->setOptionValue(QString::fromLatin1(info.clearOption).mid(6).toInt(), true);
            QCOMPARE(job.text(info.slot), std::string());
            QCOMPARE(job.fontName(info.slot), std::string("Times New Roman"));
            QCOMPARE(job.fontSize(info.slot), std::string("13.5x"));
            QVERIFY(!job.appendOption(info.slot));
            // Turning the clear option off selects neither option. appendOption stays false, so it
            // follows the append option itself, not the absence of clear.
            window_->setOptionValue(QString::fromLatin1(info.clearOption).mid(6).toInt(), false);
            QVERIFY(!job.appendOption(info.slot));
        }

        // allSheets works the same way: it is true only while Option13 is selected, and clearing
        // Option14 does not restore it.
        QVERIFY(job.allSheets());
        window_->option(14)->click();
        QVERIFY(!job.allSheets());
        window_->setOptionValue(14, false);
        QVERIFY(!job.allSheets());

        // The sheet list and folder come back as typed, with the double space and the trailing
        // slash.
        window_->lineBox(7)->setText(QStringLiteral("1  3"));
        window_->lineBox(8)->setText(QStringLiteral("/tmp/out dir/"));
        QCOMPARE(job.sheetList(), std::string("1  3"));
        QCOMPARE(job.outputFolder(), std::string("/tmp/out dir/"));
        window_->lineBox(7)->setText(QString());
        QCOMPARE(job.sheetList(), std::string());

        // The list starts empty. Rows are numbered from 1 in the order they were added.
        QCOMPARE(job.rowCount(), 0);
        for (const char* path : {"/data/a.xlsx", "/data/Ärger.xlsm"})
            new QTreeWidgetItem(window_->listView(), QStringList{QString::fromUtf8(path)});
        QCOMPARE(job.rowCount(), 2);
        QCOMPARE(job.rowText(1), std::string("/data/a.xlsx"));
        QCOMPARE(job.rowText(2), std::string("/data/Ärger.xlsm"));
        // Row 0 and row 3 both fall outside rows 1 to 2. Each must throw std::out_of_range whose
        // message contains "no row" and the number.
        for (int row : {0, 3}) {
            try {
                job.rowText(row);
                // Reached only if rowText returned instead of throwing.
                QFAIL("no failure for a row outside the list");
            } catch (const std::out_of_range& failure) {
                QVERIFY2(QString::fromUtf8(failure.what()).contains(QStringLiteral("no row %1").arg(row)),
                         failure.what());
            }
        }
    }

    void listColumn() {
        QTreeWidget* list = window_->listView();
        // The header starts hidden. Adding a column shows it with the given title and width, and
        // leaves exactly one column.
        QVERIFY(list->header()->isHidden());
        window_->addListColumn(QStringLiteral("Excel File(s)"), 700);
        QVERIFY(!list->header()->isHidden());
        QCOMPARE(list->headerItem()->text(0), QStringLiteral("Excel File(s)"));
        QCOMPARE(list->columnWidth(0), 700);
        QCOMPARE(list->columnCount(), 1);
    }
};

// QTEST_MAIN creates the application object and runs every test slot. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(Form1Test)
#include "form1_test.moc"
